#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "RedEyeFixtures.h"
#include "TestImages.h"
#include "TestPrograms.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif
#if defined(__linux__)
#include <sys/mount.h>
#endif

using namespace redeyefixtures;
using TestImages::WriteFile;

namespace {

const QString& kCli = KestrinCliPath();

struct CliResult {
  int exitCode = -1;
  QString out;
  QString err;
  QByteArray rawOut;
};

CliResult RunCli(const QStringList& args) {
  const Ran ran = RunProgram(kCli, args);
  return {ran.exitCode, QString::fromUtf8(ran.out), QString::fromUtf8(ran.err), ran.rawOut};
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
  // The exit statuses a script can tell apart are documented.
  for (const char* status : {"  2  the command line", "  3  the input", "  4  the output"})
    EXPECT_TRUE(r.out.contains(QLatin1String(status))) << status;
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
  QStringList args;    // IN, BAD, OUT, DIR and LINK stand for the files of the test
  int exitCode;        // 2 usage, 3 input, 4 output
  const char* reason;  // what the one line on standard error must say
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class KestrinCliFailure : public KestrinCli, public ::testing::WithParamInterface<FailureCase> {};

// Every failure is one line on standard error naming the reason, with the status of its kind,
// and leaves no output file behind.
TEST_P(KestrinCliFailure, ReportsWhyAndWritesNothing) {
#ifdef Q_OS_WIN
  if (QByteArray(GetParam().name).contains("Link")) GTEST_SKIP() << "QFile::link makes a shell shortcut on Windows, not a link";
#endif
  ASSERT_TRUE(WriteFile(Path("bad.png"), "\x89PNG\r\n\x1a\n this is not an image"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  ASSERT_TRUE(QFile::link(Path("gone.png"), Path("link.png")));
  QStringList args;
  for (const QString& a : GetParam().args) {
    QString v = a;
    v.replace("MISSING", Path("missing/out.png"));  // before IN, which MISSING holds
    v.replace("LINK", Path("link.png")).replace("DIR", Path("folder"));  // before IN, which LINK holds
    v.replace("IN", Path("in.png")).replace("BAD", Path("bad.png")).replace("OUT", Path("out.png"));
    args << v;
  }
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Only our own sentence: no chatter of the image libraries.
  ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
  EXPECT_TRUE(lines[0].startsWith("kestrin-cli: ")) << r.err.toStdString();
  EXPECT_TRUE(lines[0].contains(QLatin1String(GetParam().reason))) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(Path("out.png")));
  EXPECT_FALSE(QFile::exists(Path("missing/out.png")));
  EXPECT_FALSE(QFile::exists(Path("gone.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KestrinCliFailure,
    ::testing::Values(
        FailureCase{"MissingInput", {"correct", "IN.none", "-o", "OUT", "--eye", "1,1,5,5"}, 3, "not found"},
        FailureCase{"UndecodableInput",
                    {"correct", "BAD", "-o", "OUT", "--eye", "1,1,5,5"},
                    3,
                    "not an image, or damaged"},
        FailureCase{"InputIsAFolder", {"correct", "DIR", "-o", "OUT", "--eye", "1,1,5,5"}, 3, "is a folder"},
        FailureCase{"OutputFolderMissing",
                    {"correct", "IN", "-o", "MISSING", "--eye", "1,1,5,5"},
                    4,
                    "not found"},
        FailureCase{"OutputIsAFolder", {"correct", "IN", "-o", "DIR", "--eye", "1,1,5,5"}, 4, "is a folder"},
        FailureCase{"OutputIsADanglingLink",
                    {"correct", "IN", "-o", "LINK", "--eye", "1,1,5,5"},
                    4,
                    "symbolic link to a file that does not exist"},
        FailureCase{"BadRectangle", {"correct", "IN", "-o", "OUT", "--eye", "1,1,5"}, 2, "bad rectangle"},
        FailureCase{"EmptyRectangle", {"correct", "IN", "-o", "OUT", "--eye", "1,1,0,5"}, 2, "bad rectangle"},
        FailureCase{"NoRectangle", {"correct", "IN", "-o", "OUT"}, 2, "no eye rectangle"},
        FailureCase{"NoOutput", {"correct", "IN", "--eye", "1,1,5,5"}, 2, "no output file"},
        FailureCase{"UnknownOption",
                    {"correct", "IN", "-o", "OUT", "--eye", "1,1,5,5", "--fast"},
                    2,
                    "unknown option"},
        FailureCase{"UnknownCommand", {"fix", "IN", "-o", "OUT", "--eye", "1,1,5,5"}, 2, "unknown command"},
        FailureCase{"EyeWithoutValue", {"correct", "IN", "-o", "OUT", "--eye"}, 2, "--eye needs"}),
    [](const auto& info) { return std::string(info.param.name); });

// File names are names, whatever they look like: after "--" a file called --help is an input,
// and a name that is not valid UTF-8 (bytes, as Linux allows) opens and is written.
TEST_F(KestrinCli, UnusualFileNamesAreFiles) {
  ASSERT_TRUE(QFile::copy(Path("in.png"), Path("--help")));
  const CliResult dashed =
      RunCli({"correct", "-o", Path("out1.png"), "--eye", "50,15,21,21", "--", Path("--help")});
  EXPECT_EQ(dashed.exitCode, 0) << dashed.err.toStdString();
  EXPECT_TRUE(QFile::exists(Path("out1.png")));
#if !defined(_WIN32)
  // "caf\xE9.png": Latin-1, not UTF-8.
  const QByteArray rawName = QFile::encodeName(dir.path()) + "/caf\xE9.png";
  ASSERT_TRUE(QFile::copy(Path("in.png"), Path("plain.png")));
  ASSERT_EQ(::rename(QFile::encodeName(Path("plain.png")).constData(), rawName.constData()), 0);
  QProcess p;
  // QProcess passes QStrings; the raw bytes go through a shell variable instead.
  p.setProgram(QStringLiteral("/bin/sh"));
  p.setArguments({"-c",
                  "exec \"$0\" correct \"$(printf '%s/caf\\351.png' \"$1\")\" -o \"$2\" --eye 50,15,21,21",
                  kCli, dir.path(), Path("out2.png")});
  p.start();
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_TRUE(QFile::exists(Path("out2.png")));
#endif
}

#if defined(__linux__)
// A really full disk: a small file system mounted for the test (which needs root; skipped
// otherwise), filled up to leave several amounts of room. Whatever the room, kestrin-cli either
// writes the whole image and says so, or says the disk is full and leaves the old file byte for
// byte; it never reports success over a cut or empty file.
TEST_F(KestrinCli, FullFileSystemNeverCostsTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const QString mountPoint = Path("small");
  ASSERT_TRUE(QDir().mkpath(mountPoint));
  if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=512k") != 0)
    GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
  struct Unmount {
    QByteArray path;
    ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
  } unmount{QFile::encodeName(mountPoint)};

  // Noise, so that every format's file is tens of kilobytes.
  QImage noisy(160, 120, QImage::Format_RGB32);
  uint32_t seed = 12345;
  for (int y = 0; y < noisy.height(); ++y)
    for (int x = 0; x < noisy.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      noisy.setPixel(x, y, 0xFF000000u | (seed >> 8));
    }
  ASSERT_TRUE(noisy.save(Path("noisy.png")));
  const QByteArray old = "the user's old file, which must survive";
  bool sawFull = false;
  for (const char* ext : {"png", "jpg", "bmp"}) {
    const QString reference = Path(QStringLiteral("reference.%1").arg(QLatin1String(ext)));
    ASSERT_EQ(RunCli({"correct", Path("noisy.png"), "-o", reference, "--eye", "1,1,5,5"}).exitCode, 0);
    const QByteArray expected = TestImages::ReadFile(reference);
    for (const qint64 room :
         {qint64(0), qint64(4096), qint64(16384), expected.size() / 2, expected.size() * 2}) {
      const QString target = mountPoint + QStringLiteral("/old.") + QLatin1String(ext);
      ASSERT_TRUE(WriteFile(target, old));
      // Fill the file system, then give back `room` bytes.
      const QString filler = mountPoint + QStringLiteral("/filler");
      {
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (f.write(block) == block.size()) {
        }
        f.close();
        ASSERT_TRUE(f.resize(std::max<qint64>(0, f.size() - room)));
      }
      const CliResult r = RunCli({"correct", Path("noisy.png"), "-o", target, "--eye", "1,1,5,5"});
      const QByteArray after = TestImages::ReadFile(target);
      if (r.exitCode == 0) {
        EXPECT_EQ(after, expected) << ext << " room " << room;
      } else {
        sawFull = true;
        EXPECT_EQ(r.exitCode, 4) << ext << " room " << room << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("disk full")) << r.err.toStdString();
        EXPECT_EQ(after, old) << ext << " room " << room;
      }
      // Nothing but the target and the filler is left.
      EXPECT_EQ(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden).size(), 2) << ext << " room " << room;
      ASSERT_TRUE(QFile::remove(filler));
      ASSERT_TRUE(QFile::remove(target));
    }
  }
  EXPECT_TRUE(sawFull);
}
#endif

// Under memory pressure the correction fails with a clear message instead of ending the
// program with an uncaught allocation failure; nothing is written.
TEST_F(KestrinCli, OutOfMemoryInTheCorrectionFailsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  // A 2000 x 2000 JPEG decodes into pooled memory; the effect's buffers for a rectangle over all
  // of it (several megabytes each) are then refused by the allocator.
  QImage big(2000, 2000, QImage::Format_RGB32);
  big.fill(QColor(200, 160, 140));
  ASSERT_TRUE(big.save(Path("big.jpg"), "JPEG"));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=2");
  p.setProcessEnvironment(env);
  p.start(kCli, {"correct", Path("big.jpg"), "-o", Path("out.png"), "--eye", "0,0,2000,2000"});
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("out of memory"));
  EXPECT_FALSE(QFile::exists(Path("out.png")));
#else
  GTEST_SKIP() << "limiting allocations needs the sanitizer build's allocator";
#endif
}

// The search: one line "X,Y,W,H" per red pupil, nothing for a photograph without red eyes, and
// the failures of `correct` with their statuses.
TEST_F(KestrinCli, DetectPrintsOneRectanglePerRedPupil) {
  const FaceScene red = MakeFace();
  ASSERT_TRUE(red.image.save(Path("face.png")));
  const CliResult r = RunCli({"detect", Path("face.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
  EXPECT_TRUE(r.out.endsWith(QLatin1Char('\n')));
  EXPECT_FALSE(r.rawOut.contains('\r'));  // data for scripts: LF on every system
  const QRegularExpression format(QStringLiteral("^(-?\\d+),(-?\\d+),(\\d+),(\\d+)$"));
  for (int i = 0; i < 2; ++i) {
    const QRegularExpressionMatch m = format.match(lines[i]);
    ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
    const int x = m.captured(1).toInt(), y = m.captured(2).toInt(), w = m.captured(3).toInt();
    EXPECT_NEAR(x + w / 2.0, red.pupils[i].x(), 2.0);
    EXPECT_NEAR(y + w / 2.0, red.pupils[i].y(), 2.0);
  }

  FaceLook dark;
  dark.pupil = QColor(28, 24, 24);
  ASSERT_TRUE(MakeFace(dark).image.save(Path("dark.png")));
  const CliResult none = RunCli({"detect", Path("dark.png")});
  EXPECT_EQ(none.exitCode, 0) << none.err.toStdString();
  EXPECT_TRUE(none.out.isEmpty()) << none.out.toStdString();

  const CliResult missing = RunCli({"detect", Path("none.png")});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_TRUE(missing.err.startsWith("kestrin-cli: cannot read")) << missing.err.toStdString();
  EXPECT_TRUE(missing.out.isEmpty());
  for (const QStringList& args :
       {QStringList{"detect"}, QStringList{"detect", Path("face.png"), Path("dark.png")},
        QStringList{"detect", Path("face.png"), "-o", Path("x.png")}}) {
    const CliResult usage = RunCli(args);
    EXPECT_EQ(usage.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(usage.out.isEmpty());
  }
}

// --auto corrects what it finds; with --eye as well both are corrected, a pupil framed twice once.
TEST_F(KestrinCli, AutoCorrectsTheRedPupilsItFinds) {
  const FaceScene face = MakeFace();
  ASSERT_TRUE(face.image.save(Path("face.png")));
  const CliResult r = RunCli({"correct", Path("face.png"), "-o", Path("auto.png"), "--auto"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QImage out = QImage(Path("auto.png")).convertToFormat(QImage::Format_ARGB32);
  for (const QPointF& p : face.pupils) {
    EXPECT_GT(MeanOver(face.image, p.x(), p.y(), 3).Redness(), 100.0);
    EXPECT_LT(MeanOver(out, p.x(), p.y(), 3).Redness(), 15.0);
  }
  // The lips and the shirt's print are as they were.
  for (const QPointF& p : {QPointF(160, 165), face.shirtDisc})
    EXPECT_EQ(out.pixel(p.toPoint()), face.image.pixel(p.toPoint()));

  // The sample photograph's two eyes by hand, and the face's two found: all four corrected.
  QImage both = face.image.copy();
  QPainter(&both).drawImage(0, 200, input);
  ASSERT_TRUE(both.save(Path("both.png")));
  const CliResult mixed = RunCli({"correct", Path("both.png"), "-o", Path("mixed.png"), "--auto", "--eye",
                                  "0,210,25,30", "--eye", "50,215,21,21"});
  ASSERT_EQ(mixed.exitCode, 0) << mixed.err.toStdString();
  const QImage m = QImage(Path("mixed.png")).convertToFormat(QImage::Format_ARGB32);
  for (const QPointF& p : {face.pupils[0], face.pupils[1], QPointF(12, 225), QPointF(60, 225)})
    EXPECT_LT(MeanOver(m, p.x(), p.y(), 3).Redness(), 15.0) << p.x() << "," << p.y();

  // Nothing red found: the photograph is written as it is.
  FaceLook dark;
  dark.pupil = QColor(28, 24, 24);
  const QImage plain = MakeFace(dark).image;
  ASSERT_TRUE(plain.save(Path("dark.png")));
  const CliResult none = RunCli({"correct", Path("dark.png"), "-o", Path("dark-out.png"), "--auto"});
  ASSERT_EQ(none.exitCode, 0) << none.err.toStdString();
  EXPECT_EQ(QImage(Path("dark-out.png")).convertToFormat(QImage::Format_ARGB32), plain);
}

// Many photographs at once: a damaged file among good ones is reported and the others are
// written; the status says something failed; no input is ever replaced, whatever the name the
// output would have.
TEST_F(KestrinCli, BatchGoesOnPastABadFileAndNeverReplacesAnInput) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("in"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
  const FaceScene face = MakeFace();
  ASSERT_TRUE(face.image.save(Path("in/a.png")));
  ASSERT_TRUE(face.image.save(Path("in/b.jpg"), "JPEG", 95));
  ASSERT_TRUE(face.image.save(Path("in/c.tif"), "TIFF"));
  ASSERT_TRUE(WriteFile(Path("in/d.png"), "\x89PNG\r\n\x1a\n damaged"));
  ASSERT_TRUE(WriteFile(Path("in/notes.txt"), "not an image, not taken"));
  ASSERT_TRUE(input.save(Path("single.png")));
  QMap<QString, QByteArray> before;
  for (const QString& name : QDir(Path("in")).entryList(QDir::Files))
    before[name] = TestImages::ReadFile(Path("in/" + name));
  const QByteArray singleBefore = TestImages::ReadFile(Path("single.png"));

  const CliResult r =
      RunCli({"correct", "--auto", "--output-dir", Path("out"), Path("in"), Path("single.png")});
  EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
  const QStringList errors = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(errors.size(), 1) << r.err.toStdString();
  EXPECT_TRUE(errors[0].contains("d.png") && errors[0].contains("not an image, or damaged"))
      << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("4 of 5")) << r.out.toStdString();
  EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files), (QStringList{"a.png", "b.jpg", "c.png", "single.png"}));
  for (const char* name : {"a.png", "b.jpg", "c.png"}) {
    const QImage out = QImage(Path("out/") + name).convertToFormat(QImage::Format_ARGB32);
    for (const QPointF& p : face.pupils) EXPECT_LT(MeanOver(out, p.x(), p.y(), 3).Redness(), 20.0) << name;
  }

  // The outputs would be the inputs themselves (the same folder, spelled differently), or a
  // link in the output folder leads to an input: those files fail, and are left as they were.
#ifndef Q_OS_WIN  // QFile::link makes a shell shortcut there, not a link
  ASSERT_TRUE(QFile::link(Path("single.png"), Path("out/link.png")));
  ASSERT_TRUE(QFile::copy(Path("single.png"), Path("link.png")));
#endif
  const CliResult same =
      RunCli({"correct", "--auto", "--output-dir", Path("in/../in"), Path("in/a.png"), Path("in/b.jpg")});
  EXPECT_EQ(same.exitCode, 4);
  EXPECT_EQ(same.err.count(QStringLiteral("it is one of the inputs")), 2) << same.err.toStdString();
#ifndef Q_OS_WIN
  const CliResult linked =
      RunCli({"correct", "--auto", "--output-dir", Path("out"), Path("link.png"), Path("single.png")});
  EXPECT_EQ(linked.exitCode, 4);
  EXPECT_TRUE(linked.err.contains("link.png")) << linked.err.toStdString();
#endif
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    EXPECT_EQ(TestImages::ReadFile(Path("in/" + it.key())), it.value()) << it.key().toStdString();
  EXPECT_EQ(TestImages::ReadFile(Path("single.png")), singleBefore);

  // Two inputs with one output name: the first is written, the message names the other.
  ASSERT_TRUE(QDir(dir.path()).mkdir("twins"));
  ASSERT_TRUE(face.image.save(Path("twins/t.tif"), "TIFF"));
  ASSERT_TRUE(face.image.save(Path("twins/t.png")));
  const CliResult twins = RunCli({"correct", "--auto", "--output-dir", Path("twins-out"), Path("twins")});
  EXPECT_EQ(twins.exitCode, 4);
  const QStringList twinErrors = twins.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(twinErrors.size(), 1) << twins.err.toStdString();
  EXPECT_TRUE(twinErrors[0].contains("for '" + Path("twins/t.tif") + "'") &&
              twinErrors[0].contains("'" + Path("twins/t.png") + "' has the same output name"))
      << twins.err.toStdString();

  // A batch needs --auto, and takes neither -o nor --eye; --jobs needs a batch and a count.
  for (const QStringList& args :
       {QStringList{"correct", "--output-dir", Path("out"), Path("single.png")},
        QStringList{"correct", "--auto", "--output-dir", Path("out"), "-o", Path("x.png"),
                    Path("single.png")},
        QStringList{"correct", "--auto", "--output-dir", Path("out"), "--eye", "1,1,5,5", Path("single.png")},
        QStringList{"correct", "--auto", "--jobs", "2", Path("single.png"), "-o", Path("x.png")},
        QStringList{"correct", "--auto", "--jobs", "0", "--output-dir", Path("out"), Path("single.png")},
        QStringList{"correct", "--auto", "--max-memory", "0", "--output-dir", Path("out"),
                    Path("single.png")}}) {
    const CliResult usage = RunCli(args);
    EXPECT_EQ(usage.exitCode, 2) << args.join(' ').toStdString();
  }
}

TEST_F(KestrinCli, HelpDescribesSearchAndBatch) {
  const CliResult r = RunCli({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* text :
       {"kestrin-cli detect INPUT", "--auto", "--output-dir DIR", "X,Y,W,H", "never overwritten"})
    EXPECT_TRUE(r.out.contains(QLatin1String(text))) << text;
}

}  // namespace
