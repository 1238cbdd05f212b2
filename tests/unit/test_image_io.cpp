#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTransform>

#include "TestImages.h"
#include "document/CBitmapHolder.h"
#include "platform/ImageExtensions.h"
#include "platform/ImageIO.h"
#include "platform/Orientation.h"

using namespace TestImages;

namespace {

// Colours at the centres of the four quadrants of an oriented image: top-left, top-right,
// bottom-left, bottom-right.
struct Corners {
  QRgb tl, tr, bl, br;
};
constexpr QRgb R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;

struct OrientationCase {
  const char* name;
  int value;
  int type;  // TIFF field type the tag is stored with
  Corners expected;
  bool swapsSides;
};

const OrientationCase kOrientationCases[] = {
    {"one", 1, 3, {R, G, B, W}, false},           {"mirrorLeftRight", 2, 3, {G, R, W, B}, false},
    {"turn180", 3, 3, {W, B, G, R}, false},       {"mirrorTopBottom", 4, 3, {B, W, R, G}, false},
    {"transpose", 5, 3, {R, B, G, W}, true},      {"turn90Clockwise", 6, 3, {B, R, W, G}, true},
    {"transverse", 7, 3, {W, G, B, R}, true},     {"turn270Clockwise", 8, 3, {G, W, R, B}, true},
    {"zero", 0, 3, {R, G, B, W}, false},          {"nine", 9, 3, {R, G, B, W}, false},
    {"negative", 0xFFFA, 3, {R, G, B, W}, false},  // -6 when read as signed
    {"storedAsLong", 6, 4, {R, G, B, W}, false},
};

enum class Container { Jpeg, Tiff };

class OrientationOnDecode : public ::testing::TestWithParam<std::tuple<Container, OrientationCase>> {};

void ExpectCorners(const QImage& image, const Corners& c, int tolerance) {
  const int w = image.width(), h = image.height();
  EXPECT_LE(ColourDistance(image.pixel(w / 4, h / 4), c.tl), tolerance);
  EXPECT_LE(ColourDistance(image.pixel(3 * w / 4, h / 4), c.tr), tolerance);
  EXPECT_LE(ColourDistance(image.pixel(w / 4, 3 * h / 4), c.bl), tolerance);
  EXPECT_LE(ColourDistance(image.pixel(3 * w / 4, 3 * h / 4), c.br), tolerance);
}

TEST_P(OrientationOnDecode, TurnsThePixelsAsTheTagSays) {
  const auto [container, c] = GetParam();
  const QImage stored = Quadrants();
  const QByteArray bytes = container == Container::Jpeg ? JpegWithOrientation(stored, c.value, c.type)
                                                        : TiffWithOrientation(stored, c.value, c.type);
  ASSERT_FALSE(bytes.isEmpty());

  const QImage upright = DecodeImageBytes(bytes, true);
  ASSERT_FALSE(upright.isNull());
  EXPECT_EQ(upright.format(), QImage::Format_ARGB32);
  EXPECT_EQ(upright.bytesPerLine(), 4 * upright.width());
  EXPECT_EQ(upright.size(), c.swapsSides ? stored.size().transposed() : stored.size());
  ExpectCorners(upright, c.expected, container == Container::Jpeg ? 40 : 0);

  // Without orientation the picture comes as stored.
  const QImage asStored = DecodeImageBytes(bytes, false);
  ASSERT_EQ(asStored.size(), stored.size());
  ExpectCorners(asStored, {R, G, B, W}, container == Container::Jpeg ? 40 : 0);
}

INSTANTIATE_TEST_SUITE_P(Tags, OrientationOnDecode,
                         ::testing::Combine(::testing::Values(Container::Jpeg, Container::Tiff),
                                            ::testing::ValuesIn(kOrientationCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Container::Jpeg ? "Jpeg_"
                                                                                         : "Tiff_") +
                                  std::get<1>(info.param).name;
                         });

// The turns must match Qt's own transforms pixel for pixel, also on sizes that are not a
// multiple of the tile size and with non-opaque pixels.
TEST(Orientation, MatchesReferenceTransformsExactly) {
  QImage source(131, 70, QImage::Format_ARGB32);
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x)
      source.setPixel(x, y, qRgba(x, y, (x * 7 + y * 3) & 0xFF, (x + y) & 0xFF));
  const QTransform r90 = QTransform().rotate(90), r270 = QTransform().rotate(270);
  const QImage expected[9] = {
      {},
      source,
      source.mirrored(true, false),
      source.mirrored(true, true),
      source.mirrored(false, true),
      source.transformed(r90).mirrored(true, false),
      source.transformed(r90),
      source.transformed(r270).mirrored(true, false),
      source.transformed(r270),
  };
  for (int value = 1; value <= 8; ++value) {
    const QImage turned = ApplyOrientation(source, value);
    EXPECT_EQ(turned, expected[value]) << "orientation " << value;
  }
  // The source is not changed by in-place flips of a shared image.
  EXPECT_EQ(source.pixel(0, 0), qRgba(0, 0, 0, 0));
}

