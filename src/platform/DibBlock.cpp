#include "platform/DibBlock.h"

#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "platform/BackgroundWork.h"
#include "platform/ByteBlock.h"
#include "platform/ImageBuffer.h"
#include "platform/ImageSizeBound.h"

namespace DibBlock {
namespace {

void PutU32(QByteArray& bytes, int offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

bool IsUncompressed(uint32_t compression) { return compression == kBiRgb || compression == kBiBitfields; }

// Run-length bits cannot be measured against the rows: one code pair (two bytes) paints up to 255
// pixels, and codes that jump ahead or end the bitmap early leave the rest blank, so a few bytes
// may claim any size. Encoders paint every pixel, so we allow at most 255 pixels per two bytes;
// below 16 megapixels (64 MB of pixels, quick to decode) any claim passes, for the writers that
// leave blank areas to jumps or an early end.
constexpr int64_t kRlePixelsPerByte = 128;
constexpr int64_t kRleAnySizePixels = int64_t(1) << 24;

// Checks that `available` bytes of bits can hold the image the header claims.
bool BitsFit(const Layout& layout, int64_t available) {
  if (available <= 0) return false;
  const int64_t rows = std::llabs(int64_t(layout.height));
  if (IsUncompressed(layout.compression)) {
    const int64_t rowBytes = (int64_t(layout.width) * layout.bitCount + 31) / 32 * 4;
    return rowBytes * rows <= available;
  }
  if (layout.compression == kBiRle8 || layout.compression == kBiRle4)
    return int64_t(layout.width) * rows <= std::max(kRleAnySizePixels, kRlePixelsPerByte * available);
  return true;  // other compressions: the codecs refuse what they cannot read
}

// A bit count the codecs read, and a size that has pixels and fits a working image.
bool SoundSize(const Layout& layout) {
  switch (layout.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  const int64_t rows = std::llabs(int64_t(layout.height));
  return layout.width > 0 && rows != 0 && FitsImageSizeBound(layout.width, rows, 4);
}

}  // namespace

int64_t ColorTableEntries(int bitCount, uint32_t compression, uint32_t clrUsed) {
  switch (bitCount) {
    case 1:
      return 2;
    case 4:
      return clrUsed ? clrUsed : 16;
    case 8:
      return clrUsed ? clrUsed : 256;
    case 16:
    case 32:
      if (compression == kBiRgb) return clrUsed;
      if (compression == kBiBitfields) return int64_t(clrUsed) + 3;
      return 0;
    case 24:
      return clrUsed;
    default:
      return 0;
  }
}

namespace {

// The fields of a BITMAPINFOHEADER (or a larger header that begins like one) at the start of
// `dib`; false when they are not all there.
bool ReadInfoHeader(QByteArrayView dib, Layout& layout) {
  const auto headerSize = ByteBlock::U32(dib, 0);
  const auto width = ByteBlock::I32(dib, 4);
  const auto height = ByteBlock::I32(dib, 8);
  const auto bitCount = ByteBlock::U16(dib, 14);
  const auto compression = ByteBlock::U32(dib, 16);
  const auto clrUsed = ByteBlock::U32(dib, 32);
  if (!headerSize || !width || !height || !bitCount || !compression || !clrUsed) return false;
  if (*headerSize < kInfoHeaderSize || *headerSize > dib.size()) return false;
  layout.headerSize = *headerSize;
  layout.width = *width;
  layout.height = *height;
  layout.bitCount = *bitCount;
  layout.compression = *compression;
  layout.clrUsed = *clrUsed;
  return true;
}

}  // namespace

std::optional<Layout> ReadLayout(QByteArrayView dib) {
  Layout layout;
  if (!ReadInfoHeader(dib, layout)) return std::nullopt;
  if (!SoundSize(layout)) return std::nullopt;
  layout.colorEntries = ColorTableEntries(layout.bitCount, layout.compression, layout.clrUsed);
  // All in 64 bits: a colour count near 2^32 must not wrap round to a small offset.
  layout.bitsOffset = int64_t(layout.headerSize) + 4 * layout.colorEntries;
  if (layout.bitsOffset > dib.size() || !BitsFit(layout, dib.size() - layout.bitsOffset)) return std::nullopt;
  return layout;
}

std::optional<Layout> ReadFileLayout(QByteArrayView file) {
  if (file.size() < kFileHeaderSize || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const auto fileBitsOffset = ByteBlock::U32(file, 10);
  const QByteArrayView dib = file.sliced(kFileHeaderSize);
  const auto headerSize = ByteBlock::U32(dib, 0);
  if (!fileBitsOffset || !headerSize || *headerSize > dib.size()) return std::nullopt;

  Layout layout;
  if (*headerSize == kCoreHeaderSize) {
    // The old OS/2 header: signed 16-bit sizes, no compression.
    layout.headerSize = *headerSize;
    layout.width = int16_t(*ByteBlock::U16(dib, 4));
    layout.height = int16_t(*ByteBlock::U16(dib, 6));
    layout.bitCount = *ByteBlock::U16(dib, 10);
  } else if (!ReadInfoHeader(dib, layout)) {
    return std::nullopt;
  }
  if (!SoundSize(layout)) return std::nullopt;
  layout.colorEntries = ColorTableEntries(layout.bitCount, layout.compression, layout.clrUsed);
  // The codecs seek to the file header's offset, but never back into the header.
  layout.bitsOffset = std::max<int64_t>(*fileBitsOffset, int64_t(kFileHeaderSize) + layout.headerSize);
  if (!BitsFit(layout, file.size() - layout.bitsOffset)) return std::nullopt;
  return layout;
}

namespace {

// One channel of a 16-bit pixel: where its bits sit and how many there are.
struct Channel {
  int shift = 0;
  int bits = 0;  // 0: the channel is absent and reads as 0

  uint32_t Widened(uint32_t pixel) const {
    if (bits == 0) return 0;
    const uint32_t v = (pixel >> shift) & ((1u << bits) - 1);
    if (bits >= 8) return v >> (bits - 8);
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += bits) out |= (v << (8 - bits)) >> filled;
    return out;
  }
};

// A mask that is one run of bits inside 16 bits, or none.
std::optional<Channel> ChannelOf(uint32_t mask) {
  if (mask == 0) return Channel{};
  if (mask > 0xFFFF) return std::nullopt;
  Channel c;
  while (!(mask & 1)) {
    mask >>= 1;
    ++c.shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++c.bits;
  }
  if (mask != 0) return std::nullopt;
  return c;
}

}  // namespace

std::optional<QImage> Decode16Bit(QByteArrayView file, const Layout& layout) {
  if (layout.bitCount != 16 || !IsUncompressed(layout.compression) || layout.headerSize < kInfoHeaderSize)
    return std::nullopt;
  // Bit-field masks follow a 40-byte header and sit at the same place inside a larger one.
  constexpr int kMasks = kFileHeaderSize + kInfoHeaderSize;
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (layout.compression == kBiBitfields) {
    for (int i = 0; i < 3; ++i) {
      const auto mask = ByteBlock::U32(file, kMasks + 4 * i);
      if (!mask) return std::nullopt;
      masks[i] = *mask;
    }
    const auto alpha = ByteBlock::U32(file, kMasks + 12);
    if (layout.headerSize >= kInfoHeaderSize + 16 && alpha && *alpha != 0) return std::nullopt;
  }
  Channel channels[3];
  for (int i = 0; i < 3; ++i) {
    const auto c = ChannelOf(masks[i]);
    if (!c) return std::nullopt;
    channels[i] = *c;
  }
  const int width = layout.width;
  const int rows = int(std::llabs(int64_t(layout.height)));
  const int64_t rowBytes = (int64_t(width) * 16 + 31) / 32 * 4;
  if (layout.bitsOffset + rowBytes * rows > file.size()) return std::nullopt;
  QImage image = AllocateImage(width, rows, QImage::Format_ARGB32);
  if (image.isNull()) return image;
  for (int y = 0; y < rows; ++y) {
    // Rows run bottom up unless the height is negative.
    const int64_t fileRow = layout.height > 0 ? rows - 1 - y : y;
    const auto* in = reinterpret_cast<const uchar*>(file.data() + layout.bitsOffset + fileRow * rowBytes);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const uint32_t p = uint32_t(in[2 * x]) | uint32_t(in[2 * x + 1]) << 8;
      out[x] = qRgb(int(channels[0].Widened(p)), int(channels[1].Widened(p)), int(channels[2].Widened(p)));
    }
  }
  return image;
}

namespace {

// Converts the first pixels of a row of B, G, R bytes to opaque ARGB32 words; how many it did
// (the rest are the caller's). Sixteen pixels a step with SSSE3's byte shuffle, which makes
// reading a 24-bit DIB about as cheap as copying it; else four pixels from three words.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) int Bgr24ToArgb32Ssse3(const uchar* in, uint32_t* out, int width) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  int x = 0;
  // A step reads 16 bytes from the 37th of its 48, 52 in all: 18 pixels must remain.
  for (; x + 18 <= width; x += 16, in += 48) {
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * k),
                       _mm_or_si128(_mm_shuffle_epi8(v, spread), opaque));
    }
  }
  return x;
}
#endif

