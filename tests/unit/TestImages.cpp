/*
 * Builds picture files in memory for tests: drawn images encoded by Qt or libjpeg, and PNG, GIF,
 * BMP, TIFF and Exif bytes laid out by hand where a test needs a header that an encoder would not
 * write. Small put and get helpers carry the byte order of each format, and a bitwise CRC closes
 * the PNG chunks. Some functions patch a finished encoding in place, so the bytes around the patch
 * keep their offsets. No state is kept between calls. An empty array is the sign that encoding
 * with libjpeg failed or that the field to patch was not found.
 */
#include "TestImages.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <csetjmp>
#include <cstdlib>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace TestImages {
namespace {

// Overwrites two bytes in place; the array must already reach past at + 1. With v = 274 (0x0112),
// big gives 01 12 and little gives 12 01.
void PutU16(QByteArray& b, int at, quint16 v, bool big) {
  b[at] = char(big ? v >> 8 : v & 0xFF);
  b[at + 1] = char(big ? v & 0xFF : v >> 8);
}
void PutU32(QByteArray& b, int at, quint32 v, bool big) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(big ? (v >> (24 - 8 * i)) & 0xFF : (v >> (8 * i)) & 0xFF);
}
// Reads through uchar because a plain char may be signed, and a byte above 0x7F would then spread
// its sign bits over the result. The caller must make sure that both bytes exist.
quint16 GetU16(const QByteArray& b, qsizetype at, bool big) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
  return big ? quint16(p[0] << 8 | p[1]) : quint16(p[1] << 8 | p[0]);
}
quint32 GetU32(const QByteArray& b, qsizetype at, bool big) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
  return big ? (quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3])
             : (quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]);
}

// Writes tag 274 into an IFD entry: a SHORT is stored in the first two bytes of the value
// field, a LONG in all four.
void PutOrientationEntry(QByteArray& b, qsizetype at, int value, int type, bool big) {
  PutU16(b, int(at), 274, big);
  PutU16(b, int(at + 2), quint16(type), big);
  PutU32(b, int(at + 4), 1, big);
  // Clearing all four bytes first leaves the unused half of a SHORT zero. For value 6 in
  // big-endian order a SHORT becomes 00 06 00 00 and a LONG 00 00 00 06, so the two are not
  // interchangeable.
  PutU32(b, int(at + 8), 0, big);
  if (type == 4)
    PutU32(b, int(at + 8), quint32(value), big);
  else
    PutU16(b, int(at + 8), quint16(value), big);
}