struct TagBytesCase {
  const char* name;
  QByteArray bytes;
  int expected;
};

TEST(Orientation, DamagedStructuresGiveNoTag) {
  const QByteArray good = JpegWithOrientation(Quadrants(), 6);
  ASSERT_EQ(ReadOrientationTag(good), 6);
  QByteArray badOffset = good;
  badOffset[4 + 2 + 2 + 6 + 4] = char(0x7F);  // IFD0 offset far outside the segment
  QByteArray hugeCount = good;
  hugeCount[4 + 2 + 2 + 6 + 8] = char(0xFF);  // entry count beyond the data
  hugeCount[4 + 2 + 2 + 6 + 9] = char(0xFF);
  QByteArray badLength = good;
  badLength[4] = char(0xFF);  // APP1 length past the end of the file
  const TagBytesCase cases[] = {
      {"empty", QByteArray(), 0},
      {"soiOnly", QByteArray("\xFF\xD8", 2), 0},
      {"truncatedInExif", good.left(30), 0},
      {"badOffset", badOffset, 0},
      {"hugeCount", hugeCount, 0},
      {"badLength", badLength, 0},
      {"tiffHeaderOnly", QByteArray("II*\0", 4), 0},
      {"noTag", Encode(Quadrants(), "jpeg"), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadOrientationTag(c.bytes), c.expected) << c.name;
  // Every prefix of a tagged file is read without going outside it.
  for (qsizetype n = 0; n < 64; ++n) EXPECT_LE(ReadOrientationTag(good.left(n)), 6);
}

TEST(ImageDecode, ContentDecidesTheDecoder) {
  QTemporaryDir dir;
  const QImage quads = Quadrants();
  struct Case {
    const char* fileName;
    QByteArray bytes;
  } cases[] = {
      {"png-named.jpg", Encode(quads, "png")}, {"jpeg-named.exif", Encode(quads, "jpeg")},
      {"UPPER.PNG", Encode(quads, "png")},     {"bitmap.gif", Encode(quads, "bmp")},
      {"no-extension", Encode(quads, "tiff")},
  };
  for (const auto& c : cases) {
    const QString path = dir.filePath(QString::fromUtf8(c.fileName));
    ASSERT_TRUE(WriteFile(path, c.bytes));
    const QImage image = DecodeImageFile(path);
    ASSERT_FALSE(image.isNull()) << c.fileName;
    EXPECT_EQ(image.size(), quads.size());
    ExpectCorners(image, {R, G, B, W}, 40);
  }
}

TEST(ImageDecode, PaletteAndTransparentSourcesBecomeStraightArgb) {
  QImage palette(4, 2, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(200, 10, 20), qRgb(5, 6, 250), qRgba(1, 2, 3, 0)});
  palette.fill(0);
  palette.setPixel(1, 0, 1);
  palette.setPixel(2, 1, 2);
  QImage alpha(3, 1, QImage::Format_ARGB32);
  alpha.setPixel(0, 0, qRgba(200, 100, 50, 0));
  alpha.setPixel(1, 0, qRgba(200, 100, 50, 128));
  alpha.setPixel(2, 0, qRgba(200, 100, 50, 255));

  struct Case {
    const char* name;
    QByteArray bytes;
    QImage expected;
    int tolerance;
  } cases[] = {
      {"bmp8", Encode(palette, "bmp"), palette, 0},
      {"png8", Encode(palette, "png"), palette, 0},
      {"pngAlpha", Encode(alpha, "png"), alpha, 0},
      // TIFF stores colour premultiplied by alpha: rounding of one step is the format's.
      {"tiffAlpha", Encode(alpha, "tiff"), alpha, 1},
  };
  for (const auto& c : cases) {
    const QImage image = DecodeImageBytes(c.bytes, true);
    ASSERT_FALSE(image.isNull()) << c.name;
    ASSERT_EQ(image.format(), QImage::Format_ARGB32) << c.name;
    ASSERT_EQ(image.size(), c.expected.size()) << c.name;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb want = c.expected.pixel(x, y);
        // An 8-bit BMP has no alpha: its transparent palette entry reads back opaque.
        const QRgb wanted = QByteArray(c.name) == "bmp8" ? (want | 0xFF000000u) : want;
        // Colour bytes of a fully transparent pixel are only defined where the format keeps them.
        if (qAlpha(wanted) == 0)
          EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << c.name;
        else
          EXPECT_LE(ColourDistance(image.pixel(x, y), wanted), c.tolerance) << c.name << " " << x << "," << y;
      }
  }
}