int Bgr24ToArgb32(const uchar* in, uint32_t* out, int width) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return Bgr24ToArgb32Ssse3(in, out, width);
#endif
  int x = 0;
  for (; x + 4 <= width; x += 4, in += 12) {
    uint32_t w[3];
    std::memcpy(w, in, 12);
    const uint32_t a = qFromLittleEndian(w[0]), b = qFromLittleEndian(w[1]), c = qFromLittleEndian(w[2]);
    out[x] = 0xFF000000u | (a & 0xFFFFFF);
    out[x + 1] = 0xFF000000u | a >> 24 | (b & 0xFFFF) << 8;
    out[x + 2] = 0xFF000000u | b >> 16 | (c & 0xFF) << 16;
    out[x + 3] = 0xFF000000u | c >> 8;
  }
  return x;
}

}  // namespace

std::optional<QImage> DecodeUncompressed(QByteArrayView block, const Layout& layout) {
  if (layout.compression != kBiRgb || layout.headerSize != kInfoHeaderSize ||
      (layout.bitCount != 24 && layout.bitCount != 32))
    return std::nullopt;
  const int width = layout.width;
  const int rows = int(std::llabs(int64_t(layout.height)));
  const int64_t rowBytes = (int64_t(width) * layout.bitCount + 31) / 32 * 4;
  if (layout.bitsOffset < 0 || layout.bitsOffset + rowBytes * rows > block.size()) return std::nullopt;
  QImage image = AllocateImage(width, rows, QImage::Format_ARGB32);
  if (image.isNull()) return image;
  for (int y = 0; y < rows; ++y) {
    // Work told to stop (the window closes) leaves the rest, as the codecs' reads do.
    if (y % 64 == 0 && WorkProgress::Cancelled()) return QImage();
    // Rows run bottom up unless the height is negative.
    const int64_t blockRow = layout.height > 0 ? rows - 1 - y : y;
    const auto* in = reinterpret_cast<const uchar*>(block.data() + layout.bitsOffset + blockRow * rowBytes);
    auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
    // B, G, R (and a byte the codecs ignore): the native ARGB32 word with its top byte opaque.
    if (layout.bitCount == 32) {
      for (int x = 0; x < width; ++x) {
        uint32_t p;
        std::memcpy(&p, in + 4 * x, 4);
        out[x] = 0xFF000000u | qFromLittleEndian(p);
      }
      continue;
    }
    for (int x = Bgr24ToArgb32(in, out, width); x < width; ++x)
      out[x] = 0xFF000000u | uint32_t(in[3 * x + 2]) << 16 | uint32_t(in[3 * x + 1]) << 8 | in[3 * x];
  }
  return image;
}

