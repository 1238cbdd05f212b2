#include "document/CBitmapHolder.h"

#include <QColorSpace>
#include <cstring>

#include "platform/ImageBuffer.h"
#include "platform/ImageSizeBound.h"

CBitmapHolder::CBitmapHolder(const QImage& source) { CopyFrom(source); }

void CBitmapHolder::Reset() {
  m_image = QImage();
  m_quarter = QImage();
  m_nWidth = m_nHeight = m_nPixelCount = m_nStride = 0;
}

void CBitmapHolder::TakeImage(QImage&& image) {
  m_image = std::move(image);
  m_nWidth = m_image.width();
  m_nHeight = m_image.height();
  m_nPixelCount = m_nWidth * m_nHeight;
  m_nStride = static_cast<int32_t>(m_image.bytesPerLine());
}

bool CBitmapHolder::CopyFrom(const QImage& from) {
  const QImage source = from;  // keeps the pixels alive when `from` is this holder's own image
  Reset();
  if (source.isNull() || !FitsImageSizeBound(source.width(), source.height(), 4)) return false;
  QImage copy;
  if (source.format() == QImage::Format_ARGB32) {
    // A plain copy of a working image (the correction makes these): into pooled memory, which
    // spares the page faults of a fresh allocation.
    copy = AllocateImage(source.width(), source.height(), QImage::Format_ARGB32);
    if (copy.isNull()) return false;
    const size_t rowBytes = size_t(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
      std::memcpy(copy.scanLine(y), source.constScanLine(y), rowBytes);
    copy.setColorSpace(source.colorSpace());  // the pixels mean what they meant
  } else {
    copy = source.convertToFormat(QImage::Format_ARGB32);  // a new image, not shared
    if (copy.isNull()) return false;                       // out of memory
  }
  copy.setDotsPerMeterX(0);
  copy.setDotsPerMeterY(0);
  TakeImage(std::move(copy));
  return true;
}

bool CBitmapHolder::CopyFrom24bpp(const QImage& from) {
  const QImage source = from;  // keeps the pixels alive when `from` is this holder's own image
  Reset();
  if (source.isNull() || !FitsImageSizeBound(source.width(), source.height(), 4)) return false;
  // Through the 32-bit form first, so that alpha is dropped without blending: each pixel keeps
  // its stored (not premultiplied) colour bytes.
  QImage argb = source.convertToFormat(QImage::Format_ARGB32);
  if (argb.isNull()) return false;
  QImage rgb = AllocateImage(argb.width(), argb.height(), QImage::Format_BGR888);
  if (rgb.isNull()) return false;
  for (int y = 0; y < argb.height(); ++y) {
    const uchar* in = argb.constScanLine(y);
    uchar* out = rgb.scanLine(y);
    for (int x = 0; x < argb.width(); ++x) {
      out[3 * x + 0] = in[4 * x + 0];
      out[3 * x + 1] = in[4 * x + 1];
      out[3 * x + 2] = in[4 * x + 2];
    }
  }
  TakeImage(std::move(rgb));
  return true;
}

bool CBitmapHolder::Adopt(QImage&& argb32) {
  Reset();
  if (argb32.isNull() || argb32.format() != QImage::Format_ARGB32 ||
      argb32.bytesPerLine() != 4 * static_cast<qsizetype>(argb32.width()) ||
      !FitsImageSizeBound(argb32.width(), argb32.height(), 4))
    return false;
  TakeImage(std::move(argb32));
  return true;
}
