// Files made to cost a decoder time and memory: a few bytes whose header claims a huge picture.
// Every door outside data comes through (bytes, a file, an encoded image or a bitmap pasted or
// dropped) must refuse them before decoding, not after seconds and gigabytes of blank pixels,
// nor after a decoder allocated what a chunk claims.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "ProcessCost.h"
#include "TestImages.h"
#include "document/CBitmapHolder.h"
#include "exchange/ImageReader.h"
#include "platform/ImageIO.h"
#include "platform/IoFailure.h"

using namespace TestImages;

namespace {

struct HostileCase {
  const char* name;
  QByteArray bytes;
  IoFailure failure;
};

// 98 bytes: an arithmetic-coded frame claiming 20000 x 20000 whose scan has two bytes of data
// before the end marker. The arithmetic decoder makes up the rest from zeros without a warning.
QByteArray ArithmeticJpegClaiming20000() {
  return QByteArray::fromHex("ffd8ffdb004300" + QByteArray(64, '\0').replace('\0', "01") +
                             "ffc9000b084e204e2001011100ffda000801010000003f000000ffd9");
}

// 305 bytes the decode fuzzer made: a progressive arithmetic-coded frame claiming 22617 x 23072,
// whose coefficients libjpeg holds whole before a scan could be judged cut (3.6 GB, 5 s).
QByteArray ProgressiveArithmeticJpegFromTheFuzzer() {
  return QByteArray::fromHex(
      "ffd8ffe100224578696600004949212a004949212a0008000000010012010300010000050400000800000064"
      "01014649460001012b006400640000ffdb0043007e00000000000000282828282900584d5020000000000000"
      "5b4d0a0020610004000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000027002828282e28282828282828e0d7d7d7d7f5f5f50affca00110858595a20"
      "03012200021101031108ff0000706e670000313032718769000030ffda0008010100013f100f2828007a3600"
      "0000280000002c8e00000100000001000100faffffffffffffff00000000003630c1282828ffffffffffffff"
      "ffffffffffffffffffffffffffffffffffffffd42b2d0606063f3f3f3f3f3f3f3f3f3f3f3fffe00010");
}

// `jpeg` with an EXIF segment turning it a quarter (orientation 6) right after its SOI.
QByteArray Turned(const QByteArray& jpeg) {
  const QByteArray turned = JpegWithOrientation(Quadrants(), 6);
  const qsizetype app1 = FindMarker(turned, 0xE1);
  if (app1 < 0) return {};
  const int length = 2 + (uchar(turned[app1 + 2]) << 8 | uchar(turned[app1 + 3]));
  return jpeg.left(2) + turned.mid(app1, length) + jpeg.mid(2);
}

std::vector<HostileCase> HostileCases() {
  const QByteArray palette256(256 * 4, '\x40'), palette16(16 * 4, '\x40');
  const QByteArray endOfBitmap("\0\x01", 2);
  const QByteArray bits(64, '\x40');
  return {
      // About 1 KB claiming 23000 x 23000: the data runs out in the first row of blocks.
      {"jpegHugeFrame", WithFrameSize(Jpeg(Quadrants()), 23000, 23000), IoFailure::NotAnImage},
      {"progressiveJpegHugeFrame", WithFrameSize(Jpeg(Quadrants(), true), 23000, 23000),
       IoFailure::NotAnImage},
      {"arithmeticJpegHugeFrame", ArithmeticJpegClaiming20000(), IoFailure::NotAnImage},
      // Turning it would cost a second picture as large.
      {"arithmeticJpegHugeFrameTurned", Turned(ArithmeticJpegClaiming20000()), IoFailure::NotAnImage},
      {"progressiveArithmeticJpegHugeFrame", WithFrameSize(LibJpeg(Quadrants(), true, true), 23000, 23000),
       IoFailure::NotAnImage},
      {"progressiveArithmeticJpegFromTheFuzzer", ProgressiveArithmeticJpegFromTheFuzzer(),
       IoFailure::NotAnImage},
      // 118 bytes claiming 16000 x 16000: the rows run past the end.
      {"bmpRowsPastTheEnd", BmpFile(BmpInfoHeader(16000, 16000, 24), {}, bits), IoFailure::NotAnImage},
      {"bmpTopDownRowsPastTheEnd", BmpFile(BmpInfoHeader(16000, -16000, 24), {}, bits),
       IoFailure::NotAnImage},
      {"bmpOs2RowsPastTheEnd", BmpFile(BmpCoreHeader(16000, 16000, 24), {}, bits), IoFailure::NotAnImage},
      // Run-length data that ends the bitmap at once.
      {"bmpRunLength8Huge", BmpFile(BmpInfoHeader(16000, 16000, 8, 1), palette256, endOfBitmap),
       IoFailure::NotAnImage},
      {"bmpRunLength4Huge", BmpFile(BmpInfoHeader(16000, 16000, 4, 2), palette16, endOfBitmap),
       IoFailure::NotAnImage},
      {"bmpTooLarge", BmpFile(BmpInfoHeader(70000, 70000, 24), {}, bits), IoFailure::TooLarge},
      {"pngTooLarge", PngHeaderOnly(100000, 100000), IoFailure::TooLarge},
      {"gifTooLarge", QByteArray("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00;", 14), IoFailure::TooLarge},
      // 52 bytes: an 8 x 8 PNG whose next chunk, a text, claims 2 GiB that are not there.
      {"pngChunkClaiming2GiB", PngClaimingChunk("tEXt", 0x7FFFFFFF), IoFailure::NotAnImage},
      // 38 bytes: a screen that claims nothing and a first frame of 30000 x 4600 at (18000, 70),
      // which Qt's reader would allocate as a 48000 x 4670 picture.
      {"gifFrameFarBeyondItsData",
       QByteArray::fromHex("474946383761"
                           "00000000800000"
                           "000000ffffff"
                           "2c504646003075f81100"
                           "020584 8fa9cb0a003b"),
       IoFailure::NotAnImage},
      {"gifFrameTooLarge",
       QByteArray::fromHex("474946383761"
                           "00000000000000"
                           "2cffffffffffffffff00"
                           "020244 01003b"),
       IoFailure::TooLarge},
  };
}

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

// Far less than any of these would cost when decoded as they claim.
constexpr qint64 kMostMemory = qint64(400) << 20;

TEST_P(HostileFile, IsRefusedThroughEveryDoor) {
  const HostileCase& c = GetParam();
  ASSERT_FALSE(c.bytes.isEmpty());
  const ProcessCost::PeakGrowth peak;
  IoFailure failure = IoFailure::None;
  EXPECT_TRUE(DecodeImageBytes(c.bytes, true, &failure).isNull());
  EXPECT_EQ(failure, c.failure);

  QTemporaryDir dir;
  const QString path = dir.filePath("hostile");
  ASSERT_TRUE(WriteFile(path, c.bytes));
  failure = IoFailure::None;
  EXPECT_TRUE(DecodeImageFile(path, true, &failure).isNull());
  EXPECT_EQ(failure, c.failure);

  // Pasted or dropped as an encoded image.
  EXPECT_FALSE(ImageReader::ReadEncodedMemory(c.bytes, std::make_shared<CBitmapHolder>()));
  // Bitmaps also as a bitmap offer: the whole file, and the DIB alone.
  if (SniffImageFormat(c.bytes) == "bmp") {
    for (const QByteArray& offered : {c.bytes, c.bytes.mid(14)}) {
      QMimeData data;
      data.setData(QStringLiteral("image/bmp"), offered);
      EXPECT_FALSE(ImageReader::ReadDib(data, std::make_shared<CBitmapHolder>()));
    }
  }
  if (peak.IsSet()) {
    EXPECT_LT(peak.Bytes(), kMostMemory);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFile, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
