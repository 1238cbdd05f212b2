/*
 * Validates a device-independent bitmap held in memory and, when it lacks a file header, puts one
 * in front so that an ordinary BMP decoder can read it. ReadLayout does the checking: it reads the
 * header fields, sizes the colour table and from that finds where the pixels start. ToBmpFile
 * builds on that result, while IsBmpFile recognises blocks that already carry the file header and
 * need no wrapping.
 */
#include "exchange/DibBlock.h"

#include <cstdlib>

#include "document/CBitmapHolder.h"
#include "exchange/ByteBlock.h"

namespace DibBlock {
namespace {

void PutU32(QByteArray& bytes, int offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

bool IsUncompressed(uint32_t compression) { return compression == kBiRgb || compression == kBiBitfields; }

// Checks that the rows of an uncompressed image fit between `bitsOffset` and the block end.
bool RowsFit(const Layout& layout, int64_t blockSize) {
  // The row size of compressed data can't be computed from the header, so at least one byte after
  // the table is all that is required.
  if (!IsUncompressed(layout.compression)) return layout.bitsOffset < blockSize;
  // Rows are padded to 32 bits: 5 pixels at 24 bits are 120 bits, which round up to 16 bytes.
  const int64_t rowBytes = (int64_t(layout.width) * layout.bitCount + 31) / 32 * 4;
  const int64_t rows = std::llabs(int64_t(layout.height));
  return rowBytes * rows <= blockSize - layout.bitsOffset;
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
      // The three colour masks count as 4-byte entries, so a 40-byte header with no colours puts
      // the pixels at 40 + 12 = 52.
      if (compression == kBiBitfields) return int64_t(clrUsed) + 3;
      return 0;
    case 24:
      return clrUsed;
    default:
      return 0;
  }
}

std::optional<Layout> ReadLayout(QByteArrayView dib) {
  const auto headerSize = ByteBlock::U32(dib, 0);
  const auto width = ByteBlock::I32(dib, 4);
  const auto height = ByteBlock::I32(dib, 8);
  const auto bitCount = ByteBlock::U16(dib, 14);
  const auto compression = ByteBlock::U32(dib, 16);
  const auto clrUsed = ByteBlock::U32(dib, 32);
  if (!headerSize || !width || !height || !bitCount || !compression || !clrUsed) return std::nullopt;
  if (*headerSize < kInfoHeaderSize || *headerSize > dib.size()) return std::nullopt;

  Layout layout;
  layout.headerSize = *headerSize;
  layout.width = *width;
  layout.height = *height;
  layout.bitCount = *bitCount;
  layout.compression = *compression;
  layout.clrUsed = *clrUsed;
  switch (layout.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return std::nullopt;
  }
  // Height may be negative; widening before taking the absolute value keeps the smallest 32-bit
  // value from overflowing.
  const int64_t rows = std::llabs(int64_t(layout.height));
  if (layout.width <= 0 || rows == 0 || !CBitmapHolder::FitsSizeBound(layout.width, rows, 4)) {
    return std::nullopt;
  }
  layout.colorEntries = ColorTableEntries(layout.bitCount, layout.compression, layout.clrUsed);
  // All in 64 bits: a colour count near 2^32 must not wrap round to a small offset.
  layout.bitsOffset = int64_t(layout.headerSize) + 4 * layout.colorEntries;
  if (layout.bitsOffset > dib.size() || !RowsFit(layout, dib.size())) return std::nullopt;
  return layout;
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
  // An oversized table is kept but its stored count is capped: 300 colours at 8 bits become 256,
  // while the pixel offset written above still skips all 300 entries.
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
