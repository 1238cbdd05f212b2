#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QtGlobal>
#include <optional>

// JPEG through libjpeg-turbo, straight into and out of 32-bit buffers: decoding through its
// libjpeg API, where our own error handling decides which damage refuses a file, encoding
// through its TurboJPEG API.
namespace TurboJpeg {

enum class DecodeResult {
  Ok,
  Failed,       // damaged or cut short: the file cannot be loaded
  TooLarge,     // the frame is larger than a working image can be
  OutOfMemory,  // the memory for the pixels could not be had
  Unsupported,  // CMYK without a profile to convert it by: left to another decoder
};

// Decodes `data` into a new QImage::Format_ARGB32 image (alpha 255). Damage the decoder
// recovers from (stray bytes before a marker, a lost restart marker) is accepted; data that
// runs out before the picture does is refused at once, never filled in grey. Data that lacks
// only its end marker is whole and is read. An RGB image keeps its pixels as stored and carries
// the file's ICC profile as its colour space; CMYK is converted to sRGB by its profile
// (CCmykToRgb).
// With `quarter`, a picture of at least kQuarterMinPixels also gives the picture halved twice
// (ImageReduce.h), made while it decodes; left alone otherwise (CMYK too).
// With `orientation` (2 to 8; its value is read, and set to 1 once applied), the picture comes
// out turned upright, each batch of rows turned as it is decoded; left alone when the decoder
// did not turn it (CMYK, or a file far too small for its size, which is turned after).
DecodeResult Decode(const uchar* data, qsizetype size, QImage& out, QImage* quarter = nullptr,
                    int* orientation = nullptr);
constexpr qint64 kQuarterMinPixels = qint64(4) << 20;
// A baseline block costs at least a few bits; a file that claims more pixels a byte than this
// cannot fill its picture.
constexpr qint64 kMaxTurnedPixelsPerByte = 256;
// The same into a caller-supplied 32-bit buffer of exactly the frame's width x height, `pitch`
// bytes per row. For measuring the decoder alone.
bool DecodeInto(const uchar* data, qsizetype size, uchar* pixels, int width, int height, int pitch);
// The frame size the header claims, from the first bytes of a file: nothing unless the whole
// header (up to the start of the image data) lies within `size` bytes and is sound.
std::optional<QSize> ClaimedSize(const uchar* data, qsizetype size);
// Whether the markers in `data`, the first bytes of a file, reach a frame header (SOFn) before
// they end or turn out damaged, whatever follows it.
bool HasFrameHeader(const uchar* data, qsizetype size);

// Encodes a 32-bit (alpha ignored) or 24-bit BGR image as a baseline JPEG, quality 90 with 4:2:0
// chroma subsampling, and writes it to `out`. False when encoding or writing fails.
bool Encode(const QImage& image, QIODevice& out);

constexpr int kQuality = 90;

}  // namespace TurboJpeg
