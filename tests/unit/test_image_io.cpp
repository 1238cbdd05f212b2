#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTransform>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "FileSizeLimit.h"
#include "ProcessCost.h"
#include "TestImages.h"
#include "document/CBitmapHolder.h"
#include "platform/DibBlock.h"
#include "platform/ImageBuffer.h"
#include "platform/ImageExtensions.h"
#include "platform/ImageIO.h"
#include "platform/ImageSizeBound.h"
#include "platform/IoFailure.h"
#include "platform/NativePath.h"
#include "platform/Orientation.h"
#include "platform/TurboJpeg.h"

using namespace TestImages;
using ProcessCost::BytesReadSoFar;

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
    IoFailure failure;
  } cases[] = {
      {"empty", QByteArray(), IoFailure::NotAnImage},
      {"random", random, IoFailure::NotAnImage},
      {"randomAfterJpegMagic", QByteArray("\xFF\xD8\xFF", 3) + random, IoFailure::NotAnImage},
      {"randomAfterPngMagic", QByteArray("\x89PNG\r\n\x1A\n", 8) + random, IoFailure::NotAnImage},
      {"jpegTruncatedHalf", jpeg.left(jpeg.size() / 2), IoFailure::NotAnImage},
      {"jpegTruncatedHeader", jpeg.left(40), IoFailure::NotAnImage},
      {"pngTruncated", png.left(png.size() / 2), IoFailure::NotAnImage},
      {"png100000Square", PngHeaderOnly(100000, 100000), IoFailure::TooLarge},
      {"gifHuge", gifHuge, IoFailure::TooLarge},
      {"bmpHuge", bmpHuge, IoFailure::TooLarge},
      {"jpegHuge", jpegHuge, IoFailure::TooLarge},
      {"text", QByteArray("This is not a picture.\n"), IoFailure::NotAnImage},
  };
  for (const auto& c : cases) {
    IoFailure failure = IoFailure::None;
    EXPECT_TRUE(DecodeImageBytes(c.bytes, true, &failure).isNull()) << c.name;
    EXPECT_EQ(failure, c.failure) << c.name;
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
      EXPECT_TRUE(FitsImageSizeBound(image.width(), image.height(), 4));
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

// --- Damaged and hostile JPEGs.

// Damaged or odd files of one format: refused with `failure`, or decoded as `clean` is.
struct DecodeCase {
  const char* name;
  QByteArray bytes;
  IoFailure failure;
  QByteArray clean;  // when it decodes: a file that must give exactly the same pixels
};

// Refused when the case says so, else decoded to exactly the clean file's pixels.
void ExpectDecodedAsTheCaseSays(const DecodeCase& c) {
  ASSERT_FALSE(c.bytes.isEmpty());
  IoFailure failure = IoFailure::WriteFailed;  // never a decoder's answer
  const QImage image = DecodeImageBytes(c.bytes, false, &failure);
  EXPECT_EQ(failure, c.failure);
  if (c.failure != IoFailure::None) {
    EXPECT_TRUE(image.isNull());
    return;
  }
  const QImage expected = DecodeImageBytes(c.clean, false);
  ASSERT_FALSE(expected.isNull());
  EXPECT_EQ(image, expected);
}

// Half way into the image data, after the headers.
QByteArray CutInScan(const QByteArray& jpeg) {
  const qsizetype sos = FindMarker(jpeg, 0xDA);
  return sos < 0 ? QByteArray() : jpeg.left(sos + (jpeg.size() - sos) / 2);
}

// Up to the start of the last scan: every scan before it is whole.
QByteArray CutBeforeLastScan(const QByteArray& jpeg) {
  const qsizetype sos = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
  return sos < 0 ? QByteArray() : jpeg.left(sos);
}

// A quarter of the way into the first scan's data (the only one of a sequential file).
QByteArray CutEarlyInFirstScan(const QByteArray& jpeg) {
  const qsizetype sos = FindMarker(jpeg, 0xDA);
  if (sos < 0) return {};
  qsizetype next = jpeg.indexOf(QByteArray("\xFF\xDA", 2), sos + 2);
  if (next < 0) next = jpeg.size() - 2;
  return jpeg.left(sos + (next - sos) / 4);
}

// `image` with its bottom `rows` rows one flat colour.
QImage WithFlatBottom(QImage image, int rows) {
  image = image.convertToFormat(QImage::Format_RGB32);
  for (int y = image.height() - rows; y < image.height(); ++y)
    std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), image.width(), qRgb(40, 90, 160));
  return image;
}

