// What a saved file keeps of the photograph it was opened from: EXIF, XMP, IPTC, the colour
// profile and the resolution, with the orientation set upright, the pixel size updated and the
// thumbnail gone. Round trips are read back with exiftool, a reader independent of ours.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <map>

#include "DocumentFakes.h"
#include "TestImages.h"
#include "TestPrograms.h"
#include "document/CBitmapHolder.h"
#include "platform/ImageIO.h"
#include "platform/ImageMetadata.h"
#include "platform/Orientation.h"
#include "platform/XmpPackets.h"

using docfakes::FakePrompt;
using TestImages::ReadFile;
using TestImages::WriteFile;

namespace {

const QString& kCli = KestrinCliPath();

const QString& ExifTool() {
  static const QString path = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
  return path;
}

// Everything exiftool reads in a file, as "Group:Tag" -> value (numbers as numbers).
QJsonObject ExifToolTags(const QString& path) {
  const Ran ran = RunProgram(ExifTool(), {"-j", "-n", "-a", "-G1", path});
  return QJsonDocument::fromJson(ran.out).array().at(0).toObject();
}

QString Value(const QJsonObject& tags, const QString& key) { return tags.value(key).toVariant().toString(); }

QByteArray AdobeRgbProfile() { return QColorSpace(QColorSpace::AdobeRgb).iccProfile(); }

// Groups that hold what the photograph says about itself (not the file's own structure).
const QStringList kMetadataGroups = {
    "IFD0:", "IFD1:", "ExifIFD:", "GPS:", "XMP-", "IPTC:", "ICC", "Photoshop:"};

QStringList MetadataKeys(const QJsonObject& tags) {
  QStringList keys;
  for (const QString& key : tags.keys())
    for (const QString& group : kMetadataGroups)
      if (key.startsWith(group)) keys << key;
  return keys;
}

constexpr QRgb kSkin = qRgb(200, 60, 50), kMark = qRgb(20, 40, 230);

// 64 x 32 as the camera stored it, a blue mark in the top-left corner. With orientation 6 it
// stands upright as 32 x 64 with the mark in the top-right corner.
QImage StoredPicture() {
  QImage image(64, 32, QImage::Format_ARGB32);
  image.fill(kSkin);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) image.setPixel(x, y, kMark);
  return image;
}

void ExpectUpright(const QString& path) {
  const QImage image = DecodeImageFile(path);
  ASSERT_EQ(image.size(), QSize(32, 64)) << qPrintable(path);
  EXPECT_LE(TestImages::ColourDistance(image.pixel(28, 3), kMark), 40);
  EXPECT_LE(TestImages::ColourDistance(image.pixel(3, 3), kSkin), 40);
}

// The tags the camera wrote, as exiftool shows them with -n.
const std::vector<std::pair<QString, QString>> kCameraTags = {
    {"IFD0:Make", "Canon"},
    {"IFD0:Model", "EOS Kestrin"},
    {"ExifIFD:DateTimeOriginal", "2021:05:06 07:08:09"},
    {"GPS:GPSLatitude", "35.5"},
    {"GPS:GPSLatitudeRef", "N"},
    {"GPS:GPSLongitude", "139.75"},
    {"GPS:GPSLongitudeRef", "E"},
    {"XMP-dc:Title", "Red eyes at dinner"},
    {"IPTC:Keywords", "portrait"},
};

