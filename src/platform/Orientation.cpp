/*
 * Finds the orientation value in a TIFF header or a JPEG's EXIF segment, and turns pictures of
 * 32-bit pixels by it. ReadOrientationTag takes either kind of file and hands the TIFF part to
 * ReadTiffOrientation; both answer 0 when they find no usable tag. ApplyOrientation turns a whole
 * picture, in place for 2 to 4 and into a new one with the sides swapped for 5 to 8. TurnRowsInto
 * places a band of stored rows into a picture allocated beforehand, so a file can be turned as its
 * rows arrive. Both go through TransposeRows for 5 to 8.
 */
#include "platform/Orientation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/ImageBuffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint16_t kOrientationTag = 274;
constexpr uint16_t kTypeShort = 3;

// Reads numbers in the file's byte order. U16 and U32 check no bounds, so Has must have covered
// the bytes first.
class TiffReader {
public:
  TiffReader(const uchar* data, qsizetype size, bool bigEndian)
      : m_data(data), m_size(size), m_big(bigEndian) {}

  bool Has(qsizetype offset, qsizetype length) const {
    // Compares by subtraction because offset + length could overflow.
    return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
  }
  uint16_t U16(qsizetype at) const {
    const uchar* p = m_data + at;
    return m_big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
  }
  uint32_t U32(qsizetype at) const {
    const uchar* p = m_data + at;
    // The casts come before the shifts: a byte of 0x80 or more shifted by 24 would not fit an int.
    return m_big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                 : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
  }

private:
  const uchar* m_data;
  qsizetype m_size;
  bool m_big;
};

// Copies rows [y0, y1) of a w x h picture (`rows` holding row y0, `stride` bytes apart) to their
// places in `dst`, the picture turned by `value` (5 to 8, width and height swapped), in tiles of
// 64 destination rows, so that reading columns of the source stays within the cache.
void TransposeRows(const uchar* rows, qsizetype stride, int w, int h, int y0, int y1, QImage& dst, int value) {
  constexpr int kTile = 64;
  // Destination (x, y) comes from source column sx(y) and row sy(x).
  const bool colFromEnd = value == 7 || value == 8;  // sx = w - 1 - y, else sx = y
  // With h = 100 and rows 10 to 19, value 6 fills columns 80 to 89: column 80 takes row 19 and
  // column 89 takes row 10.
  const bool rowFromEnd = value == 6 || value == 7;  // sy = h - 1 - x, else sy = x
  // The destination columns these rows land in.
  const int xBegin = rowFromEnd ? h - y1 : y0, xLimit = rowFromEnd ? h - y0 : y1;
  auto rowAt = [&](int sy) { return rows + qsizetype(sy - y0) * stride; };
  // bits() detaches a shared QImage, so it is called once, before the row pointers are worked out.
  uchar* const dstBits = dst.bits();
  const qsizetype dstStride = dst.bytesPerLine();
  auto dstRow = [&](int y) { return reinterpret_cast<uint32_t*>(dstBits + qsizetype(y) * dstStride); };
  auto sourcePixel = [&](int sx, int sy) {
    uint32_t px;
    std::memcpy(&px, rowAt(sy) + qsizetype(sx) * 4, 4);
    return px;
  };
  for (int ty = 0; ty < w; ty += kTile) {
    const int yEnd = std::min(ty + kTile, w);
    for (int tx = xBegin; tx < xLimit; tx += kTile) {
      const int xEnd = std::min(tx + kTile, xLimit);
      int y = ty;
#if defined(__SSE2__)
      // 4 x 4 blocks: four source rows of four pixels each, transposed in registers.
      for (; y + 4 <= yEnd; y += 4) {
        // With w = 10 and y = 0 this loads columns 6 to 9; the shuffle below reverses them, so
        // lane 0 holds column 9, as w - 1 - y asks.
        const int sx = colFromEnd ? w - 4 - y : y;  // the block's leftmost source column
        uint32_t* out[4];
        for (int i = 0; i < 4; ++i) out[i] = dstRow(y + i);
        int x = tx;
        for (; x + 4 <= xEnd; x += 4) {
          __m128i a[4];
          for (int j = 0; j < 4; ++j) {
            const int sy = rowFromEnd ? h - 1 - (x + j) : x + j;
            a[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowAt(sy) + qsizetype(sx) * 4));
            if (colFromEnd) a[j] = _mm_shuffle_epi32(a[j], _MM_SHUFFLE(0, 1, 2, 3));
          }
          // a[j] lane i is destination (x + j, y + i).
          const __m128i t0 = _mm_unpacklo_epi32(a[0], a[1]);
          const __m128i t1 = _mm_unpacklo_epi32(a[2], a[3]);
          const __m128i t2 = _mm_unpackhi_epi32(a[0], a[1]);
          const __m128i t3 = _mm_unpackhi_epi32(a[2], a[3]);
          // t0 holds lanes 0 and 1 of a[0] and a[1] interleaved, t1 those of a[2] and a[3];
          // joining their low halves gives lane 0 of all four, which is destination row y.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + x), _mm_unpacklo_epi64(t0, t1));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + x), _mm_unpackhi_epi64(t0, t1));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + x), _mm_unpacklo_epi64(t2, t3));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + x), _mm_unpackhi_epi64(t2, t3));
        }
        // The last one to three columns of a tile, still four rows at a time.
        for (; x < xEnd; ++x) {
          const int sy = rowFromEnd ? h - 1 - x : x;
          for (int i = 0; i < 4; ++i) out[i][x] = sourcePixel(colFromEnd ? w - 1 - (y + i) : y + i, sy);
        }
      }
#endif
      // Rows that fill no block of four, or the whole tile without SSE2.
      for (; y < yEnd; ++y) {
        const int sx = colFromEnd ? w - 1 - y : y;
        uint32_t* out = dstRow(y);
        for (int x = tx; x < xEnd; ++x) out[x] = sourcePixel(sx, rowFromEnd ? h - 1 - x : x);
      }
    }
  }
}