TEST(ImageDecode, AnimatedGifGivesItsFirstFrame) {
  const QByteArray gif = AnimatedGif(5, 3, {qRgb(0, 0, 0), qRgb(250, 10, 10), qRgb(10, 10, 250)}, {1, 2});
  {  // the fixture really has two frames, the second blue
    QBuffer buffer;
    buffer.setData(gif);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    EXPECT_EQ(reader.imageCount(), 2);
    reader.read();
    EXPECT_EQ(reader.read().pixel(0, 0), qRgb(10, 10, 250));
  }
  const QImage image = DecodeImageBytes(gif, true);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(5, 3));
  EXPECT_EQ(image.pixel(0, 0), qRgb(250, 10, 10));
  EXPECT_EQ(image.pixel(4, 2), qRgb(250, 10, 10));
}

TEST(ImageDecode, BadDataGivesNullImage) {
  const QByteArray jpeg = Encode(Quadrants(), "jpeg");
  const QByteArray png = Encode(Quadrants(), "png");
  QByteArray random(4096, '\0');
  QRandomGenerator rng(42);
  for (auto& c : random) c = char(rng.generate() & 0xFF);
  QByteArray gifHuge("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00", 13);
  QByteArray bmpHuge = Encode(Quadrants(), "bmp");
  bmpHuge[18] = char(0xFF), bmpHuge[19] = char(0xFF), bmpHuge[20] = char(0x00), bmpHuge[21] = char(0x01);
  bmpHuge[22] = char(0xFF), bmpHuge[23] = char(0xFF), bmpHuge[24] = char(0x00), bmpHuge[25] = char(0x01);
  QByteArray jpegHuge = jpeg;  // SOF0 claiming 65535 x 65535
  const qsizetype sof = jpegHuge.indexOf(QByteArray("\xFF\xC0", 2));
  ASSERT_GT(sof, 0);
  for (int i = 5; i <= 8; ++i) jpegHuge[sof + i] = char(0xFF);

  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"random", random},
      {"randomAfterJpegMagic", QByteArray("\xFF\xD8\xFF", 3) + random},
      {"randomAfterPngMagic", QByteArray("\x89PNG\r\n\x1A\n", 8) + random},
      {"jpegTruncatedHalf", jpeg.left(jpeg.size() / 2)},
      {"jpegTruncatedHeader", jpeg.left(40)},
      {"pngTruncated", png.left(png.size() / 2)},
      {"png100000Square", PngHeaderOnly(100000, 100000)},
      {"gifHuge", gifHuge},
      {"bmpHuge", bmpHuge},
      {"jpegHuge", jpegHuge},
      {"text", QByteArray("This is not a picture.\n")},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(DecodeImageBytes(c.bytes, true).isNull()) << c.name;
  }
  // Every prefix of a good JPEG either decodes completely or not at all.
  for (qsizetype n = 0; n < jpeg.size(); n += 37) {
    const QImage image = DecodeImageBytes(jpeg.left(n), true);
    EXPECT_TRUE(image.isNull() || image.size() == Quadrants().size());
  }
}

