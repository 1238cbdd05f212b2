// Save As over whatever a file says about itself: the metadata read from the input goes onto a
// small JPEG and PNG of our own encoders, as the document saves them, and the result is read
// again. Whatever the input said, the saved file must still be the picture: it decodes, at its
// size, and a JPEG that we turned upright does not say it needs turning again.
#include <QBuffer>
#include <QImage>

#include "FuzzCommon.h"
#include "platform/ImageIO.h"
#include "platform/ImageMetadata.h"
#include "platform/Orientation.h"
#include "platform/TurboJpeg.h"

namespace {

// Not square, so that a picture turned by a quarter shows in its size.
const QSize kSize(24, 16);

struct Encoded {
  QByteArray jpeg, png;
};

// Encoded once: the fuzzer's time goes to the metadata, not to the encoders.
const Encoded& Pictures() {
  static const Encoded encoded = [] {
    QImage picture(kSize, QImage::Format_ARGB32);
    for (int y = 0; y < kSize.height(); ++y)
      for (int x = 0; x < kSize.width(); ++x) picture.setPixel(x, y, qRgb(10 * x, 200 - 10 * y, 90));
    Encoded e;
    QBuffer buffer(&e.jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!TurboJpeg::Encode(picture, buffer)) fuzz::Fail("setup", "the JPEG encoder failed");
    e.png = EncodePng(picture, false);
    if (e.png.isEmpty()) fuzz::Fail("setup", "the PNG encoder failed");
    return e;
  }();
  return encoded;
}

void CheckSaved(const QByteArray& saved, const ImageMetadata& metadata, const char* format) {
  FUZZ_CHECK(DecodeImageBytes(saved, false).size() == kSize, format,
             "the saved file no longer decodes to the picture's size");
  if (metadata.orientationApplied) {
    const int tag = ReadOrientationTag(saved);
    FUZZ_CHECK(tag == 0 || tag == 1, format, "the saved file asks to be turned again");
    FUZZ_CHECK(DecodeImageBytes(saved, true).size() == kSize, format,
               "the saved file opens turned although its pixels were upright");
  }
  // Opening the saved file reads its metadata again: that must hold too.
  (void)ReadImageMetadata(saved);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  (void)Pictures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  const ImageMetadata metadata = ReadImageMetadata(bytes);
  if (metadata.IsEmpty()) return 0;
  CheckSaved(WithJpegMetadata(Pictures().jpeg, metadata, kSize), metadata, "jpeg");
  CheckSaved(WithPngMetadata(Pictures().png, metadata, kSize), metadata, "png");
  return 0;
}