// When allocation fails the result keeps the stored width and height, so callers cannot count on
// swapped sides.
QImage Transposed(const QImage& src, int value) {
  QImage dst = AllocateImage(src.height(), src.width(), src.format());
  if (dst.isNull()) return src;  // out of memory: keep the picture as stored
  TransposeRows(src.constBits(), src.bytesPerLine(), src.width(), src.height(), 0, src.height(), dst, value);
  return dst;
}

// Expects 32-bit pixels. Reverses only the w pixels, leaving any padding at the row's end in
// place.
void MirrorRowsInPlace(QImage& image) {
  const int w = image.width();
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    std::reverse(row, row + w);
  }
}

void FlipVerticalInPlace(QImage& image) {
  const qsizetype bpl = image.bytesPerLine();
  for (int top = 0, bottom = image.height() - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(image.scanLine(top), image.scanLine(top) + bpl, image.scanLine(bottom));
}

}  // namespace

// The value is returned as read, without a check against 1 to 8; ApplyOrientation leaves the
// picture alone for anything outside 2 to 8.
int ReadTiffOrientation(const uchar* tiff, qsizetype size) {
  if (!tiff || size < 8) return 0;
  bool big;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    big = false;
  else if (tiff[0] == 'M' && tiff[1] == 'M')
    big = true;
  else
    return 0;
  const TiffReader r(tiff, size, big);
  if (r.U16(2) != 42) return 0;
  const qsizetype ifd = r.U32(4);
  if (!r.Has(ifd, 2)) return 0;
  const int count = r.U16(ifd);
  for (int i = 0; i < count; ++i) {
    const qsizetype entry = ifd + 2 + qsizetype(i) * 12;
    // The count comes from the file, so each 12-byte entry is checked before it is read. With the
    // directory at 8, entry 1 starts at 8 + 2 + 12 = 22.
    if (!r.Has(entry, 12)) return 0;
    if (r.U16(entry) != kOrientationTag) continue;
    if (r.U16(entry + 2) != kTypeShort) return 0;
    const uint32_t n = r.U32(entry + 4);
    if (n == 0) return 0;
    // Up to two shorts fit the entry itself; more live at the offset it holds.
    qsizetype at = entry + 8;
    if (n > 2) {
      at = r.U32(entry + 8);
      if (!r.Has(at, 2)) return 0;
    }
    return int(int16_t(r.U16(at)));
  }
  return 0;
}

