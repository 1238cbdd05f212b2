#pragma once

// Byte fixtures for the exchange tests: descriptor blocks, DIBs and encoded images made in
// memory, so that every test states the exact bytes it feeds the reader.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <algorithm>
#include <cstdint>

namespace ExchangeFixtures {

inline void PutU16(QByteArray& b, int offset, uint16_t v) {
  b[offset] = char(v & 0xff);
  b[offset + 1] = char(v >> 8);
}

inline void PutU32(QByteArray& b, int offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + i] = char((v >> (8 * i)) & 0xff);
}

// A "FileGroupDescriptorW" block: count, then `blockItems` descriptors of 592 bytes; `name`
// goes into the first one at byte 76, NUL-terminated when it fits its 260-unit buffer.
inline QByteArray Descriptor(uint32_t count, const QString& name, int blockItems = 1) {
  QByteArray b(4 + 592 * blockItems, '\0');
  PutU32(b, 0, count);
  for (int i = 0; i < name.size() && 76 + 2 * i + 1 < b.size(); ++i) PutU16(b, 76 + 2 * i, name[i].unicode());
  return b;
}

// A header-only DIB: a header of `headerSize` bytes (BITMAPINFOHEADER fields, the rest zero),
// `tableEntries` colour-table entries, then `bits`.
struct DibLayout {
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bitCount = 32;
  uint32_t compression = 0;
  uint32_t clrUsed = 0;
};

inline QByteArray Dib(const DibLayout& s, const QByteArray& table, const QByteArray& bits) {
  // Room for every field even when the header claims to be smaller.
  QByteArray b(int(std::max<uint32_t>(s.headerSize, 40)), '\0');
  PutU32(b, 0, s.headerSize);
  PutU32(b, 4, uint32_t(s.width));
  PutU32(b, 8, uint32_t(s.height));
  PutU16(b, 12, 1);
  PutU16(b, 14, s.bitCount);
  PutU32(b, 16, s.compression);
  PutU32(b, 32, s.clrUsed);
  return b + table + bits;
}

inline QByteArray Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 0) {
  const char bytes[4] = {char(b), char(g), char(r), char(a)};
  return QByteArray(bytes, 4);
}

inline QByteArray Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.write(image);
  return bytes;
}

// A JPEG whose EXIF block carries orientation `value` (tag 274, type 3), spliced in after SOI.
inline QByteArray JpegWithOrientation(const QImage& image, uint16_t value) {
  QByteArray jpeg = Encode(image, "JPEG");
  // TIFF structure, little endian: header, IFD0 with one entry, no next IFD.
  QByteArray tiff("II*\0\x08\0\0\0", 8);
  QByteArray ifd(2 + 12 + 4, '\0');
  PutU16(ifd, 0, 1);
  PutU16(ifd, 2, 274);
  PutU16(ifd, 4, 3);
  PutU32(ifd, 6, 1);
  PutU16(ifd, 10, value);
  tiff += ifd;
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray app1("\xFF\xE1", 2);
  app1.append(char((payload.size() + 2) >> 8));
  app1.append(char((payload.size() + 2) & 0xff));
  app1 += payload;
  return jpeg.left(2) + app1 + jpeg.mid(2);
}

}  // namespace ExchangeFixtures
