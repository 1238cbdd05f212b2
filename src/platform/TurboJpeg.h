#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QtGlobal>

// JPEG through libjpeg-turbo's TurboJPEG API, straight into and out of 32-bit buffers.
namespace TurboJpeg {

enum class DecodeResult {
  Ok,
  Failed,       // damaged, truncated or too large: the file cannot be loaded
  Unsupported,  // a valid JPEG in a colour space we leave to another decoder (CMYK)
};

// Decodes `data` into a new QImage::Format_ARGB32 image (alpha 255).
DecodeResult Decode(const uchar* data, qsizetype size, QImage& out);
// Decodes into a caller-supplied 32-bit buffer of exactly width x height (from ReadHeader),
// `pitch` bytes per row. For measuring the decoder alone.
bool DecodeInto(const uchar* data, qsizetype size, uchar* pixels, int width, int height, int pitch);
bool ReadHeader(const uchar* data, qsizetype size, int& width, int& height);

// Encodes a 32-bit (alpha ignored) or 24-bit BGR image as a baseline JPEG, quality 90 with 4:2:0
// chroma subsampling, and writes it to `out`. False when encoding or writing fails.
bool Encode(const QImage& image, QIODevice& out);

constexpr int kQuality = 90;

}  // namespace TurboJpeg