std::vector<DecodeCase> JpegCases() {
  const QByteArray baseline = Jpeg(Photo(64, 48));
  const QByteArray progressive = Jpeg(Photo(64, 48), true);
  const QByteArray grey = Jpeg(Photo(64, 48).convertToFormat(QImage::Format_Grayscale8));
  const QByteArray small = Jpeg(Quadrants());
  const QByteArray end("\xFF\xD9", 2);
  const QByteArray hugeProgressive = WithFrameSize(Jpeg(Quadrants(), true), 23000, 23000);
  // libjpeg skips bytes that are no marker where a marker should be, and says so.
  QByteArray strayInHeader = baseline;
  strayInHeader.insert(FindMarker(baseline, 0xC0), '\x42');
  // libjpeg's own writer, the same coefficients coded either way: 16 rows of blocks.
  const QImage tall = Photo(128, 256);
  const QByteArray huffman = LibJpeg(tall, false);
  const QByteArray arithmetic = LibJpeg(tall, true);
  const QByteArray progressiveArithmetic = LibJpeg(tall, true, true);
  const QByteArray restartArithmetic = LibJpeg(tall, true, false, 1);
  // The arithmetic writer drops the zero bytes a flat bottom codes to: its data ends rows early.
  const QImage flatBottom = WithFlatBottom(tall, 96);
  QByteArray strayAfterScan = baseline;
  strayAfterScan.insert(baseline.size() - 2, QByteArray("\x01\x02\x03", 3));
  return {
      // Data that runs out: refused, even when an end marker follows the cut.
      {"cutInScanThenEndMarker", CutInScan(baseline) + end, IoFailure::NotAnImage, {}},
      {"cutInScan", CutInScan(baseline), IoFailure::NotAnImage, {}},
      {"progressiveCutInScanThenEndMarker", CutInScan(progressive) + end, IoFailure::NotAnImage, {}},
      {"progressiveCutInScan", CutInScan(progressive), IoFailure::NotAnImage, {}},
      // Cut in the last row of blocks, or between two whole progressive scans.
      {"cutInLastBlocks", baseline.chopped(12), IoFailure::NotAnImage, {}},
      {"progressiveCutBeforeLastScan", CutBeforeLastScan(progressive), IoFailure::NotAnImage, {}},
      // Arithmetic coding makes up zeros where the data ends, without a warning.
      {"arithmeticCutInScanThenEndMarker", CutEarlyInFirstScan(arithmetic) + end, IoFailure::NotAnImage, {}},
      {"arithmeticCutInScan", CutInScan(arithmetic), IoFailure::NotAnImage, {}},
      {"progressiveArithmeticCutInScanThenEndMarker",
       CutEarlyInFirstScan(progressiveArithmetic) + end,
       IoFailure::NotAnImage,
       {}},
      {"progressiveArithmeticCutInScan",
       CutEarlyInFirstScan(progressiveArithmetic),
       IoFailure::NotAnImage,
       {}},
      // A restart marker ends every row of blocks; the end marker after the cut is no restart.
      {"arithmeticWithRestartsCutInScanThenEndMarker",
       CutEarlyInFirstScan(restartArithmetic) + end,
       IoFailure::NotAnImage,
       {}},
      // Only the end marker is missing: every pixel is there.
      {"missingEndMarker", baseline.chopped(2), IoFailure::None, baseline},
      {"progressiveMissingEndMarker", progressive.chopped(2), IoFailure::None, progressive},
      {"greyMissingEndMarker", grey.chopped(2), IoFailure::None, grey},
      {"arithmeticMissingEndMarker", arithmetic.chopped(2), IoFailure::None, huffman},
      {"progressiveArithmeticMissingEndMarker", progressiveArithmetic.chopped(2), IoFailure::None, huffman},
      // Whole arithmetic-coded files give the pixels of the same coefficients Huffman-coded.
      {"arithmetic", arithmetic, IoFailure::None, huffman},
      {"progressiveArithmetic", progressiveArithmetic, IoFailure::None, huffman},
      {"arithmeticWithRestarts", restartArithmetic, IoFailure::None, huffman},
      {"arithmeticFlatBottomThreeEighths", LibJpeg(flatBottom, true), IoFailure::None,
       LibJpeg(flatBottom, false)},
      // About 1 KB whose frame claims 23000 x 23000: the data runs out in the first row of blocks.
      {"hugeFrameInAFewBytes", WithFrameSize(small, 23000, 23000), IoFailure::NotAnImage, {}},
      {"hugeProgressiveFrameInAFewBytes", hugeProgressive, IoFailure::NotAnImage, {}},
      {"hugeArithmeticFrameInAFewBytes",
       WithFrameSize(LibJpeg(Quadrants(), true), 23000, 23000),
       IoFailure::NotAnImage,
       {}},
      {"hugeProgressiveArithmeticFrameInAFewBytes",
       WithFrameSize(LibJpeg(Quadrants(), true, true), 23000, 23000),
       IoFailure::NotAnImage,
       {}},
      // Frames no working image can hold (the second beyond libjpeg's own limit too).
      {"frameBeyondTheWorkingBound", WithFrameSize(small, 60000, 60000), IoFailure::TooLarge, {}},
      {"frameBeyondTheDecoder", WithFrameSize(small, 65535, 65535), IoFailure::TooLarge, {}},
      // Damage the decoder recovers from in full: read as the clean file.
      {"strayByteBetweenHeaderSegments", strayInHeader, IoFailure::None, baseline},
      {"strayBytesAfterTheScan", strayAfterScan, IoFailure::None, baseline},
  };
}