class MetadataFiles : public ::testing::Test {
protected:
  void SetUp() override {
    if (ExifTool().isEmpty()) GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteFile(Path("adobe.icc"), AdobeRgbProfile()));
  }
  QString Path(const QString& name) const { return dir.filePath(name); }

  // Writes `bytes` to `name`, then the camera's tags, the profile and `extra` into it.
  void MakeSource(const QString& name, const QByteArray& bytes, const QStringList& extra) {
    ASSERT_TRUE(WriteFile(Path(name), bytes));
    // EXIF: named, or a PNG would get Make and Model as plain text chunks.
    QStringList args = {"-q",
                        "-overwrite_original",
                        "-EXIF:Make=Canon",
                        "-EXIF:Model=EOS Kestrin",
                        "-EXIF:DateTimeOriginal=2021:05:06 07:08:09",
                        "-GPSLatitude=35.5",
                        "-GPSLatitudeRef=N",
                        "-GPSLongitude=139.75",
                        "-GPSLongitudeRef=E",
                        "-XMP-dc:Title=Red eyes at dinner",
                        "-IPTC:Keywords=portrait",
                        "-ICC_Profile<=" + Path("adobe.icc")};
    args << extra << Path(name);
    ASSERT_EQ(RunProgram(ExifTool(), args).exitCode, 0);
  }

  void ExpectCameraTagsAndProfile(const QString& path) {
    const QJsonObject tags = ExifToolTags(path);
    for (const auto& [key, value] : kCameraTags) EXPECT_EQ(Value(tags, key), value) << qPrintable(key);
    EXPECT_EQ(RunProgram(ExifTool(), {"-b", "-ICC_Profile", path}).out, AdobeRgbProfile());
  }

  QTemporaryDir dir;
};

// --- A camera JPEG turned by its orientation tag, corrected by kestrin-cli -------------------

class CameraJpeg : public MetadataFiles, public ::testing::WithParamInterface<const char*> {
protected:
  void SetUp() override {
    MetadataFiles::SetUp();
    if (IsSkipped()) return;
    if (kCli.isEmpty()) GTEST_SKIP() << "kestrin-cli is not built";
    // The thumbnail shows the picture as stored: unturned and uncorrected.
    ASSERT_TRUE(WriteFile(Path("thumb.jpg"), TestImages::Jpeg(StoredPicture().scaled(16, 8))));
    MakeSource("camera.jpg", TestImages::Jpeg(StoredPicture()),
               {"-Orientation#=6", "-XMP-tiff:Orientation#=6", "-ExifImageWidth=64", "-ExifImageHeight=32",
                "-XMP-exif:ExifImageWidth=64", "-XMP-exif:ExifImageHeight=32",
                "-ThumbnailImage<=" + Path("thumb.jpg")});
    const QJsonObject source = ExifToolTags(Path("camera.jpg"));
    ASSERT_TRUE(source.contains("IFD1:ThumbnailImage"));
    ASSERT_EQ(Value(source, "IFD0:Orientation"), "6");
  }
  QString Output() const { return Path(QStringLiteral("corrected.") + GetParam()); }
  Ran Correct(const QStringList& extra = {}) {
    return RunProgram(
        kCli, QStringList{"correct", Path("camera.jpg"), "-o", Output(), "--eye", "4,40,12,12"} + extra);
  }
};

// Compressed in full (a JPEG written from a JPEG is otherwise patched: CameraJpegPatched).
TEST_P(CameraJpeg, KeepsEveryTagAndTheProfileUprightWithoutTheThumbnail) {
  ASSERT_EQ(Correct({"--reencode"}).exitCode, 0);
  ExpectCameraTagsAndProfile(Output());
  const QJsonObject tags = ExifToolTags(Output());
  for (const char* key : {"IFD0:Orientation", "XMP-tiff:Orientation"}) {
    if (tags.contains(key)) {
      EXPECT_EQ(Value(tags, key), "1") << key;
    }
  }
  EXPECT_EQ(Value(tags, "ExifIFD:ExifImageWidth"), "32");
  EXPECT_EQ(Value(tags, "ExifIFD:ExifImageHeight"), "64");
  EXPECT_EQ(Value(tags, "XMP-exif:ExifImageWidth"), "32");  // exif:PixelXDimension
  EXPECT_EQ(Value(tags, "XMP-exif:ExifImageHeight"), "64");
  for (const QString& key : tags.keys()) EXPECT_FALSE(key.startsWith("IFD1:")) << qPrintable(key);
  ExpectUpright(Output());
}

TEST_P(CameraJpeg, StripMetadataKeepsNone) {
  ASSERT_EQ(Correct({"--strip-metadata"}).exitCode, 0);
  EXPECT_EQ(MetadataKeys(ExifToolTags(Output())), QStringList());
  ExpectUpright(Output());
}