std::optional<QByteArray> ToBmpFile(QByteArrayView dib) {
  const auto layout = ReadLayout(dib);
  if (!layout) return std::nullopt;
  const int64_t fileSize = kFileHeaderSize + dib.size();
  if (fileSize > UINT32_MAX) return std::nullopt;

  QByteArray file(kFileHeaderSize, '\0');
  file[0] = 'B';
  file[1] = 'M';
  PutU32(file, 2, uint32_t(fileSize));
  PutU32(file, 10, uint32_t(kFileHeaderSize + layout->bitsOffset));
  file.append(dib.data(), dib.size());
  if (layout->bitCount <= 8) {
    const int64_t full = int64_t(1) << layout->bitCount;
    PutU32(file, kFileHeaderSize + 32, uint32_t(std::min(layout->colorEntries, full)));
  }
  return file;
}

bool IsBmpFile(QByteArrayView bytes) {
  if (bytes.size() < kFileHeaderSize + kInfoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const auto bitsOffset = ByteBlock::U32(bytes, 10);
  const auto headerSize = ByteBlock::U32(bytes, kFileHeaderSize);
  if (!bitsOffset || !headerSize || *headerSize < kInfoHeaderSize) return false;
  const int64_t headerEnd = int64_t(kFileHeaderSize) + *headerSize;
  return headerEnd <= bytes.size() && *bitsOffset >= headerEnd && *bitsOffset < bytes.size();
}

}  // namespace DibBlock
