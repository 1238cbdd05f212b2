#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "RedEyeFixtures.h"

using namespace redeyefixtures;

namespace {

#ifdef KESTRIN_CLI
const QString kCli = QStringLiteral(KESTRIN_CLI);
#else
const QString kCli;
#endif

struct CliResult {
  int exitCode = -1;
  QString out;
  QString err;
};

CliResult RunCli(const QStringList& args) {
  QProcess p;
  p.start(kCli, args);
  CliResult r;
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return r;
  r.exitCode = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

class KestrinCli : public ::testing::Test {
protected:
  void SetUp() override {
    if (kCli.isEmpty()) GTEST_SKIP() << "kestrin-cli is not built";
    ASSERT_TRUE(dir.isValid());
    input = MakeSkin(90, 50, QColor(225, 185, 160));
    DrawEye(input, Eye(12, 25, 6).Glint(QColor(255, 255, 255)));
    DrawEye(input, Eye(60, 25, 6));
    ASSERT_TRUE(input.save(Path("in.png")));
  }
  QString Path(const QString& name) const { return dir.filePath(name); }

  QTemporaryDir dir;
  QImage input;
};

TEST_F(KestrinCli, HelpDescribesTheCommand) {
  const CliResult r = RunCli({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.contains("kestrin-cli correct INPUT -o OUTPUT --eye X,Y,W,H")) << r.out.toStdString();
}

// A rectangle that starts left of the image is a value ("-12,..."), not an option; the pupils
// inside the rectangles are corrected and nothing outside them changes.
TEST_F(KestrinCli, WritesTheCorrectedImage) {
  const CliResult r = RunCli(
      {"correct", Path("in.png"), "-o", Path("out.png"), "--eye", "-12,10,40,30", "--eye", "50,15,21,21"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QImage out = QImage(Path("out.png")).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(out.size(), input.size());
  EXPECT_LT(MeanOver(out, 12, 25, 4).Redness(), 10.0);
  EXPECT_LT(MeanOver(out, 60, 25, 4).Redness(), 10.0);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      const bool inside = (x < 28 && y >= 10 && y < 40) || (x >= 50 && x < 71 && y >= 15 && y < 36);
      if (!inside) {
        ASSERT_EQ(out.pixel(x, y), input.pixel(x, y)) << x << "," << y;
      }
    }
}

TEST_F(KestrinCli, OutputFormatFollowsTheExtension) {
  ASSERT_EQ(RunCli({"correct", Path("in.png"), "--eye", "50,15,21,21", "-o", Path("out.JPG")}).exitCode, 0);
  QFile jpeg(Path("out.JPG"));
  ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
  EXPECT_TRUE(jpeg.read(3).startsWith("\xFF\xD8\xFF"));
  ASSERT_EQ(RunCli({"correct", Path("in.png"), "--eye=50,15,21,21", "--output=" + Path("out.bmp")}).exitCode,
            0);
  QFile bmp(Path("out.bmp"));
  ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
  EXPECT_TRUE(bmp.read(2).startsWith("BM"));
}

struct FailureCase {
  const char* name;
  QStringList args;  // "IN", "BAD", "OUT" stand for the files of the test
  int exitCode;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class KestrinCliFailure : public KestrinCli, public ::testing::WithParamInterface<FailureCase> {};

// Every failure is reported in words on standard error with a non-zero status, and leaves no
// output file behind.
TEST_P(KestrinCliFailure, ReportsAndWritesNothing) {
  QFile bad(Path("bad.png"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("\x89PNG\r\n\x1a\n this is not an image");
  bad.close();
  QStringList args;
  for (const QString& a : GetParam().args) {
    QString v = a;
    v.replace("IN", Path("in.png")).replace("BAD", Path("bad.png")).replace("OUT", Path("out.png"));
    args << v;
  }
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  EXPECT_TRUE(r.err.contains("kestrin-cli: ")) << r.err.toStdString();
  // Only our own sentences: no chatter of the image libraries.
  for (const QString& line : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    EXPECT_TRUE(line.startsWith("kestrin-cli: ")) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(Path("out.png")));
  EXPECT_FALSE(QFile::exists(Path("missing/out.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KestrinCliFailure,
    ::testing::Values(
        FailureCase{"MissingInput", {"correct", "IN.none", "-o", "OUT", "--eye", "1,1,5,5"}, 1},
        FailureCase{"UndecodableInput", {"correct", "BAD", "-o", "OUT", "--eye", "1,1,5,5"}, 1},
        FailureCase{"UnwritableOutput", {"correct", "IN", "-o", "missing/OUT", "--eye", "1,1,5,5"}, 1},
        FailureCase{"BadRectangle", {"correct", "IN", "-o", "OUT", "--eye", "1,1,5"}, 2},
        FailureCase{"EmptyRectangle", {"correct", "IN", "-o", "OUT", "--eye", "1,1,0,5"}, 2},
        FailureCase{"NoRectangle", {"correct", "IN", "-o", "OUT"}, 2},
        FailureCase{"NoOutput", {"correct", "IN", "--eye", "1,1,5,5"}, 2},
        FailureCase{"UnknownOption", {"correct", "IN", "-o", "OUT", "--eye", "1,1,5,5", "--fast"}, 2},
        FailureCase{"UnknownCommand", {"fix", "IN", "-o", "OUT", "--eye", "1,1,5,5"}, 2},
        FailureCase{"EyeWithoutValue", {"correct", "IN", "-o", "OUT", "--eye"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