// Damaged copies of every format we read, orientation tags included: each gives a null image or
// a well-formed 32-bit one, never a crash or a read outside the data.
TEST(ImageDecode, MutatedFilesAreHandledSafely) {
  const QImage quads = Quadrants();
  const QByteArray sources[] = {
      JpegWithOrientation(quads, 6),
      TiffWithOrientation(quads, 8),
      Encode(quads, "png"),
      Encode(quads, "bmp"),
      AnimatedGif(6, 4, {qRgb(1, 2, 3), qRgb(200, 0, 0)}, {1, 0}),
  };
  QRandomGenerator rng(2024);
  for (const QByteArray& source : sources) {
    for (int round = 0; round < 150; ++round) {
      QByteArray bytes = source;
      const int flips = 1 + int(rng.bounded(8));
      // Keep the magic so that the format's own decoder is exercised.
      for (int i = 0; i < flips; ++i) bytes[4 + rng.bounded(int(bytes.size() - 4))] = char(rng.bounded(256));
      if (round % 3 == 0) bytes.truncate(4 + rng.bounded(int(bytes.size() - 4)));
      const QImage image = DecodeImageBytes(bytes, true);
      if (image.isNull()) continue;
      EXPECT_EQ(image.format(), QImage::Format_ARGB32);
      EXPECT_EQ(image.bytesPerLine(), 4 * image.width());
      EXPECT_TRUE(CBitmapHolder::FitsSizeBound(image.width(), image.height(), 4));
    }
  }
}

TEST(ImageDecode, FilesThatCannotBeReadGiveNullImage) {
  QTemporaryDir dir;
  EXPECT_TRUE(DecodeImageFile(dir.path()).isNull());
  EXPECT_TRUE(DecodeImageFile(dir.filePath("missing.png")).isNull());
  ASSERT_TRUE(WriteFile(dir.filePath("zero.jpg"), QByteArray()));
  EXPECT_TRUE(DecodeImageFile(dir.filePath("zero.jpg")).isNull());
}

// --- Encoding.

struct PngInfo {
  QByteArray format;
  int bitsPerPixel = 0;
};

// What a written file really is, from its own header.
PngInfo Inspect(const QByteArray& bytes) {
  PngInfo info;
  info.format = SniffImageFormat(bytes);
  const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
  if (info.format == "png" && bytes.size() > 26) {
    const int colourType = d[25], depth = d[24];
    info.bitsPerPixel = depth * (colourType == 6 ? 4 : colourType == 2 ? 3 : colourType == 4 ? 2 : 1);
  } else if (info.format == "bmp" && bytes.size() > 30) {
    info.bitsPerPixel = d[28] | d[29] << 8;
  } else if (info.format == "jpeg") {
    for (qsizetype i = 2; i + 9 < bytes.size(); ++i)
      if (d[i] == 0xFF && (d[i + 1] == 0xC0 || d[i + 1] == 0xC2)) {
        info.bitsPerPixel = d[i + 4] * d[i + 9];
        break;
      }
  }
  return info;
}

struct WriteCase {
  const char* fileName;
  bool transparent;
  const char* format;
  int bitsPerPixel;
};

const WriteCase kWriteCases[] = {
    {"a.png", false, "png", 24},  {"a.png", true, "png", 32},  {"a.PNG", true, "png", 32},
    {"a.jpg", false, "jpeg", 24}, {"a.jpg", true, "jpeg", 24}, {"a.JPEG", false, "jpeg", 24},
    {"a.bmp", false, "bmp", 24},  {"a.Bmp", true, "bmp", 24},  {"a.gif", false, "png", 24},
    {"a.gif", true, "png", 32},   {"noext", false, "png", 24}, {"a.tif", true, "png", 32},
};

class WriteFormat : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteFormat, ExtensionDecidesFormatAndTransparencyDecidesDepth) {
  const WriteCase c = GetParam();
  QImage source = Quadrants();
  // A transparent pixel with stored colour bytes, inside the white quadrant.
  if (c.transparent) source.setPixel(30, 14, qRgba(10, 20, 30, 0));
  CBitmapHolder holder(source);
  QTemporaryDir dir;
  const QString path = dir.filePath(QString::fromUtf8(c.fileName));
  ASSERT_TRUE(WriteImageFile(holder, path));

  const QByteArray written = ReadFile(path);
  const PngInfo info = Inspect(written);
  EXPECT_EQ(info.format, c.format);
  EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);

  const QImage back = DecodeImageBytes(written, false);
  ASSERT_EQ(back.size(), source.size());
  ExpectCorners(back, {R, G, B, W}, info.format == "jpeg" ? 40 : 0);
  if (info.format != "jpeg") {
    // Alpha is kept in a 32-bit PNG and dropped without blending elsewhere.
    const QRgb px = back.pixel(30, 14);
    EXPECT_EQ(px, c.transparent && c.bitsPerPixel == 32 ? qRgba(10, 20, 30, 0)
                                                        : (c.transparent ? qRgb(10, 20, 30) : W));
  }
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteFormat, ::testing::ValuesIn(kWriteCases));

