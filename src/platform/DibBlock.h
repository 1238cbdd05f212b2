#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <cstdint>
#include <optional>

// A device-independent bitmap as other programs hand it over: a BITMAPINFOHEADER (or a larger
// header that begins like one), a colour table of 4-byte entries, then the pixel bits. We work
// out where the bits begin and check that everything the header claims lies inside the block;
// the pixels themselves are decoded by the image codecs, except 16-bit ones (Decode16Bit).
namespace DibBlock {

inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitfields = 3;
inline constexpr int kCoreHeaderSize = 12;
inline constexpr int kInfoHeaderSize = 40;
inline constexpr int kFileHeaderSize = 14;

struct Layout {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative for top-down rows
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t clrUsed = 0;
  int64_t colorEntries = 0;  // 4-byte entries between the header and the bits
  int64_t bitsOffset = 0;    // from the start of the header
};

// Colour-table entries between header and bits. 1-bit images always carry two, whatever
// biClrUsed says; 16- and 32-bit images with bit fields carry the three masks after the header
// whatever its size.
int64_t ColorTableEntries(int bitCount, uint32_t compression, uint32_t clrUsed);

// The layout of a header-only DIB, or nothing when the header is too small, the image has no
// pixels or is too large for a working image, the header or the colour table reach past the
// block, or the bits after them cannot hold the image: the rows of an uncompressed image reach
// past the block, or run-length bits are far too few for the size claimed.
std::optional<Layout> ReadLayout(QByteArrayView dib);

// The same checks for a whole BMP file (a file header, then a DIB, 12-byte OS/2 headers too),
// whose bits start where the file header says but never inside the DIB header; `bitsOffset`
// counts from the start of the file. Run before the codecs see a file, so that a few bytes
// claiming a huge image are refused instead of decoded into a blank one.
std::optional<Layout> ReadFileLayout(QByteArrayView file);

// The pixels of an uncompressed 16-bit BMP file whose layout ReadFileLayout gave, as
// QImage::Format_ARGB32: each channel widened to 8 bits by repeating its high bits, so that
// 5-bit white is 255 (the codecs shift and leave 248). BI_RGB is 5-5-5; BI_BITFIELDS brings its
// masks. Nothing for other images, and for masks that are not runs of bits or that carry alpha,
// which stay with the codecs; a null image when the memory could not be had.
std::optional<QImage> Decode16Bit(QByteArrayView file, const Layout& layout);

// The pixels of an uncompressed 24- or 32-bit image with a 40-byte header, whose layout
// ReadLayout (`block` the DIB) or ReadFileLayout (`block` the file) gave, as
// QImage::Format_ARGB32 in pooled memory, opaque: what the codecs make of it (a 32-bit image's
// fourth byte is no alpha there), in one pass instead of row by row through a file copy.
// Nothing for other images, which stay with the codecs; a null image when the memory could not
// be had or the work it runs in was told to stop (WorkProgress::Cancelled).
std::optional<QImage> DecodeUncompressed(QByteArrayView block, const Layout& layout);

// A BMP file for the codecs: a file header whose bit offset is the one worked out above, then
// the block. For palette images the colour count in the copied header says how many entries
// the table really has, so that the codec reads the same table.
std::optional<QByteArray> ToBmpFile(QByteArrayView dib);

// True when `bytes` is a whole BMP file ("BM", a file header whose bit offset and DIB header
// lie inside it), as image/bmp offers carry on X11 and Wayland.
bool IsBmpFile(QByteArrayView bytes);

}  // namespace DibBlock