// The reflected CRC-32 that PNG uses, one bit at a time. 0u - (crc & 1u) is all ones or zero, so
// the polynomial is applied only when the bit shifted out was set.
quint32 Crc32(const QByteArray& data) {
  quint32 crc = 0xFFFFFFFFu;
  for (char c : data) {
    crc ^= uchar(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

// Four different corners and unequal sides make each rotation or mirroring distinguishable, and a
// swap of width and height shows in the size.
QImage Quadrants() {
  QImage image(32, 16, QImage::Format_ARGB32);
  QPainter p(&image);
  p.fillRect(0, 0, 16, 8, Qt::red);
  p.fillRect(16, 0, 16, 8, Qt::green);
  p.fillRect(0, 8, 16, 8, Qt::blue);
  p.fillRect(16, 8, 16, 8, Qt::white);
  return image;
}

QByteArray Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (QByteArray(format) == "jpeg") writer.setQuality(95);
  writer.write(image);
  return bytes;
}

// Inserts an Exif APP1 segment directly after the two-byte start marker, ahead of whatever
// segments the encoder wrote. Type 3 stores the value as SHORT, 4 as LONG.
QByteArray JpegWithOrientation(const QImage& image, int value, int type) {
  const QByteArray jpeg = Encode(image, "jpeg");
  // TIFF structure, little-endian: header, IFD0 with one entry, no next IFD.
  QByteArray tiff(8 + 2 + 12 + 4, '\0');
  tiff[0] = 'I';
  tiff[1] = 'I';
  PutU16(tiff, 2, 42, false);
  PutU32(tiff, 4, 8, false);
  PutU16(tiff, 8, 1, false);
  PutOrientationEntry(tiff, 10, value, type, false);
  // The explicit length keeps the two zero bytes, which would otherwise end the string.
  QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray segment("\xFF\xE1", 2);
  // The segment length is big-endian whatever the TIFF part uses, and counts its own two bytes but
  // not the marker: 6 + 26 + 2 = 34, stored as 00 22.
  segment.append(char((app1.size() + 2) >> 8)).append(char((app1.size() + 2) & 0xFF)).append(app1);
  return jpeg.left(2) + segment + jpeg.mid(2);
}

// Follows the header's offset to the first IFD and rewrites its orientation entry in the file's
// own byte order. The result is empty if that IFD holds no tag 274.
QByteArray TiffWithOrientation(const QImage& image, int value, int type) {
  QByteArray tiff = Encode(image, "tiff");
  if (tiff.size() < 8) return {};
  const bool big = tiff[0] == 'M';
  const quint32 ifd = GetU32(tiff, 4, big);
  const quint16 count = GetU16(tiff, ifd, big);
  // Qt's writer stores the tags in ascending order; replace an entry of a tag we do not need
  // for decoding (or 274 itself) so the IFD stays sorted and sized as it was.
  for (int i = 0; i < count; ++i) {
    // Entries are 12 bytes each and start after the two-byte count.
    const qsizetype entry = ifd + 2 + qsizetype(i) * 12;
    const quint16 tag = GetU16(tiff, entry, big);
    if (tag == 274) {
      PutOrientationEntry(tiff, entry, value, type, big);
      return tiff;
    }
  }
  return {};
}

// Writes one full-size frame per item of colourIndex, each filled with that palette index. Indices
// must stay within 0 to 3, since 4 and 5 are control codes here; missing palette entries become
// black.
QByteArray AnimatedGif(int width, int height, const QList<QRgb>& palette, const QList<int>& colourIndex) {
  auto le16 = [](QByteArray& b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  QByteArray gif("GIF89a");
  le16(gif, width);
  le16(gif, height);
  gif.append(char(0x91)).append('\0').append('\0');  // 4-entry global colour table
  for (int i = 0; i < 4; ++i) {
    const QRgb c = i < palette.size() ? palette[i] : 0;
    gif.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
  }
  for (int index : colourIndex) {
    gif.append(char(0x2C));
    le16(gif, 0);
    le16(gif, 0);
    le16(gif, width);
    le16(gif, height);
    gif.append('\0');
    // LZW with 2-bit minimum code size: a clear code (4) before every pixel keeps all codes
    // 3 bits wide; the end code (5) closes the frame.
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    // Packs codes from the low bit upwards. For index 1, the codes 4, 1, 4 give 4 + 8 + 256 = 268
    // in nine bits: byte 0x0C goes out and one bit, 1, stays for the next code.
    auto put = [&](int code) {
      bits |= quint32(code) << count;
      count += 3;
      while (count >= 8) {
        data.append(char(bits & 0xFF));
        bits >>= 8;
        count -= 8;
      }
    };
    for (int p = 0; p < width * height; ++p) {
      put(4);
      put(index);
    }
    put(5);
    if (count > 0) data.append(char(bits & 0xFF));
    gif.append(char(2));
    // Block sizes are a single byte, so the data is cut into pieces of at most 255; the zero byte
    // after the loop ends the frame's data.
    for (qsizetype at = 0; at < data.size(); at += 255) {
      const QByteArray block = data.mid(at, 255);
      gif.append(char(block.size())).append(block);
    }
    gif.append('\0');
  }
  gif.append(char(0x3B));
  return gif;
}

// Claims any size in a few bytes. The checksums are correct, so a reader that verifies them still
// gets as far as the claimed size.
QByteArray PngHeaderOnly(quint32 width, quint32 height) {
  QByteArray ihdr("IHDR");
  QByteArray body(13, '\0');
  PutU32(body, 0, width, true);
  PutU32(body, 4, height, true);
  body[8] = 8;  // bit depth
  body[9] = 6;  // RGBA
  ihdr += body;
  QByteArray png("\x89PNG\r\n\x1A\n", 8);
  QByteArray len(4, '\0');
  PutU32(len, 0, 13, true);
  QByteArray crc(4, '\0');
  PutU32(crc, 0, Crc32(ihdr), true);
  png += len + ihdr + crc;
  // An IDAT chunk with a few bytes of nonsense, then the end.
  QByteArray idat = QByteArray("IDAT") + QByteArray("\x78\x9C\x01\x02", 4);
  PutU32(len, 0, 4, true);
  PutU32(crc, 0, Crc32(idat), true);
  png += len + idat + crc;
  return png;
}

// The CRC covers type and data but not the length, and type must be four bytes.
QByteArray PngChunk(const QByteArray& type, const QByteArray& data) {
  QByteArray length(4, '\0'), crc(4, '\0');
  PutU32(length, 0, quint32(data.size()), true);
  PutU32(crc, 0, Crc32(type + data), true);
  return length + type + data + crc;
}

// Keeps the signature (8 bytes) and the IHDR chunk (4 + 4 + 13 + 4 = 25) of a real PNG, then
// starts a chunk whose stated length is independent of the 11 zero bytes that follow.
QByteArray PngClaimingChunk(const char* type, quint32 length) {
  QByteArray header(4, '\0');
  PutU32(header, 0, length, true);
  return Encode(Photo(8, 8), "png").left(8 + 25) + header + type + QByteArray(11, '\0');
}

QImage Photo(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  quint32 seed = 2024;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, so the grain runs from -8 to 7. The fixed seed makes the
      // picture the same on every call.
      const int grain = int(seed >> 28) - 8;
      image.setPixel(
          x, y,
          qRgb(std::clamp(x * 255 / width + grain, 0, 255), std::clamp(y * 255 / height + grain, 0, 255),
               std::clamp(128 + ((x / 7 + y / 5) % 3) * 40 + grain, 0, 255)));
    }
  }
  return image;
}

QByteArray Jpeg(const QImage& image, bool progressive) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(95);
  writer.setProgressiveScanWrite(progressive);
  writer.write(image);
  return bytes;
}

