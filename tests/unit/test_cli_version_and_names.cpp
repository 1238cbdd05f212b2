#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "RedEyeFixtures.h"
#include "TestPrograms.h"

// kestrin-cli's --version, and what it says when an output's extension is not one Save As writes.

using namespace redeyefixtures;

namespace {

const QString& kCli = KestrinCliPath();

struct CliRun {
  int exitCode = -1;
  QString out;
  QString err;
};

CliRun RunCli(const QStringList& args) {
  const Ran ran = RunProgram(kCli, args);
  return {ran.exitCode, QString::fromUtf8(ran.out), QString::fromUtf8(ran.err)};
}

QByteArray Head(const QString& path, int bytes) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

class KestrinCliNames : public ::testing::Test {
protected:
  void SetUp() override {
    if (kCli.isEmpty()) GTEST_SKIP() << "kestrin-cli is not built";
    ASSERT_TRUE(dir.isValid());
    QImage input = MakeSkin(60, 40, QColor(225, 185, 160));
    DrawEye(input, Eye(30, 20, 6));
    ASSERT_TRUE(input.save(Path("in.png")));
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
  CliRun Correct(const QString& output) {
    return RunCli({"correct", Path("in.png"), "-o", output, "--eye", "20,10,21,21"});
  }

  QTemporaryDir dir;
};

TEST(KestrinCliVersion, PrintsTheProjectVersion) {
  if (kCli.isEmpty()) GTEST_SKIP() << "kestrin-cli is not built";
  const QString expected = QStringLiteral("kestrin-cli " KESTRIN_VERSION "\n");
  // Alone, and among the options of a command line that would otherwise be wrong.
  for (const QStringList& args : {QStringList{"--version"}, QStringList{"correct", "--version"},
                                  QStringList{"detect", "missing.png", "--version"}}) {
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString();
    EXPECT_EQ(r.out, expected) << args.join(' ').toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  }
}

TEST_F(KestrinCliNames, VersionAfterTheEndOfOptionsIsAFileName) {
  ASSERT_TRUE(QFile::copy(Path("in.png"), Path("--version")));
  const CliRun r =
      RunCli({"correct", "-o", Path("out.png"), "--eye", "20,10,21,21", "--", Path("--version")});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_FALSE(r.out.contains("kestrin-cli 1")) << r.out.toStdString();
  EXPECT_TRUE(Head(Path("out.png"), 8) == kPngSignature);
}

TEST_F(KestrinCliNames, HelpNamesTheVersionOption) {
  const CliRun r = RunCli({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.contains("--version")) << r.out.toStdString();
}

// Save As writes PNG data under an extension it does not write; kestrin-cli does the same and
// says so in exactly one line, with the status of a success.
TEST_F(KestrinCliNames, AnUnwrittenExtensionGetsPngAndANote) {
  for (const char* name : {"out.webp", "out.gif", "out.TIFF", "photo.jpg.avif"}) {
    const QString output = Path(QLatin1String(name));
    const CliRun r = Correct(output);
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err.toStdString();
    EXPECT_TRUE(Head(output, 8) == kPngSignature) << name;
    EXPECT_EQ(r.err, QStringLiteral("kestrin-cli: '%1' is written as PNG\n").arg(output)) << name;
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  }
}

// The extensions written as such, and names without an extension, say nothing.
TEST_F(KestrinCliNames, AWrittenExtensionSaysNothing) {
  const struct {
    const char* name;
    QByteArray head;
  } cases[] = {{"a.png", kPngSignature},
               {"b.JPG", QByteArray("\xFF\xD8\xFF", 3)},
               {"c.jpeg", QByteArray("\xFF\xD8\xFF", 3)},
               {"d.bmp", QByteArray("BM")},
               {"noextension", kPngSignature},
               {".hidden", kPngSignature},
               {"trailing.", kPngSignature}};
  for (const auto& c : cases) {
    const QString output = Path(QLatin1String(c.name));
    const CliRun r = Correct(output);
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err.toStdString();
    EXPECT_TRUE(Head(output, c.head.size()) == c.head) << c.name;
    EXPECT_TRUE(r.err.isEmpty()) << c.name << ": " << r.err.toStdString();
  }
}

// A write that fails keeps its own status and its one line: no note about a file never written.
TEST_F(KestrinCliNames, AFailedWriteGetsNoNote) {
  const QString output = Path("missing-folder/out.webp");
  const CliRun r = Correct(output);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("cannot write")) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("written as PNG")) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(output));
}

}  // namespace