TEST(ImageWrite, FailedWriteLeavesTheExistingFileIntact) {
  QTemporaryDir dir;
  const QString path = dir.filePath("keep.jpg");
  const QByteArray old = "the user's old file";
  ASSERT_TRUE(WriteFile(path, old));
  // JPEG cannot hold more than 65535 pixels a side: the encoder fails after the file opened.
  QImage wide(70000, 1, QImage::Format_ARGB32);
  wide.fill(Qt::gray);
  CBitmapHolder holder(wide);
  ASSERT_FALSE(holder.IsEmpty());
  EXPECT_FALSE(WriteImageFile(holder, path));
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

  EXPECT_FALSE(WriteImageFile(CBitmapHolder(Quadrants()), dir.filePath("missing-folder/x.png")));
  EXPECT_FALSE(WriteImageFile(CBitmapHolder(), dir.filePath("empty.png")));
  EXPECT_FALSE(QFile::exists(dir.filePath("empty.png")));
}

TEST(ImageWrite, TransparencyTestFindsAnyPixelBelowOpaque) {
  // Sizes around the 32-pixel block, the odd pixel in every position of the last block.
  for (int w : {1, 31, 32, 33, 64, 100}) {
    QImage image(w, 3, QImage::Format_ARGB32);
    image.fill(qRgba(1, 2, 3, 255));
    EXPECT_FALSE(HasTransparentPixel(image)) << w;
    for (int x = 0; x < w; ++x) {
      for (int alpha : {0, 254}) {
        image.setPixel(x, 2, qRgba(1, 2, 3, alpha));
        EXPECT_TRUE(HasTransparentPixel(image)) << w << " " << x;
      }
      image.setPixel(x, 2, qRgba(1, 2, 3, 255));
    }
  }
  // A sub-image view with padding between rows, and formats with and without alpha.
  QImage big(40, 4, QImage::Format_ARGB32);
  big.fill(0xFFFFFFFF);
  big.setPixel(39, 3, qRgba(0, 0, 0, 10));
  const QImage view(big.constBits(), 39, 4, big.bytesPerLine(), QImage::Format_ARGB32);
  EXPECT_FALSE(HasTransparentPixel(view));
  EXPECT_TRUE(HasTransparentPixel(big));
  EXPECT_TRUE(HasTransparentPixel(big.convertToFormat(QImage::Format_RGBA8888)));
  EXPECT_FALSE(HasTransparentPixel(big.convertToFormat(QImage::Format_RGB32)));
  EXPECT_FALSE(HasTransparentPixel(QImage()));
}

TEST(ImageWrite, EncoderLookupIsExact) {
  const int png = FindEncoderClsid("image/png");
  const int jpeg = FindEncoderClsid("image/jpeg");
  const int bmp = FindEncoderClsid("image/bmp");
  EXPECT_GE(png, 0);
  EXPECT_GE(jpeg, 0);
  EXPECT_GE(bmp, 0);
  EXPECT_NE(png, jpeg);
  EXPECT_EQ(FindEncoderClsid("image/PNG"), -1);
  EXPECT_EQ(FindEncoderClsid("image/png "), -1);
  EXPECT_EQ(FindEncoderClsid("image/x-nothing"), -1);
  EXPECT_EQ(FindEncoderClsid(""), -1);
}

// --- The extension list and the Open filter.

TEST(ImageExtensions, NameTestTakesThePartAfterTheLastDot) {
  struct Case {
    const char* name;
    bool image;
  } cases[] = {
      {"photo.png", true},   {"PHOTO.JPG", true},   {"a.JpEg", true},         {"x.gif", true},
      {"x.bmp", true},       {"x.tif", true},       {"x.TIFF", true},         {"x.exif", true},
      {".png", true},        {"dir.d/x.png", true}, {"photo.png.txt", false}, {"png", false},
      {"photo.", false},     {"photo", false},      {"photo.pngx", false},    {"photo.webp", false},
      {"photo.jpg ", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasImageExtension(QString::fromUtf8(c.name)), c.image) << c.name;
}

TEST(ImageExtensions, OpenFilterListsThePatternsInOrder) {
  EXPECT_EQ(BuildOpenFilter(),
            QStringLiteral("画像ファイル(*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.tif;*.tiff;*.exif)|"
                           "*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.tif;*.tiff;*.exif|すべてのファイル(*.*)|*||"));
}

}  // namespace
