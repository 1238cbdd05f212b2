// Our PNG encoder: the files decode to the pixels given, through Qt's reader and through zlib
// alone, whatever the pieces and threads; the chunks are those Qt's writer wrote; a cancelled
// encode gives nothing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <thread>
#include <vector>

#include "TestImages.h"
#include "platform/BackgroundWork.h"
#include "platform/ImageIO.h"
#include "platform/PngEncoder.h"

namespace {

uint32_t Be32(const QByteArray& bytes, qsizetype at) {
  const auto* d = reinterpret_cast<const uchar*>(bytes.constData()) + at;
  return uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
}

struct Chunk {
  QByteArray type, data;
};

// The chunks of a PNG, each CRC checked; nothing when the file is not well formed.
std::vector<Chunk> Chunks(const QByteArray& png) {
  std::vector<Chunk> chunks;
  if (!png.startsWith("\x89PNG\r\n\x1A\n")) return {};
  for (qsizetype at = 8; at < png.size();) {
    if (at + 12 > png.size()) return {};
    const qsizetype length = Be32(png, at);
    if (at + 12 + length > png.size()) return {};
    const QByteArray typeAndData = png.mid(at + 4, 4 + length);
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()), uInt(typeAndData.size()));
    if (crc != Be32(png, at + 8 + length)) return {};
    chunks.push_back({typeAndData.left(4), typeAndData.mid(4)});
    at += 12 + length;
  }
  return chunks;
}

// The IDAT chunks' zlib stream inflated (its checksum checked by zlib), or nothing when the
// stream is damaged, ends early or is followed by anything.
std::optional<std::vector<uint8_t>> Inflated(const std::vector<Chunk>& chunks) {
  QByteArray stream;
  for (const Chunk& chunk : chunks)
    if (chunk.type == "IDAT") stream += chunk.data;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out;
  uint8_t buffer[1 << 15];
  z.next_in = reinterpret_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, z.next_out);
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

enum class Kind { Grain, Flat, Panels, Noise };

// Grainy shading, one flat colour, flat panels with small dark marks (as a screenshot), or
// noise; with alpha falling across the picture when `transparent` (but for a flat one, whose
// alpha is flat too).
QImage Picture(int width, int height, bool transparent, Kind kind = Kind::Grain) {
  QImage image = kind == Kind::Grain ? TestImages::Photo(width, height).convertToFormat(QImage::Format_ARGB32)
                                     : QImage(width, height, QImage::Format_ARGB32);
  uint32_t seed = 7;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      QRgb p = image.pixel(x, y);
      if (kind == Kind::Flat) p = qRgba(200, 100, 50, transparent ? 128 : 255);
      if (kind == Kind::Noise) p = 0xFF000000u | (seed >> 8);
      if (kind == Kind::Panels)
        p = (y % 40) < 12 && (x % 9) < 2 && (x / 9 + y / 40) % 5 ? qRgb(16, 16, 16)
            : (y / 100 + x / 300) % 2                            ? qRgb(240, 240, 240)
                                                                 : qRgb(48, 80, 160);
      if (transparent && kind != Kind::Flat) p = qRgba(qRed(p), qGreen(p), qBlue(p), (x * 37 + y * 11) % 256);
      image.setPixel(x, y, p);
    }
  return image;
}

QImage DecodedByQt(const QByteArray& png) {
  QBuffer buffer;
  buffer.setData(png);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  return reader.read().convertToFormat(QImage::Format_ARGB32);
}