QByteArray LibJpeg(const QImage& image, bool arithmetic, bool progressive, int restartRows) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  struct Error {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
  } error{};
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&error.pub);
  // libjpeg's default handler ends the process; this one jumps back to setjmp instead. The cast
  // works because pub is the first member of Error.
  error.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1); };
  unsigned char* out = nullptr;
  unsigned long size = 0;
  QByteArray bytes;
  if (!setjmp(error.jump)) {
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space set beforehand, and resets the coding options, so quality, arithmetic
    // coding, restarts and progression must come after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.arith_code = arithmetic ? TRUE : FALSE;
    info.restart_in_rows = restartRows;
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(int(info.next_scanline)));
      jpeg_write_scanlines(&info, &row, 1);
    }
    // Only finishing flushes the data and stores the final pointer and size, so out is read after
    // this.
    jpeg_finish_compress(&info);
    bytes = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
  }
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

qsizetype FindMarker(const QByteArray& jpeg, uchar code) {
  // Header segments only: walk from marker to marker by their lengths.
  for (qsizetype at = 2; at + 4 <= jpeg.size();) {
    if (uchar(jpeg[at]) != 0xFF) return -1;
    if (uchar(jpeg[at + 1]) == code) return at;
    // The length counts itself but not the marker: a segment at 2 with length 16 leads to the next
    // at 20.
    at += 2 + GetU16(jpeg, at + 2, true);
  }
  return -1;
}

QByteArray WithFrameSize(const QByteArray& jpeg, quint16 width, quint16 height) {
  QByteArray bytes = jpeg;
  qsizetype sof = FindMarker(bytes, 0xC0);
  for (const uchar code : {0xC2, 0xC9, 0xCA})
    if (sof < 0) sof = FindMarker(bytes, code);
  if (sof < 0) return {};
  // After the marker come length (2) and precision (1), then height before width. The compressed
  // data still belongs to the old size.
  PutU16(bytes, int(sof + 5), height, true);
  PutU16(bytes, int(sof + 7), width, true);
  return bytes;
}

QByteArray BmpInfoHeader(qint32 width, qint32 height, quint16 bitCount, quint32 compression,
                         quint32 headerSize) {
  // At least 40 bytes are allocated, so the writes below fit even when the size field claims less.
  QByteArray h(int(std::max<quint32>(headerSize, 40)), '\0');
  PutU32(h, 0, headerSize, false);
  PutU32(h, 4, quint32(width), false);
  PutU32(h, 8, quint32(height), false);
  PutU16(h, 12, 1, false);
  PutU16(h, 14, bitCount, false);
  PutU32(h, 16, compression, false);
  return h;
}

QByteArray BmpCoreHeader(qint16 width, qint16 height, quint16 bitCount) {
  QByteArray h(12, '\0');
  PutU32(h, 0, 12, false);
  PutU16(h, 4, quint16(width), false);
  PutU16(h, 6, quint16(height), false);
  PutU16(h, 8, 1, false);
  PutU16(h, 10, bitCount, false);
  return h;
}

QByteArray BmpFile(const QByteArray& header, const QByteArray& table, const QByteArray& bits) {
  QByteArray file(14, '\0');
  file[0] = 'B';
  file[1] = 'M';
  // With a 40-byte header and no table the pixels start at 54.
  const quint32 bitsOffset = quint32(14 + header.size() + table.size());
  PutU32(file, 2, bitsOffset + quint32(bits.size()), false);
  PutU32(file, 10, bitsOffset, false);
  return file + header + table + bits;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty one both give an empty array.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The largest difference in any one channel, alpha included, so a single tolerance bounds all
// four: (10, 20, 30) and (13, 15, 30) at equal alpha are 5 apart.
int ColourDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

}  // namespace TestImages