int ReadOrientationTag(const QByteArray& bytes) {
  const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
  const qsizetype size = bytes.size();
  if (size >= 4 && ((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M')))
    return ReadTiffOrientation(d, size);
  if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return 0;
  // Walk the JPEG segments up to the start of the image data; the first EXIF APP1 decides.
  qsizetype i = 2;
  while (i + 1 < size) {
    if (d[i] != 0xFF) return 0;
    const uchar marker = d[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      i += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 0;
    if (i + 4 > size) return 0;
    // The length counts its own two bytes but not the marker's. For a segment at 2 with length 16,
    // the payload is 14 bytes from 6 and the next marker is at 20.
    const qsizetype length = qsizetype(d[i + 2]) << 8 | d[i + 3];
    if (length < 2 || length > size - i - 2) return 0;
    const uchar* payload = d + i + 4;
    const qsizetype payloadSize = length - 2;
    static constexpr char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    // APP1 segments without the Exif signature are passed over. Offsets inside the TIFF data count
    // from its own header, hence the start after the six signature bytes.
    if (marker == 0xE1 && payloadSize >= 6 && std::memcmp(payload, kExif, 6) == 0)
      return ReadTiffOrientation(payload + 6, payloadSize - 6);
    i += 2 + length;
  }
  return 0;
}

QSize OrientedSize(QSize stored, int value) {
  return value >= 5 && value <= 8 ? stored.transposed() : stored;
}

// w and h are the whole stored picture's, not the band's, and `dst` must already have the size
// OrientedSize gives and 32-bit pixels. Each row's place depends only on y, so bands may come in
// any order.
void TurnRowsInto(const uchar* rows, qsizetype stride, int w, int h, int y0, int y1, QImage& dst, int value) {
  if (value >= 5 && value <= 8) {
    TransposeRows(rows, stride, w, h, y0, y1, dst, value);
    return;
  }
  for (int y = y0; y < y1; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(rows + qsizetype(y - y0) * stride);
    auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(value == 3 || value == 4 ? h - 1 - y : y));
    if (value == 2 || value == 3)
      std::reverse_copy(src, src + w, out);
    else
      std::memcpy(out, src, size_t(w) * 4);
  }
}

QImage ApplyOrientation(QImage image, int value) {
  if (image.isNull() || value < 2 || value > 8) return image;
  // The turning code moves pixels as uint32_t, so other depths are converted first; a failed
  // conversion gives a null image, caught below.
  if (image.depth() != 32) image = image.convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return image;
  switch (value) {
    case 2:
      MirrorRowsInPlace(image);
      return image;
    case 3:
      // Without padding between rows, reversing the whole buffer is a half turn in one pass. With
      // padding it would move those bytes into the picture, so the two mirrorings are done
      // separately.
      if (image.bytesPerLine() == 4 * qsizetype(image.width())) {
        auto* px = reinterpret_cast<uint32_t*>(image.bits());
        std::reverse(px, px + qsizetype(image.width()) * image.height());
      } else {
        MirrorRowsInPlace(image);
        FlipVerticalInPlace(image);
      }
      return image;
    case 4:
      FlipVerticalInPlace(image);
      return image;
    default:
      return Transposed(image, value);
  }
}