class ImageDecodeJpeg : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ImageDecodeJpeg, RefusedWhenDataRunsOutReadWhenTheDecoderRecovers) {
  ExpectDecodedAsTheCaseSays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageDecodeJpeg, ::testing::ValuesIn(JpegCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The decoder must give what TurboJPEG's own decoder gives with its default settings (accurate
// DCT, smooth upsampling), bit for bit: grey, 4:2:0 as we write, 4:4:4 and progressive as Qt
// writes, on a size with partial blocks at both edges.
TEST(ImageDecodeJpegPixels, MatchTurboJpegExactly) {
  const QImage photo = Photo(61, 37);
  QByteArray ours;
  {
    QBuffer buffer(&ours);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(TurboJpeg::Encode(photo, buffer));
  }
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"ours420", ours},
      {"qt", Jpeg(photo)},
      {"progressive", Jpeg(photo, true)},
      {"grey", Jpeg(photo.convertToFormat(QImage::Format_Grayscale8))},
      {"arithmetic", LibJpeg(photo, true)},
      {"progressiveArithmetic", LibJpeg(photo, true, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    tjhandle h = handle.get();
    ASSERT_TRUE(h);
    const auto* data = reinterpret_cast<const uchar*>(c.bytes.constData());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    ASSERT_EQ(tjDecompressHeader3(h, data, c.bytes.size(), &width, &height, &subsamp, &colorspace), 0);
    QImage reference(width, height, QImage::Format_ARGB32);
    const int pixelFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRA : TJPF_ARGB;
    ASSERT_EQ(tjDecompress2(h, data, c.bytes.size(), reference.bits(), width, int(reference.bytesPerLine()),
                            height, pixelFormat, 0),
              0);
    const QImage image = DecodeImageBytes(c.bytes, false);
    ASSERT_EQ(image.size(), photo.size());
    EXPECT_EQ(image, reference);
  }
}

// --- Damaged and hostile PNGs: a chunk must lie within the file before any decoder sees it.

// A chunk's length and type as they start it, claiming `length` bytes whatever follows.
QByteArray ChunkHeader(quint32 length, const char* type) {
  return PngClaimingChunk(type, length).sliced(8 + 25, 8);
}

std::vector<DecodeCase> PngCases() {
  const QByteArray png = Encode(Photo(64, 48), "png");
  constexpr qsizetype kAfterHeader = 8 + 25;  // the signature and IHDR
  const qsizetype end = png.size() - 12;      // where IEND starts
  const QByteArray header = png.left(kAfterHeader);
  const QByteArray text = PngChunk("tEXt", QByteArray("Comment\0hello", 13));
  auto withChunk = [&](const QByteArray& chunk) { return header + chunk + png.mid(kAfterHeader); };
  constexpr IoFailure kNone = IoFailure::None, kBad = IoFailure::NotAnImage;
  return {
      // 52 bytes: an 8 x 8 picture whose next chunk claims 2 GiB; libpng would allocate them for
      // the text chunks before seeing that they are not there.
      {"textClaiming2GiB", PngClaimingChunk("tEXt", 0x7FFFFFFF), kBad, {}},
      {"compressedTextClaiming2GiB", PngClaimingChunk("zTXt", 0x7FFFFFFF), kBad, {}},
      {"internationalTextClaiming2GiB", PngClaimingChunk("iTXt", 0x7FFFFFFF), kBad, {}},
      {"imageDataClaiming2GiB", PngClaimingChunk("IDAT", 0x7FFFFFFF), kBad, {}},
      // The same in front of a whole picture: the claim runs past the file's end.
      {"chunkRunningPastTheEnd", withChunk(ChunkHeader(0x7FFFFFFF, "tEXt")), kBad, {}},
      // Longer than a PNG chunk may ever be.
      {"lengthBeyondTheFormat", withChunk(ChunkHeader(0xFFFFFFF0, "tEXt")), kBad, {}},
      // Cut short: in the image data, in a chunk's header, and with no end chunk at all.
      {"cutInImageData", png.left(end - 40), kBad, {}},
      {"cutInTheEndChunksHeader", png.left(end + 5), kBad, {}},
      {"noEndChunk", png.left(end), kBad, {}},
      // What follows the end chunk is not the picture's: read as the clean file.
      {"bytesAfterTheEnd", png + QByteArray("\x00\x00\x7F\xFF\xFF\xFFtEXt", 10), kNone, png},
      {"endChunkWithoutItsCrc", png.chopped(3), kNone, png},
      {"wellFormedChunkAfterHeader", withChunk(text), kNone, png},
  };
}

class ImageDecodePng : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ImageDecodePng, RefusedWhenAChunkRunsPastTheEndReadUpToTheEndChunk) {
  ExpectDecodedAsTheCaseSays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageDecodePng, ::testing::ValuesIn(PngCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- BMP files: the rows a header claims must be there before Qt's reader allocates them.

struct BmpCase {
  const char* name;
  QByteArray bytes;
  IoFailure failure;
  QSize size;       // when it decodes
  QRgb bottomLeft;  // its first pixel in the file; 0 when undefined (left blank)
};

std::vector<BmpCase> BmpCases() {
  const QByteArray bgr = QByteArray("\x0A\x14\x1E", 3);  // blue 10, green 20, red 30
  const QRgb colour = qRgb(30, 20, 10);
  QByteArray palette256(256 * 4, '\0'), palette16(16 * 4, '\0');
  palette256.replace(4, 4, QByteArray("\x0A\x14\x1E\0", 4));
  palette16.replace(4, 4, QByteArray("\x0A\x14\x1E\0", 4));
  // Run-length codes: a run of 4 of colour 1, end of line, again, end of bitmap.
  const QByteArray runs8("\x04\x01\x00\x00\x04\x01\x00\x01", 8);
  const QByteArray runs4("\x04\x11\x00\x00\x04\x11\x00\x01", 8);
  // A 124-byte header carries its bit-field masks inside: the bits follow it directly.
  QByteArray v5 = BmpInfoHeader(2, 1, 32, 3, 124);
  v5.replace(40, 12, QByteArray("\0\0\xFF\0\0\xFF\0\0\xFF\0\0\0", 12));
  const QByteArray twoRows = (bgr + bgr + QByteArray(2, '\0')).repeated(2);  // 2 pixels, padded
  const QByteArray endOfBitmap("\0\x01", 2);
  const QByteArray early = BmpFile(BmpInfoHeader(4000, 4000, 8, 1), palette256, endOfBitmap);
  const QByteArray earlyHuge = BmpFile(BmpInfoHeader(16000, 16000, 8, 1), palette256, endOfBitmap);
  const QByteArray fields = BmpFile(v5, {}, QByteArray("\x0A\x14\x1E\0\x0A\x14\x1E\0", 8));
  constexpr IoFailure kNone = IoFailure::None, kBad = IoFailure::NotAnImage;
  return {
      {"exactRows", BmpFile(BmpInfoHeader(2, 2, 24), {}, twoRows), kNone, {2, 2}, colour},
      {"oneRowShort", BmpFile(BmpInfoHeader(2, 3, 24), {}, twoRows), kBad, {}, 0},
      {"topDownOneRowShort", BmpFile(BmpInfoHeader(2, -3, 24), {}, twoRows), kBad, {}, 0},
      {"os2Header", BmpFile(BmpCoreHeader(2, 2, 24), {}, twoRows), kNone, {2, 2}, colour},
      {"os2HeaderOneRowShort", BmpFile(BmpCoreHeader(2, 3, 24), {}, twoRows), kBad, {}, 0},
      {"bitFieldsIn124ByteHeader", fields, kNone, {2, 1}, colour},
      {"runLength8", BmpFile(BmpInfoHeader(4, 2, 8, 1), palette256, runs8), kNone, {4, 2}, colour},
      {"runLength4", BmpFile(BmpInfoHeader(4, 2, 4, 2), palette16, runs4), kNone, {4, 2}, colour},
      // An early end leaves the rest blank: allowed up to a size that costs little.
      {"runLength8EndingEarly", early, kNone, {4000, 4000}, 0},
      {"runLength8EndingEarlyHuge", earlyHuge, kBad, {}, 0},
  };
}

class ImageDecodeBmp : public ::testing::TestWithParam<BmpCase> {};

TEST_P(ImageDecodeBmp, RowsMustBeThereAndWellFormedVariantsDecode) {
  const BmpCase& c = GetParam();
  IoFailure failure = IoFailure::WriteFailed;
  const QImage image = DecodeImageBytes(c.bytes, false, &failure);
  EXPECT_EQ(failure, c.failure);
  if (c.failure != IoFailure::None) {
    EXPECT_TRUE(image.isNull());
    return;
  }
  ASSERT_EQ(image.size(), c.size);
  if (c.bottomLeft) {
    EXPECT_EQ(image.pixel(0, image.height() - 1), c.bottomLeft);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageDecodeBmp, ::testing::ValuesIn(BmpCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- 16-bit BMP: each channel widened by repeating its high bits, so that white stays white.

struct Bmp16Case {
  friend void PrintTo(const Bmp16Case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  quint32 compression;  // 0 (5-5-5) or 3 (bit fields)
  QByteArray masks;     // after a 40-byte header, or inside a 124-byte one when `v5`
  bool v5;
  quint16 pixel;
  QRgb expected;
};

QByteArray Masks(quint32 r, quint32 g, quint32 b) {
  QByteArray bytes;
  for (quint32 m : {r, g, b})
    for (int i = 0; i < 4; ++i) bytes.append(char((m >> (8 * i)) & 0xFF));
  return bytes;
}

std::vector<Bmp16Case> Bmp16Cases() {
  const QByteArray m565 = Masks(0xF800, 0x07E0, 0x001F), m555 = Masks(0x7C00, 0x03E0, 0x001F);
  return {
      {"rgb555White", 0, {}, false, 0x7FFF, qRgb(255, 255, 255)},
      {"rgb555Levels", 0, {}, false, quint16(16 << 10 | 1 << 5 | 30), qRgb(132, 8, 247)},
      {"bitFields565White", 3, m565, false, 0xFFFF, qRgb(255, 255, 255)},
      {"bitFields565Levels", 3, m565, false, quint16(16 << 11 | 33 << 5 | 1), qRgb(132, 134, 8)},
      {"bitFields555White", 3, m555, false, 0x7FFF, qRgb(255, 255, 255)},
      {"bitFields565In124ByteHeader", 3, m565, true, 0xFFFF, qRgb(255, 255, 255)},
      {"bitFields444", 3, Masks(0x0F00, 0x00F0, 0x000F), false, 0x0F80, qRgb(255, 136, 0)},
  };
}

// The file of a 2 x 2 image, every pixel `pixel`; `topDown` stores the rows from the top.
QByteArray Bmp16File(const Bmp16Case& c, bool topDown) {
  QByteArray header = BmpInfoHeader(2, topDown ? -2 : 2, 16, c.compression, c.v5 ? 124 : 40);
  QByteArray table = c.masks;
  if (c.v5) {
    header.replace(40, 12, c.masks);
    table.clear();
  }
  const QByteArray pixel(reinterpret_cast<const char*>(&c.pixel), 2);  // little-endian machines
  return BmpFile(header, table, (pixel + pixel).repeated(2));
}

class ImageDecodeBmp16 : public ::testing::TestWithParam<Bmp16Case> {};

TEST_P(ImageDecodeBmp16, ChannelsWidenedByRepeatingTheirHighBits) {
  if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) GTEST_SKIP() << "the test writes pixels in memory order";
  const Bmp16Case& c = GetParam();
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "topDown" : "bottomUp");
    const QByteArray file = Bmp16File(c, topDown);
    const QImage image = DecodeImageBytes(file, false);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    for (const QPoint p : {QPoint(0, 0), QPoint(1, 1)}) EXPECT_EQ(image.pixel(p), c.expected);
    // The clipboard's DIB, made a file for the decoder, reads the same.
    if (c.v5) continue;  // a DIB's masks follow even a 124-byte header
    const std::optional<QByteArray> dib = DibBlock::ToBmpFile(QByteArrayView(file).sliced(14));
    ASSERT_TRUE(dib);
    EXPECT_EQ(DecodeImageBytes(*dib, false).pixel(0, 0), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageDecodeBmp16, ::testing::ValuesIn(Bmp16Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Reading files: why one cannot be read.

struct ReadCase {
  const char* name;
  IoFailure failure;
  // Makes what the case opens inside `dir` and gives its path; empty when this system cannot.
  std::function<QString(const QDir& dir)> make;
};

// Writes `bytes` to `name` in `dir` and gives its path, empty when that failed.
QString Made(const QDir& dir, const char* name, const QByteArray& bytes) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  return WriteFile(path, bytes) ? path : QString();
}

// A symbolic link `name` in `dir` to `target` there, empty when none could be made.
QString Link(const QDir& dir, const char* target, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  return QFile::link(dir.filePath(QString::fromLatin1(target)), path) ? path : QString();
}

std::vector<ReadCase> ReadCases() {
  const QByteArray png = Encode(Quadrants(), "png");
  return {
      {"png", IoFailure::None, [png](const QDir& d) { return Made(d, "a.png", png); }},
      {"linkToPng", IoFailure::None,
       [png](const QDir& d) { return Made(d, "a.png", png).isEmpty() ? QString() : Link(d, "a.png", "l"); }},
      {"missing", IoFailure::NotFound, [](const QDir& d) { return d.filePath("missing.png"); }},
      {"emptyName", IoFailure::NotFound, [](const QDir&) { return QString(); }},
      {"throughAFile", IoFailure::NotFound,
       [png](const QDir& d) {
         return Made(d, "a.png", png).isEmpty() ? QString() : d.filePath("a.png/b.png");
       }},
      {"danglingLink", IoFailure::DanglingLink, [](const QDir& d) { return Link(d, "gone.png", "l"); }},
      {"folder", IoFailure::IsFolder,
       [](const QDir& d) { return d.mkdir("f") ? d.filePath("f") : QString(); }},
      {"linkToAFolder", IoFailure::IsFolder,
       [](const QDir& d) { return d.mkdir("f") ? Link(d, "f", "l") : QString(); }},
#ifdef Q_OS_UNIX
      // Opening a pipe with no writer would block for ever.
      {"pipe", IoFailure::NotRegularFile,
       [](const QDir& d) {
         const QString path = d.filePath("p");
         return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
       }},
#endif
      {"unreadable", IoFailure::PermissionDenied,
       [png](const QDir& d) {
         const QString path = Made(d, "locked.png", png);
         if (path.isEmpty() || !QFile::setPermissions(path, QFileDevice::Permissions())) return QString();
         QFile probe(path);
         return probe.open(QIODevice::ReadOnly) ? QString() : path;  // not when we may read anything
       }},
      {"empty", IoFailure::NotAnImage, [](const QDir& d) { return Made(d, "e.png", {}); }},
      {"text", IoFailure::NotAnImage, [](const QDir& d) { return Made(d, "t.png", "not a picture\n"); }},
  };
}

class ImageDecodeFile : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ImageDecodeFile, SaysWhyAFileCannotBeRead) {
  const ReadCase& c = GetParam();
#ifdef Q_OS_WIN
  if (QByteArray(c.name).contains("ink")) GTEST_SKIP() << "QFile::link makes a shell shortcut on Windows, not a link";
#endif
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = c.make(QDir(dir.path()));
  if (path.isEmpty() && QByteArray(c.name) != "emptyName") GTEST_SKIP() << "cannot be made here";

  const FileBytes file = ReadWholeFile(path);
  EXPECT_EQ(file.failure, c.failure);
  EXPECT_EQ(file.Ok(), c.failure == IoFailure::None);
  if (file.Ok()) {
    EXPECT_EQ(file.bytes, ReadFile(path));
  }
  IoFailure failure = IoFailure::WriteFailed;
  const QImage image = DecodeImageFile(path, true, &failure);
  EXPECT_EQ(failure, c.failure);
  EXPECT_EQ(image.isNull(), c.failure != IoFailure::None);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageDecodeFile, ::testing::ValuesIn(ReadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Large files whose first bytes already decide: no format we read, a header that claims too much,
// or more bytes than any image we can hold. They are refused after their first bytes; the rest
// (sparse here, so it costs no disk) is never read.
TEST(ImageDecodeFileHead, RefusesOnTheFirstBytesWithoutReadingTheRest) {
  constexpr qint64 kGiB = qint64(1) << 30;
  const struct {
    const char* name;
    QByteArray head;
    qint64 size;
    IoFailure failure;
  } cases[] = {
      {"text", "Not a picture.\n", kGiB, IoFailure::NotAnImage},
      {"zeros", {}, kGiB, IoFailure::NotAnImage},
      {"pngClaimingTooMuch", PngHeaderOnly(100000, 100000), kGiB, IoFailure::TooLarge},
      {"gifClaimingTooMuch", QByteArray("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00", 13), kGiB, IoFailure::TooLarge},
      {"bmpClaimingTooMuch", BmpFile(BmpInfoHeader(70000, 70000, 24), {}, {}), kGiB, IoFailure::TooLarge},
      {"jpegClaimingTooMuch", WithFrameSize(Jpeg(Quadrants()), 60000, 60000), kGiB, IoFailure::TooLarge},
      {"pngLargerThanAnyImage", Encode(Quadrants(), "png"), 5 * kGiB, IoFailure::TooLarge},
      // A PNG whose chunks run past the file, or whose next chunk is zeros, not a chunk.
      {"pngChunkPastTheFile", PngClaimingChunk("tEXt", 0x7FFFFFFF), kGiB, IoFailure::NotAnImage},
      {"pngHeaderThenZeros", Encode(Quadrants(), "png").left(33), 4294967000, IoFailure::NotAnImage},
  };
  if (BytesReadSoFar() < 0) GTEST_SKIP() << "no count of bytes read here";
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath("large");
    ASSERT_TRUE(WriteFile(path, c.head)) << c.name;
    if (!QFile(path).resize(c.size)) GTEST_SKIP() << "no sparse files here";
    const qint64 before = BytesReadSoFar();
    IoFailure failure = IoFailure::None;
    EXPECT_TRUE(DecodeImageFile(path, true, &failure).isNull()) << c.name;
    EXPECT_EQ(failure, c.failure) << c.name;
    EXPECT_LT(BytesReadSoFar() - before, qint64(1) << 20) << c.name;
  }
}

// A JPEG's frame header must come within its first megabyte: a file that starts like a JPEG and
// says nothing of a picture there is refused without reading on (gigabytes behind a signature).
// Large APP segments may come before the frame, and files whose frame follows within that
// megabyte are read, however large they are.
constexpr qint64 kFrameSearchBytes = qint64(1) << 20;

// `jpeg` with APP11 segments of `bytes` in all put in after its SOI (the segments' headers
// included, rounded up to whole segments of at most 64 KB).
QByteArray WithSegmentsBeforeTheFrame(const QByteArray& jpeg, qint64 bytes) {
  QByteArray segments;
  while (segments.size() < bytes) {
    const qsizetype payload = qsizetype(std::min<qint64>(bytes - segments.size(), 0xFFFF + 2)) - 4;
    const qsizetype length = std::max<qsizetype>(payload, 0) + 2;
    segments +=
        QByteArray("\xFF\xEB", 2) + char(length >> 8) + char(length & 0xFF) + QByteArray(length - 2, '\x5A');
  }
  return jpeg.left(2) + segments + jpeg.mid(2);
}

TEST(ImageDecodeFileHead, JpegWithoutAFrameNearItsStartIsRefusedUnread) {
  constexpr qint64 kGiB = qint64(1) << 30;
  const QByteArray jpeg = Jpeg(Quadrants());
  const struct {
    const char* name;
    QByteArray head;
    qint64 size;
  } cases[] = {
      // The start of an APP0 segment, and nothing but zeros for 4 GB.
      {"startThenZeros", QByteArray("\xFF\xD8\xFF\xE0", 4), 4294967000},
      // A whole JFIF header, then zeros, which libjpeg skips as stray bytes before a marker.
      {"jfifHeaderThenZeros", jpeg.left(20), kGiB},
      // Well-formed segments past the first megabyte, still no frame.
      {"segmentsPastTheSearch",
       WithSegmentsBeforeTheFrame(QByteArray("\xFF\xD8", 2), kFrameSearchBytes + 200000), kGiB},
  };
  if (BytesReadSoFar() < 0) GTEST_SKIP() << "no count of bytes read here";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath("large.jpg");
    ASSERT_TRUE(WriteFile(path, c.head));
    if (!QFile(path).resize(c.size)) GTEST_SKIP() << "no sparse files here";
    const qint64 before = BytesReadSoFar();
    const FileBytes file = ReadWholeFile(path);
    EXPECT_EQ(file.failure, IoFailure::NotAnImage);
    EXPECT_TRUE(file.bytes.isEmpty());
    EXPECT_LE(BytesReadSoFar() - before, 4 * kFrameSearchBytes);
  }
}

TEST(ImageDecodeFileHead, JpegWhoseFrameFollowsLargeSegmentsIsRead) {
  const QByteArray jpeg = Jpeg(Photo(64, 48));
  const QImage expected = DecodeImageBytes(jpeg, false);
  ASSERT_FALSE(expected.isNull());
  const struct {
    const char* name;
    qint64 segments;  // bytes of APP segments before the frame
    qint64 after;     // zero bytes after the end marker
    IoFailure failure;
  } cases[] = {
      {"frameInTheHead", 100000, 0, IoFailure::None},
      // Beyond the 256 KB read first, in files smaller and larger than the search.
      {"frameAfter600KB", 600000, 0, IoFailure::None},
      {"frameAfter600KBInA3MBFile", 600000, 3000000, IoFailure::None},
      {"frameJustInsideTheSearch", kFrameSearchBytes - 4096, 0, IoFailure::None},
      // Past the first megabyte only while the segments follow each other unbroken (a phone's
      // depth map and unblurred picture in XMP segments, say).
      {"frameAfter5MBOfSegments", 5 * kFrameSearchBytes, 0, IoFailure::None},
      {"frameAfter5MBOfSegmentsInALargerFile", 5 * kFrameSearchBytes, 3000000, IoFailure::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    ASSERT_TRUE(WriteFile(path, WithSegmentsBeforeTheFrame(jpeg, c.segments) + QByteArray(c.after, '\0')));
    IoFailure failure = IoFailure::WriteFailed;
    const QImage image = DecodeImageFile(path, false, &failure);
    EXPECT_EQ(failure, c.failure);
    if (c.failure == IoFailure::None) {
      EXPECT_EQ(image, expected);
    }
  }
  // Stray bytes break the chain (libjpeg would skip them): no frame in the first megabyte, and
  // no further search.
  QTemporaryDir dir;
  const QString path = dir.filePath("stray.jpg");
  const QByteArray chained = WithSegmentsBeforeTheFrame(jpeg, kFrameSearchBytes + 4096);
  ASSERT_TRUE(WriteFile(path, chained.left(2) + QByteArray(16, '\0') + chained.mid(2)));
  IoFailure failure = IoFailure::WriteFailed;
  EXPECT_TRUE(DecodeImageFile(path, false, &failure).isNull());
  EXPECT_EQ(failure, IoFailure::NotAnImage);
}

// --- File names that are not UTF-8.

struct NativeNameCase {
  const char* name;
  QByteArray bytes;
  QString path;
};

QString Escaped(std::initializer_list<int> bytes) {
  QString s;
  for (int b : bytes) s.append(QChar(char16_t(0xDC00 + b)));
  return s;
}

TEST(NativePath, InvalidBytesBecomeLoneSurrogatesAndComeBack) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "names on Windows are UTF-16: there are no bytes that are not a name";
#endif
  const NativeNameCase cases[] = {
      {"ascii", "photo 1.png", QStringLiteral("photo 1.png")},
      {"utf8", "\xE5\x86\x99\xE7\x9C\x9F.jpg", QString::fromUtf8("\xE5\x86\x99\xE7\x9C\x9F.jpg")},
      {"fourByteUtf8", "\xF0\x9F\x93\xB7.jpg", QString::fromUtf8("\xF0\x9F\x93\xB7.jpg")},
      {"latin1", "caf\xE9.jpg", "caf" + Escaped({0xE9}) + ".jpg"},
      {"loneContinuation", "\x80", Escaped({0x80})},
      {"overlong", "\xC0\xAF", Escaped({0xC0, 0xAF})},
      {"encodedSurrogate", "\xED\xA0\x80", Escaped({0xED, 0xA0, 0x80})},
      {"encodedEscape", "\xED\xB2\x80", Escaped({0xED, 0xB2, 0x80})},
      {"aboveUnicode", "\xF4\x90\x80\x80", Escaped({0xF4, 0x90, 0x80, 0x80})},
      {"cutSequence", "\xE5\x86x", Escaped({0xE5, 0x86}) + "x"},
      {"byteFF", "a\xFF", "a" + Escaped({0xFF})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathFromNative(c.bytes), c.path) << c.name;
    EXPECT_EQ(PathFromNative(c.bytes.constData()), c.path) << c.name;
    EXPECT_EQ(NativeFromPath(c.path), c.bytes) << c.name;
  }
  // Lone surrogates no name can give become U+FFFD.
  EXPECT_EQ(NativeFromPath(QString(QChar(char16_t(0xD800)))), QByteArray("\xEF\xBF\xBD"));
  EXPECT_EQ(NativeFromPath(Escaped({0x41})), QByteArray("\xEF\xBF\xBD"));
}

TEST(NativePath, EveryByteStringSurvivesTheRoundTrip) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "names on Windows are UTF-16: there are no bytes that are not a name";
#endif
  for (int a = 1; a < 256; ++a)
    for (int b = 1; b < 256; ++b) {
      const QByteArray bytes{char(a), char(b)};
      ASSERT_EQ(NativeFromPath(PathFromNative(bytes)), bytes) << a << " " << b;
    }
  QRandomGenerator rng(99);
  for (int round = 0; round < 5000; ++round) {
    QByteArray bytes(1 + int(rng.bounded(12)), '\0');
    // Mostly high bytes, where UTF-8 and its damage live.
    for (auto& c : bytes) c = char(rng.bounded(4) ? 0x80 + rng.bounded(128) : 1 + rng.bounded(127));
    const QString path = PathFromNative(bytes);
    ASSERT_EQ(NativeFromPath(path), bytes) << bytes.toHex().constData();
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
      EXPECT_EQ(path, QString::fromUtf8(bytes)) << bytes.toHex().constData();
    }
  }
}

#ifdef Q_OS_UNIX
TEST(NativePath, FileWhoseNameIsNotUtf8Decodes) {
  QTemporaryDir dir;
  const QByteArray native = QFile::encodeName(dir.path()) + "/caf\xE9 \xFF.png";
  const QByteArray png = Encode(Quadrants(), "png");
  FILE* f = std::fopen(native.constData(), "wb");
  ASSERT_TRUE(f);
  ASSERT_EQ(std::fwrite(png.constData(), 1, size_t(png.size()), f), size_t(png.size()));
  std::fclose(f);

  IoFailure failure = IoFailure::WriteFailed;
  const QImage image = DecodeImageFile(PathFromNative(native), true, &failure);
  EXPECT_EQ(failure, IoFailure::None);
  EXPECT_EQ(image.size(), Quadrants().size());
  // Qt cannot name the file to remove it with the folder.
  EXPECT_EQ(::unlink(native.constData()), 0);
}
#endif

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
  ASSERT_TRUE(WriteImageFile(holder.Bitmap(), path));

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
  EXPECT_FALSE(WriteImageFile(holder.Bitmap(), path));
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

  EXPECT_FALSE(WriteImageFile(Quadrants(), dir.filePath("missing-folder/x.png")));
  EXPECT_FALSE(WriteImageFile(QImage(), dir.filePath("empty.png")));
  EXPECT_FALSE(QFile::exists(dir.filePath("empty.png")));
}

// A write that fails part way (a full disk) must never replace the user's file nor pass for
// success, whatever the format and wherever the room runs out: before the first byte, inside
// the first buffer's worth, or late in the file.
TEST(ImageWrite, FullDiskKeepsTheOldFileAndSaysSo) {
  QImage noisy(160, 120, QImage::Format_ARGB32);
  QRandomGenerator rng(7);
  for (int y = 0; y < noisy.height(); ++y)
    for (int x = 0; x < noisy.width(); ++x) noisy.setPixel(x, y, 0xFF000000u | (rng.generate() & 0xFFFFFFu));
  const CBitmapHolder holder(noisy);
  for (const char* name : {"old.png", "old.jpg", "old.bmp"}) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(WriteImageFile(holder.Bitmap(), path));
    const QByteArray full = ReadFile(path);
    const QByteArray old = "the user's old file, which must survive";
    ASSERT_TRUE(WriteFile(path, old));
    for (const qint64 room : {qint64(0), qint64(100), qint64(5000), full.size() / 2, full.size() - 1}) {
      IoFailure failure = IoFailure::None;
      {
        const FileSizeLimit limit{static_cast<unsigned long long>(room)};
        if (!limit.IsSet()) GTEST_SKIP() << "cannot limit the size of written files here";
        EXPECT_FALSE(WriteImageFile(holder.Bitmap(), path, std::nullopt, &failure))
            << name << " room " << room;
      }
      EXPECT_EQ(failure, IoFailure::DiskFull) << name << " room " << room;
      EXPECT_EQ(ReadFile(path), old) << name << " room " << room;
      EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << name << " room " << room;
    }
    // With room enough the same write goes through.
    ASSERT_TRUE(WriteImageFile(holder.Bitmap(), path));
    EXPECT_EQ(ReadFile(path), full) << name;
  }
}

TEST(ImageWrite, SymbolicLinksAreWrittenThroughOnlyToExistingFiles) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "QFile::link makes a shell shortcut on Windows, a file of its own, not a link";
#endif
  QTemporaryDir dir;
  const CBitmapHolder holder(Quadrants());
  // A link to a missing file is refused, as cp refuses it: the target is not created.
  ASSERT_TRUE(QFile::link(dir.filePath("missing.png"), dir.filePath("dangling.png")));
  IoFailure failure = IoFailure::None;
  EXPECT_FALSE(WriteImageFile(holder.Bitmap(), dir.filePath("dangling.png"), std::nullopt, &failure));
  EXPECT_EQ(failure, IoFailure::DanglingLink);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing.png")));
  EXPECT_TRUE(QFileInfo(dir.filePath("dangling.png")).isSymLink());

  // A link to an existing file replaces that file and stays a link.
  ASSERT_TRUE(WriteFile(dir.filePath("real.png"), "old"));
  ASSERT_TRUE(QFile::link(dir.filePath("real.png"), dir.filePath("link.png")));
  ASSERT_TRUE(WriteImageFile(holder.Bitmap(), dir.filePath("link.png")));
  EXPECT_TRUE(QFileInfo(dir.filePath("link.png")).isSymLink());
  EXPECT_EQ(DecodeImageFile(dir.filePath("real.png")).size(), Quadrants().size());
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
