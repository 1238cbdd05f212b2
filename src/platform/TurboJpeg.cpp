#include "platform/TurboJpeg.h"

#include <turbojpeg.h>

#include <cstring>
#include <limits>
#include <memory>

#include "document/CBitmapHolder.h"
#include "platform/ImageBuffer.h"

namespace {

struct HandleDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

// A fresh handle per call: after an error a handle is not reliably usable again.
Handle Decompressor() { return Handle(tjInitDecompress()); }
Handle Compressor() { return Handle(tjInitCompress()); }

// Format_ARGB32 is 0xAARRGGBB in native order.
constexpr int kPixelFormat32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRA : TJPF_ARGB;

bool DecompressTo(tjhandle h, const uchar* data, qsizetype size, uchar* pixels, int width, int height,
                  int pitch) {
  if (tjDecompress2(h, data, static_cast<unsigned long>(size), pixels, width, pitch, height, kPixelFormat32,
                    0) == 0)
    return true;
  if (tjGetErrorCode(h) != TJERR_WARNING) return false;
  // Warnings about stray bytes leave a complete picture and are accepted, as other viewers do;
  // a file that ends before its image data does is refused rather than shown half grey.
  const char* message = tjGetErrorStr2(h);
  return !(message && std::strstr(message, "Premature end"));
}

}  // namespace

namespace TurboJpeg {

bool ReadHeader(const uchar* data, qsizetype size, int& width, int& height) {
  const Handle handle = Decompressor();
  tjhandle h = handle.get();
  if (!h || !data || size <= 0 || size > qsizetype(ULONG_MAX)) return false;
  int subsamp = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(h, data, static_cast<unsigned long>(size), &width, &height, &subsamp,
                          &colorspace) != 0)
    return false;
  return width > 0 && height > 0;
}

DecodeResult Decode(const uchar* data, qsizetype size, QImage& out) {
  const Handle handle = Decompressor();
  tjhandle h = handle.get();
  if (!h || !data || size <= 0) return DecodeResult::Failed;
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h, data, static_cast<unsigned long>(size), &width, &height, &subsamp,
                          &colorspace) != 0)
    return DecodeResult::Failed;
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return DecodeResult::Unsupported;
  if (!CBitmapHolder::FitsSizeBound(width, height, 4)) return DecodeResult::Failed;
  QImage image = AllocateImage(width, height, QImage::Format_ARGB32);
  if (image.isNull()) return DecodeResult::Failed;
  if (!DecompressTo(h, data, size, image.bits(), width, height, static_cast<int>(image.bytesPerLine())))
    return DecodeResult::Failed;
  out = std::move(image);
  return DecodeResult::Ok;
}

bool DecodeInto(const uchar* data, qsizetype size, uchar* pixels, int width, int height, int pitch) {
  const Handle handle = Decompressor();
  tjhandle h = handle.get();
  return h && data && size > 0 && DecompressTo(h, data, size, pixels, width, height, pitch);
}

bool Encode(const QImage& image, QIODevice& out) {
  const Handle handle = Compressor();
  tjhandle h = handle.get();
  if (!h || image.isNull()) return false;
  QImage source = image;
  int pixelFormat;
  if (source.format() == QImage::Format_BGR888) {
    pixelFormat = TJPF_BGR;
  } else {
    if (source.format() != QImage::Format_ARGB32 && source.format() != QImage::Format_RGB32)
      source = source.convertToFormat(QImage::Format_ARGB32);
    pixelFormat = kPixelFormat32;
  }
  if (source.isNull()) return false;
  // A buffer of the worst-case size up front spares the encoder growing (and copying) its output;
  // the pages it never writes cost nothing.
  unsigned long jpegSize = tjBufSize(source.width(), source.height(), TJSAMP_420);
  uchar* jpeg = jpegSize <= static_cast<unsigned long>(std::numeric_limits<int>::max())
                    ? tjAlloc(static_cast<int>(jpegSize))
                    : nullptr;
  const int flags = jpeg ? TJFLAG_NOREALLOC : 0;
  if (!jpeg) jpegSize = 0;
  const int rc = tjCompress2(h, source.constBits(), source.width(), static_cast<int>(source.bytesPerLine()),
                             source.height(), pixelFormat, &jpeg, &jpegSize, TJSAMP_420, kQuality, flags);
  const bool ok = rc == 0 && jpeg && jpegSize > 0 &&
                  out.write(reinterpret_cast<const char*>(jpeg), qint64(jpegSize)) == qint64(jpegSize);
  tjFree(jpeg);
  return ok;
}

}  // namespace TurboJpeg