INSTANTIATE_TEST_SUITE_P(Formats, CameraJpeg, ::testing::Values("jpg", "png"));

// A JPEG written from a JPEG keeps the original's segments as they are: every tag an independent
// reader sees is the original's (the orientation still turns the pixels as stored, the thumbnail
// is the camera's), and the picture opens upright.
class CameraJpegPatched : public CameraJpeg {};

TEST_P(CameraJpegPatched, KeepsEveryTagAsTheOriginalHasIt) {
  ASSERT_EQ(Correct().exitCode, 0);
  QJsonObject source = ExifToolTags(Path("camera.jpg")), saved = ExifToolTags(Output());
  // What exiftool says of the file itself, not of the photograph.
  for (QJsonObject* tags : {&source, &saved})
    for (const QString& key : tags->keys())
      if (key.startsWith("System:") || key.startsWith("ExifTool:") || key == "SourceFile") tags->remove(key);
  EXPECT_EQ(saved, source);
  EXPECT_EQ(RunProgram(ExifTool(), {"-b", "-ThumbnailImage", Output()}).out, ReadFile(Path("thumb.jpg")));
  ExpectUpright(Output());
}

INSTANTIATE_TEST_SUITE_P(Jpeg, CameraJpegPatched, ::testing::Values("jpg"));

TEST_F(MetadataFiles, PngKeepsExifAsItsOwnChunkNextToXmpIptcAndProfile) {
  if (kCli.isEmpty()) GTEST_SKIP() << "kestrin-cli is not built";
  MakeSource("camera.jpg", TestImages::Jpeg(StoredPicture()), {});
  ASSERT_EQ(RunProgram(kCli, {"correct", Path("camera.jpg"), "-o", Path("out.png"), "--eye", "40,4,12,12"})
                .exitCode,
            0);
  const QByteArray png = ReadFile(Path("out.png"));
  // Chunk types follow their 4-byte length; IHDR comes first, so all of ours sit before IDAT.
  const qsizetype data = png.indexOf("IDAT");
  for (const char* chunk : {"eXIf", "iTXtXML:com.adobe.xmp", "zTXtRaw profile type iptc", "iCCP"}) {
    const qsizetype at = png.indexOf(chunk);
    EXPECT_GT(at, 0) << chunk;
    EXPECT_LT(at, data) << chunk;
  }
}

// --- A batch on many threads ------------------------------------------------------------------