struct RoundTrip {
  const char* name;
  int width, height;
  bool transparent;
  int64_t pieceBytes;  // 1: a piece per row
  int threads;
  Kind kind = Kind::Grain;
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class PngEncoderRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(PngEncoderRoundTrip, QtAndZlibReadBackThePixelsAndTheFilteredRows) {
  const RoundTrip& c = GetParam();
  const QImage image = Picture(c.width, c.height, c.transparent, c.kind);
  PngEncoder::Options options;
  options.pieceBytes = c.pieceBytes;
  options.threads = c.threads;
  const QByteArray png = PngEncoder::Encode(image, c.transparent, 2835, 3780, options);

  const std::vector<Chunk> chunks = Chunks(png);
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(Be32(chunks[0].data, 0), uint32_t(c.width));
  EXPECT_EQ(Be32(chunks[0].data, 4), uint32_t(c.height));
  EXPECT_EQ(chunks[0].data.mid(8), QByteArray(c.transparent ? "\x08\x06\0\0\0" : "\x08\x02\0\0\0", 5));
  EXPECT_EQ(chunks[1].type, "pHYs");
  EXPECT_EQ(chunks[1].data, QByteArray("\0\0\x0B\x13\0\0\x0E\xC4\x01", 9));
  for (size_t i = 2; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT") << i;
  EXPECT_EQ(chunks.back().type, "IEND");

  // Whatever the pieces, one zlib stream whose bytes are the rows as filtered.
  const auto inflated = Inflated(chunks);
  ASSERT_TRUE(inflated) << "zlib refuses the stream";
  std::vector<uint8_t> rows;
  PngEncoder::AppendFilteredRows(image, c.transparent, 0, c.height, rows);
  EXPECT_EQ(*inflated, rows);

  const QImage expected =
      c.transparent ? image
                    : image.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32);
  const QImage decoded = DecodedByQt(png);
  EXPECT_EQ(decoded, expected);
  EXPECT_EQ(decoded.dotsPerMeterX(), 2835);
  EXPECT_EQ(decoded.dotsPerMeterY(), 3780);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PngEncoderRoundTrip,
    testing::Values(RoundTrip{"Opaque", 64, 48, false, 1 << 20, 0},
                    RoundTrip{"Transparent", 64, 48, true, 1 << 20, 0},
                    RoundTrip{"OnePixel", 1, 1, false, 1 << 20, 0},
                    RoundTrip{"OnePixelTransparent", 1, 1, true, 1, 0},
                    RoundTrip{"OddWidth", 33, 7, false, 1 << 20, 0},
                    RoundTrip{"OneColumn", 1, 41, false, 1, 3}, RoundTrip{"OneRow", 45, 1, true, 1, 3},
                    // Rows in many pieces, shorter than the 32 KB dictionary and longer than it.
                    RoundTrip{"APiecePerRow", 97, 61, false, 1, 4},
                    RoundTrip{"PiecesOfAFewRows", 203, 150, true, 3000, 5},
                    RoundTrip{"RowsLongerThanTheWindow", 12001, 5, false, 1, 2},
                    RoundTrip{"OneThreadManyPieces", 97, 61, true, 1, 1},
                    // Pieces of long runs, deflated as runs where that is smaller.
                    RoundTrip{"FlatInPieces", 400, 300, false, 20000, 4, Kind::Flat},
                    RoundTrip{"FlatTransparentInPieces", 300, 200, true, 1, 3, Kind::Flat},
                    RoundTrip{"PanelsInPieces", 600, 400, false, 30000, 4, Kind::Panels}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// The file is the same however many threads share the work.
TEST(PngEncoder, TheThreadsDoNotChangeTheFile) {
  const QImage image = Picture(150, 90, false);
  PngEncoder::Options options;
  options.pieceBytes = 2000;
  options.threads = 1;
  const QByteArray one = PngEncoder::Encode(image, false, 0, 0, options);
  ASSERT_FALSE(one.isEmpty());
  for (const int threads : {2, 7, 64}) {
    options.threads = threads;
    EXPECT_EQ(PngEncoder::Encode(image, false, 0, 0, options), one) << threads;
  }
}

// Cutting the stream costs at most 1 % of the file Qt's writer gives the same pixels (zlib level 3,
// as Save used it), whatever the picture: with many pieces, a flat fill's far matches once cost
// 2 % more than one stream.
TEST(PngEncoder, PiecesCostAtMostOnePercentOfOneStream) {
  const std::pair<Kind, const char*> kinds[] = {
      {Kind::Grain, "grain"}, {Kind::Flat, "flat"}, {Kind::Panels, "panels"}, {Kind::Noise, "noise"}};
  for (const auto& [kind, name] : kinds) {
    const QImage image = Picture(1200, 800, false, kind);
    PngEncoder::Options options;
    options.pieceBytes = 256 * 1024;
    const QByteArray pieces = PngEncoder::Encode(image, false, 0, 0, options);
    QByteArray qt;
    QBuffer buffer(&qt);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(60);
    ASSERT_TRUE(writer.write(image.convertToFormat(QImage::Format_RGB32)));
    EXPECT_LE(double(pieces.size()), 1.01 * double(qt.size())) << name;
    EXPECT_EQ(DecodedByQt(pieces), image) << name;
  }
}

// Encodes that run at once (a batch saving on every core) share the cores' helper threads and
// each still writes its whole file.
TEST(PngEncoder, EncodesAtOnceEachWriteTheirFile) {
  const QImage image = Picture(120, 80, true);
  PngEncoder::Options options;
  options.pieceBytes = 1500;
  options.threads = 1;
  const QByteArray expected = PngEncoder::Encode(image, true, 0, 0, options);
  options.threads = 0;
  std::vector<QByteArray> files(6);
  std::vector<std::thread> encodes;
  for (QByteArray& file : files)
    encodes.emplace_back([&] { file = PngEncoder::Encode(image, true, 0, 0, options); });
  for (std::thread& encode : encodes) encode.join();
  for (const QByteArray& file : files) EXPECT_EQ(file, expected);
}

// Without a resolution there is no pHYs; an image in another format is refused rather than
// misread.
TEST(PngEncoder, ResolutionAndFormats) {
  const QImage image = Picture(5, 4, false);
  std::vector<QByteArray> types;
  for (const Chunk& chunk : Chunks(PngEncoder::Encode(image, false, 0, 0))) types.push_back(chunk.type);
  EXPECT_EQ(types, (std::vector<QByteArray>{"IHDR", "IDAT", "IEND"}));
  EXPECT_FALSE(PngEncoder::Encode(image.convertToFormat(QImage::Format_RGB32), false, 0, 0).isEmpty());
  EXPECT_TRUE(PngEncoder::Encode(image.convertToFormat(QImage::Format_RGB888), false, 0, 0).isEmpty());
  EXPECT_TRUE(PngEncoder::Encode(QImage(), false, 0, 0).isEmpty());
}

// Cancelled work gives no file, whether the encoder is handed the progress or finds it as the
// work's own (Save As, Copy); work that goes on reports its pieces.
TEST(PngEncoder, ACancelledEncodeGivesNothing) {
  const QImage image = Picture(64, 64, true);
  PngEncoder::Options options;
  options.pieceBytes = 1;
  CWorkProgress progress;
  options.progress = &progress;
  EXPECT_FALSE(PngEncoder::Encode(image, true, 0, 0, options).isEmpty());
  EXPECT_EQ(progress.Permille(), 1000);
  progress.Cancel();
  EXPECT_TRUE(PngEncoder::Encode(image, true, 0, 0, options).isEmpty());

  CBackgroundWork work;
  for (const bool cancel : {false, true}) {
    const QByteArray png = work.Run(QString(), 0, [&](CWorkProgress& own) {
      if (cancel) own.Cancel();
      return EncodePng(image);
    });
    EXPECT_EQ(png.isEmpty(), cancel) << "cancelled " << cancel;
  }
}

}  // namespace
