#pragma once

#include <QImage>
#include <cstdint>

// The working image. Everything that enters the program is converted once into the 32-bit
// form (QImage::Format_ARGB32: memory order B, G, R, A, not premultiplied, stride 4 x width);
// Save As and Copy use a temporary 24-bit form (QImage::Format_BGR888: B, G, R, rows padded to
// a multiple of 4 bytes). A holder that is part of a history state is never changed again.
// The pixels stay as the file stored them; the image's colour space (from the file's ICC
// profile) says what they mean, and is kept by every copy.
class CBitmapHolder {
public:
  CBitmapHolder() = default;
  // Empty holder on which CopyFrom(source) has run.
  explicit CBitmapHolder(const QImage& source);
  virtual ~CBitmapHolder() = default;

  CBitmapHolder(const CBitmapHolder&) = delete;
  CBitmapHolder& operator=(const CBitmapHolder&) = delete;

  // Rebuilds the holder as the 32-bit form of the source. False (and empty) when the source has
  // no pixels or is too large for our 32-bit size bound (FitsImageSizeBound).
  bool CopyFrom(const QImage& source);
  // Rebuilds the holder as the 24-bit form; alpha is dropped without blending.
  bool CopyFrom24bpp(const QImage& source);
  // Takes a decoded image that already is Format_ARGB32 without copying its pixels (decoders
  // write straight into the working buffer). False (and empty) when it is not usable.
  bool Adopt(QImage&& argb32);

  const QImage& Bitmap() const { return m_image; }
  // Direct pixel access for the document's edits (the correction, undo and redo). Every call
  // counts as a change of the pixels: caches of them go by Generation().
  QImage& MutableBitmap() {
    ++m_nGeneration;
    m_quarter = QImage();
    return m_image;
  }
  uint64_t Generation() const { return m_nGeneration; }
  // The picture halved twice (Format_ARGB32_Premultiplied), when the decoder made it: the view's
  // first reduced copy. Dropped by the first change of the pixels.
  void SetQuarter(QImage quarter) { m_quarter = std::move(quarter); }
  const QImage* Quarter() const { return m_quarter.isNull() ? nullptr : &m_quarter; }

  int32_t Width() const { return m_nWidth; }
  int32_t Height() const { return m_nHeight; }
  int32_t PixelCount() const { return m_nPixelCount; }
  int32_t Stride() const { return m_nStride; }
  bool IsEmpty() const { return m_nPixelCount == 0; }

private:
  void Reset();
  void TakeImage(QImage&& image);

  QImage m_image;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nPixelCount = 0;
  int32_t m_nStride = 0;
  uint64_t m_nGeneration = 0;
  QImage m_quarter;
};