// Phones and editors declare XMP namespaces of their own, which the metadata library registers
// for the whole process while one photograph is read or written: a batch that saves on many
// threads at once must keep every photograph's XMP, IPTC and profile, run after run.
TEST_F(MetadataFiles, BatchOnManyThreadsKeepsEveryPhotographsMetadata) {
  if (kCli.isEmpty()) GTEST_SKIP() << "kestrin-cli is not built";
  ASSERT_TRUE(WriteFile(
      Path("app.xmp"),
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:myapp='http://ns.example.com/myapp/1.0/'"
      " xmlns:dc='http://purl.org/dc/elements/1.1/' myapp:Scene='dinner'><dc:title><rdf:Alt>"
      "<rdf:li xml:lang='x-default'>Red eyes at dinner</rdf:li></rdf:Alt></dc:title></rdf:Description>"
      "</rdf:RDF></x:xmpmeta>"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("in"));
  // JPEG and PNG sources; JPEGs compressed again in full, so that every output is written
  // through the metadata library rather than copied from its source.
  std::map<QString, QJsonObject> sources;
  for (const char* format : {"jpg", "png"}) {
    const QString name = QStringLiteral("in/00.") + format;
    MakeSource(name, TestImages::Encode(StoredPicture(), format == QLatin1String("jpg") ? "jpeg" : "png"),
               {"-xmp<=" + Path("app.xmp")});
    sources[format] = ExifToolTags(Path(name));
    ASSERT_EQ(Value(sources[format], "XMP-myapp:Scene"), "dinner") << format;
  }
  constexpr int kPerFormat = 12;
  for (const auto& [format, tags] : sources)
    for (int i = 1; i < kPerFormat; ++i)
      ASSERT_TRUE(QFile::copy(Path("in/00." + format),
                              Path(QStringLiteral("in/%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(format))));
  QStringList kept = {"XMP-myapp:Scene"};
  for (const auto& [key, value] : kCameraTags) kept << key;
  for (const QString& key : sources["jpg"].keys())
    if (key.startsWith("ICC")) kept << key;
  for (int run = 0; run < 3; ++run) {
    const QString out = Path(QStringLiteral("out%1").arg(run));
    const Ran ran =
        RunProgram(kCli, {"correct", "--auto", "--reencode", "--jobs", "8", "--output-dir", out, Path("in")});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    const Ran read = RunProgram(ExifTool(), {"-j", "-n", "-a", "-G1", out});
    const QJsonArray outputs = QJsonDocument::fromJson(read.out).array();
    ASSERT_EQ(outputs.size(), 2 * kPerFormat) << "run " << run;
    for (const QJsonValue& output : outputs) {
      const QJsonObject tags = output.toObject();
      const QString name = Value(tags, "System:FileName");
      const QJsonObject& source = sources[name.section(QLatin1Char('.'), -1)];
      for (const QString& key : kept)
        EXPECT_EQ(tags.value(key), source.value(key))
            << "run " << run << " " << qPrintable(name) << " " << qPrintable(key);
    }
  }
}

// --- XMP packets too large to decode ---------------------------------------------------------

// `count` properties, a one-digit attribute each: the densest XMP, and the slowest to decode.
QByteArray DenseXmp(int count) {
  QByteArray xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:a='http://ns.example.com/a/'";
  for (int i = 0; i < count; ++i)
    xmp += " a:p" + QByteArray::number(i) + "='" + QByteArray::number(i % 10) + "'";
  return xmp + "/></rdf:RDF></x:xmpmeta>";
}

// A 300 KB packet took the metadata library 7 s to read and as long again to save, growing with
// the square of its size (a 7 MB one, twenty minutes). It opens at once now; a PNG keeps it as it
// stands, a JPEG (one segment holds 64 KB) leaves it out, and both keep the rest.
TEST_F(MetadataFiles, OversizedXmpOpensAndSavesInEveryFormat) {
  const QByteArray xmp = DenseXmp(24000);
  ASSERT_GT(xmp.size(), 4 * 65536);
  ASSERT_TRUE(WriteFile(Path("big.xmp"), xmp));
  struct Source {
    const char* name;
    const char* format;
    QStringList extra;
  };
  const Source sources[] = {
      {"plain.png", "png", {}},
      {"compressed.png", "png", {"-z"}},
      {"source.tif", "tiff", {}},
      {"source.webp", "webp", {}},
  };
  for (const Source& source : sources) {
    MakeSource(source.name, TestImages::Encode(StoredPicture(), source.format),
               QStringList{"-xmp<=" + Path("big.xmp")} + source.extra);
    const QJsonObject sourceTags = ExifToolTags(Path(source.name));
    ASSERT_EQ(Value(sourceTags, "XMP-a:P23999"), "9") << source.name;
    FakePrompt prompt;
    CKestrinDoc doc(&prompt);
    ASSERT_TRUE(doc.OnOpenDocument(Path(source.name))) << source.name;
    EXPECT_TRUE(doc.Metadata().xmp.contains("a:p23999='9'")) << source.name;
    for (const char* name : {"saved.png", "saved.jpg"}) {
      prompt.saveAnswers.push_back(Path(name));
      ASSERT_TRUE(doc.SaveImageAs()) << source.name << " " << name;
      const QJsonObject tags = ExifToolTags(Path(name));
      for (const char* key : {"IPTC:Keywords", "IFD0:Make", "ExifIFD:DateTimeOriginal"})
        EXPECT_EQ(Value(tags, key), Value(sourceTags, key)) << source.name << " " << name << " " << key;
      EXPECT_EQ(Value(tags, "IFD0:Make"), "Canon") << source.name << " " << name;
      EXPECT_EQ(Value(tags, "XMP-a:P23999"), QString(QLatin1String(name) == "saved.png" ? "9" : ""))
          << source.name << " " << name;
    }
  }
}

// A PNG's XMP chunks as the locator sees them: their lengths and contents only (no CRC is read).
QByteArray PngWithChunk(const char* type, const QByteArray& data) {
  auto chunk = [](const char* t, const QByteArray& d) {
    QByteArray c(4, '\0');
    qToBigEndian(quint32(d.size()), c.data());
    return c + t + d + QByteArray(4, '\0');
  };
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", QByteArray(13, '\0')) + chunk(type, data) +
         chunk("IEND", {});
}

TEST(XmpPackets, PngPacketsAreMeasuredWithoutDecodingAndBombsAreLeftOut) {
  const QByteArray small = DenseXmp(10), large = DenseXmp(8000);
  const QByteArray header("XML:com.adobe.xmp\0\0\0\0\0", 22),
      compressedHeader("XML:com.adobe.xmp\0\1\0\0\0", 22);
  auto zlib = [](const QByteArray& bytes) { return qCompress(bytes).mid(4); };
  struct Case {
    const char* name;
    QByteArray png;
    bool oversized;
    QByteArray kept;
  };
  const Case cases[] = {
      {"small", PngWithChunk("iTXt", header + small), false, small},
      {"large", PngWithChunk("iTXt", header + large), true, large},
      {"small, compressed", PngWithChunk("iTXt", compressedHeader + zlib(small)), false, small},
      {"large, compressed", PngWithChunk("iTXt", compressedHeader + zlib(large)), true, large},
      // 20 MB of spaces in 20 KB: inflated no further than what may be kept.
      {"bomb", PngWithChunk("iTXt", compressedHeader + zlib(QByteArray(20 << 20, ' '))), true, {}},
      {"damaged stream", PngWithChunk("iTXt", compressedHeader + zlib(large).left(500)), true, {}},
      {"raw profile, large",
       PngWithChunk("tEXt", QByteArray("Raw profile type xmp\0", 21) + large.toHex()),
       true,
       {}},
  };
  for (const Case& c : cases) {
    const std::vector<XmpPacketPlace> places = FindXmpPackets(c.png, "png");
    ASSERT_EQ(places.size(), 1u) << c.name;
    EXPECT_EQ(places[0].oversized, c.oversized) << c.name;
    EXPECT_EQ(places[0].packet, c.kept) << c.name;
    // Hidden, the chunk no longer carries XMP for any reader.
    QByteArray hidden = c.png;
    hidden[places[0].hideAt] = places[0].hideAs;
    EXPECT_TRUE(FindXmpPackets(hidden, "png").empty()) << c.name;
  }
}

// --- A PNG source -----------------------------------------------------------------------------

class PngSource : public MetadataFiles, public ::testing::WithParamInterface<const char*> {};

TEST_P(PngSource, KeepsTagsProfileAndResolution) {
  QImage picture = StoredPicture();
  picture.setDotsPerMeterX(11811);  // 300 dpi
  picture.setDotsPerMeterY(11811);
  // A PNG is not turned by its orientation tag when opened, so the saved file keeps the tag.
  MakeSource("source.png", TestImages::Encode(picture, "png"), {"-Orientation#=6"});
  FakePrompt prompt;
  CKestrinDoc doc(&prompt);
  ASSERT_TRUE(doc.OnOpenDocument(Path("source.png")));
  const QString output = Path(QStringLiteral("saved.") + GetParam());
  prompt.saveAnswers.push_back(output);
  ASSERT_TRUE(doc.SaveImageAs());
  ExpectCameraTagsAndProfile(output);
  EXPECT_EQ(Value(ExifToolTags(output), "IFD0:Orientation"), "6");
  QImageReader reader(output);
  const QImage saved = reader.read();
  EXPECT_EQ(saved.dotsPerMeterX(), 11811);
  EXPECT_EQ(saved.dotsPerMeterY(), 11811);
}

INSTANTIATE_TEST_SUITE_P(Formats, PngSource, ::testing::Values("png", "jpg"));

// A transparent PNG is stored with alpha, an opaque one without: both keep the same metadata,
// and neither keeps what only the decoded image happened to carry (here a text chunk).
TEST_F(MetadataFiles, TransparentAndOpaquePngKeepTheSameMetadata) {
  QImage opaque = StoredPicture();
  opaque.setText("Comment", "not ours to keep");
  QImage transparent = opaque;
  transparent.setPixel(40, 20, qRgba(0, 0, 0, 0));
  MakeSource("opaque.png", TestImages::Encode(opaque, "png"), {});
  MakeSource("transparent.png", TestImages::Encode(transparent, "png"), {});
  QJsonObject saved[2];
  const QString names[2] = {"opaque", "transparent"};
  for (int i = 0; i < 2; ++i) {
    FakePrompt prompt;
    CKestrinDoc doc(&prompt);
    ASSERT_TRUE(doc.OnOpenDocument(Path(names[i] + ".png")));
    prompt.saveAnswers.push_back(Path(names[i] + "-saved.png"));
    ASSERT_TRUE(doc.SaveImageAs());
    ExpectCameraTagsAndProfile(Path(names[i] + "-saved.png"));
    saved[i] = ExifToolTags(Path(names[i] + "-saved.png"));
    EXPECT_FALSE(saved[i].contains("PNG:Comment")) << qPrintable(names[i]);
  }
  EXPECT_EQ(Value(saved[1], "PNG:ColorType"), "6");  // still RGBA
  EXPECT_EQ(MetadataKeys(saved[0]), MetadataKeys(saved[1]));
  for (const QString& key : MetadataKeys(saved[0]))
    EXPECT_EQ(saved[0][key], saved[1][key]) << qPrintable(key);
}

// --- Without exiftool -------------------------------------------------------------------------

// A segment inserted right after SOI.
QByteArray WithSegment(const QByteArray& jpeg, uchar marker, const QByteArray& payload) {
  QByteArray segment;
  segment.append(char(0xFF)).append(char(marker));
  segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
  return jpeg.left(2) + segment + jpeg.mid(2);
}

class SavedFromFile : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const QString& name) const { return dir.filePath(name); }
  // Opens `bytes` as a file and saves it as `name` (with `reencode`, compressed in full also
  // from a JPEG to a JPEG); false when either step failed.
  bool OpenAndSave(const QByteArray& bytes, const QString& name, bool reencode = false) {
    if (!WriteFile(Path("source"), bytes) || !doc.OnOpenDocument(Path("source"))) return false;
    if (reencode) doc.ForgetJpegSource();
    prompt.saveAnswers.push_back(Path(name));
    return doc.SaveImageAs();
  }
  QTemporaryDir dir;
  FakePrompt prompt;
  CKestrinDoc doc{&prompt};
};

// Opening the saved file again shows the picture as it was, not turned twice: compressed in full
// it says "upright"; patched, its pixels stay as stored and it keeps their tag.
TEST_F(SavedFromFile, ReopeningATurnedPhotographDoesNotTurnItAgain) {
  for (const bool reencode : {true, false}) {
    ASSERT_TRUE(OpenAndSave(TestImages::JpegWithOrientation(StoredPicture(), 6), "saved.jpg", reencode));
    EXPECT_EQ(ReadOrientationTag(ReadFile(Path("saved.jpg"))), reencode ? 1 : 6) << reencode;
    ExpectUpright(Path("saved.jpg"));
  }
}

struct Damage {
  const char* name;
  std::function<QByteArray(QByteArray tiff)> apply;
};

// EXIF whose structure lies: every one must open and save as if it had none.
const Damage kDamagedExif[] = {
    {"entry count far too large", [](QByteArray t) { return t.replace(8, 2, QByteArray("\xFF\xFF", 2)); }},
    {"IFD0 past the end", [](QByteArray t) { return t.replace(4, 4, QByteArray("\xF0\xFF\xFF\x7F", 4)); }},
    {"unknown byte order", [](QByteArray t) { return t.replace(0, 2, QByteArray("XX", 2)); }},
    {"value count far too large",
     [](QByteArray t) { return t.replace(14, 4, QByteArray("\xFF\xFF\xFF\x7F", 4)); }},
    {"cut after the header", [](QByteArray t) { return t.left(10); }},
    {"IFD0 pointing at itself as next",
     [](QByteArray t) { return t.replace(t.size() - 4, 4, QByteArray("\x08\0\0\0", 4)); }},
};

TEST_F(SavedFromFile, DamagedExifOpensAndSaves) {
  const QByteArray plain = TestImages::Jpeg(StoredPicture());
  // Little-endian header, IFD0 at 8 with one entry (orientation 6) at 10, no next IFD.
  const char entries[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                          0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0,    0};
  const QByteArray tiff(entries, sizeof entries);
  for (const Damage& damage : kDamagedExif) {
    const QByteArray jpeg = WithSegment(plain, 0xE1, QByteArray("Exif\0\0", 6) + damage.apply(tiff));
    for (const char* name : {"saved.jpg", "saved.png"}) {
      ASSERT_TRUE(OpenAndSave(jpeg, name)) << damage.name << " " << name;
      // Stored as shown (turned or not, as our own reader of the tag decided), and read so again.
      EXPECT_EQ(DecodeImageFile(Path(name)).size(), doc.Image()->Bitmap().size())
          << damage.name << " " << name;
    }
  }
}

// Bytes of a camera's metadata overwritten in turn, in a file exiftool wrote. Afterwards a sound
// file still keeps all of it: damage in one file leaves nothing behind for the next.
TEST_F(MetadataFiles, MutatedMetadataSegmentsOpenAndSave) {
  MakeSource("camera.jpg", TestImages::Jpeg(StoredPicture()),
             {"-Orientation#=6", "-XMP-tiff:Orientation#=6", "-ExifImageWidth=64"});
  const QByteArray source = ReadFile(Path("camera.jpg"));
  // The bytes inside the APP segments: markers and lengths stay, so that the JPEG itself is
  // sound and only what it says about itself is damaged.
  std::vector<qsizetype> inside;
  for (qsizetype at = 2; at + 4 <= source.size() && uchar(source[at + 1]) != 0xDB;) {
    const qsizetype length = uchar(source[at + 2]) << 8 | uchar(source[at + 3]);
    if ((uchar(source[at + 1]) & 0xF0) == 0xE0)
      for (qsizetype i = at + 4; i < at + 2 + length; ++i) inside.push_back(i);
    at += 2 + length;
  }
  ASSERT_GT(inside.size(), 1000u);
  FakePrompt prompt;
  CKestrinDoc doc(&prompt);
  quint32 seed = 7;
  for (size_t i = 0; i < inside.size(); i += 5) {
    const qsizetype at = inside[i];
    QByteArray mutated = source;
    seed = seed * 1664525u + 1013904223u;
    mutated[at] = char(seed >> 24);
    ASSERT_TRUE(WriteFile(Path("mutated.jpg"), mutated));
    ASSERT_TRUE(doc.OnOpenDocument(Path("mutated.jpg")))
        << "byte " << at << " " << IoFailureText(doc.LastFailure());
    for (const char* name : {"saved.jpg", "saved.png"}) {
      prompt.saveAnswers.push_back(Path(name));
      ASSERT_TRUE(doc.SaveImageAs()) << "byte " << at << " " << name;
      EXPECT_FALSE(DecodeImageFile(Path(name)).isNull()) << "byte " << at << " " << name;
    }
  }
  ASSERT_TRUE(doc.OnOpenDocument(Path("camera.jpg")));
  prompt.saveAnswers.push_back(Path("sound.png"));
  ASSERT_TRUE(doc.SaveImageAs());
  ExpectCameraTagsAndProfile(Path("sound.png"));
}

TEST_F(SavedFromFile, BrokenXmpOpensAndSavesWithoutIt) {
  const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta><rdf:RDF><rdf:Descr";
  ASSERT_TRUE(OpenAndSave(WithSegment(TestImages::Jpeg(StoredPicture()), 0xE1, xmp), "saved.png"));
  EXPECT_FALSE(ReadFile(Path("saved.png")).contains("xmpmeta"));
}

// --- The document and the writers ------------------------------------------------------------

TEST_F(SavedFromFile, DocumentKeepsMetadataOfTheOpenedFileOnly) {
  ASSERT_TRUE(WriteFile(Path("turned.jpg"), TestImages::JpegWithOrientation(StoredPicture(), 6)));
  const std::vector<std::pair<const char*, std::function<void()>>> clears = {
      {"New", [&] { doc.OnNewDocument(); }},
      {"ReplaceImage", [&] { doc.ReplaceImage(std::make_shared<CBitmapHolder>(StoredPicture())); }},
      {"--strip-metadata", [&] { doc.DropMetadata(); }},
  };
  for (const auto& [name, clear] : clears) {
    ASSERT_TRUE(doc.OnOpenDocument(Path("turned.jpg")));
    EXPECT_FALSE(doc.Metadata().exif.isEmpty()) << name;
    clear();
    EXPECT_TRUE(doc.Metadata().IsEmpty()) << name;
  }
  // A failed open leaves the document as it was, metadata included.
  ASSERT_TRUE(doc.OnOpenDocument(Path("turned.jpg")));
  EXPECT_FALSE(doc.OnOpenDocument(Path("missing.jpg")));
  EXPECT_FALSE(doc.Metadata().exif.isEmpty());
}

// The resolution reaches every format: PNG's pHYs, JPEG's JFIF density, BMP's header.
TEST_F(SavedFromFile, EveryFormatKeepsTheResolution) {
  ImageMetadata metadata;
  metadata.dotsPerMeterX = 11811;  // 300 dpi
  metadata.dotsPerMeterY = 5906;   // 150 dpi
  for (const char* name : {"r.png", "r.jpg", "r.bmp"}) {
    ASSERT_TRUE(WriteImageFile(StoredPicture(), Path(name), std::nullopt, nullptr, metadata)) << name;
    const QImage saved = QImageReader(Path(name)).read();
    // JPEG states whole dots per inch, which Qt's reader rounds down to dots per metre.
    EXPECT_NEAR(saved.dotsPerMeterX(), 11811, 1) << name;
    EXPECT_NEAR(saved.dotsPerMeterY(), 5906, 1) << name;
  }
}

// Copy's PNG shows the same colours: it keeps the profile, and nothing about the photograph.
TEST(CopyPng, KeepsTheColourProfileOnly) {
  ImageMetadata metadata;
  metadata.icc = AdobeRgbProfile();
  metadata.exif = ReadImageMetadata(TestImages::JpegWithOrientation(StoredPicture(), 6)).exif;
  ASSERT_FALSE(metadata.exif.isEmpty());
  const QByteArray png = EncodePng(StoredPicture(), std::nullopt, metadata.ColourOnly());
  EXPECT_EQ(QImage::fromData(png).colorSpace().iccProfile(), AdobeRgbProfile());
  EXPECT_FALSE(png.contains("eXIf"));
  EXPECT_EQ(ReadImageMetadata(png).icc, AdobeRgbProfile());
}

// Our pixels are RGB: a CMYK (or grey) profile of the source would misdescribe them.
TEST(SavedProfile, OnlyAnRgbProfileIsKept) {
  ImageMetadata metadata;
  metadata.icc = AdobeRgbProfile();
  metadata.icc.replace(16, 4, "CMYK");
  for (const QByteArray& file :
       {EncodePng(StoredPicture(), std::nullopt, metadata),
        WithJpegMetadata(TestImages::Jpeg(StoredPicture()), metadata, QSize(64, 32))}) {
    EXPECT_TRUE(ReadImageMetadata(file).icc.isEmpty());
    EXPECT_FALSE(QImage::fromData(file).isNull());
  }
}

TEST(KestrinCliHelp, DescribesStripMetadataAndReencode) {
  if (kCli.isEmpty()) GTEST_SKIP() << "kestrin-cli is not built";
  const QByteArray help = RunProgram(kCli, {"--help"}).out;
  EXPECT_TRUE(help.contains("--strip-metadata"));
  EXPECT_TRUE(help.contains("  --reencode "));
}

}  // namespace
