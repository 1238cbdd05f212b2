// The whole way from a file's bytes to the working image, as Open, Paste and a drop take it:
// format sniffing, our JPEG and BMP readers, Qt's readers for the rest, the orientation tag.
// A decoded image is what every later step counts on: 32 bits per pixel, rows 4 x width apart,
// within the size bound; a refusal says why.
#include <QImage>

#include "FuzzCommon.h"
#include "platform/ImageBuffer.h"
#include "platform/ImageIO.h"
#include "platform/ImageSizeBound.h"

namespace {

void DecodeAndCheck(const QByteArray& bytes) {
  IoFailure failure = IoFailure::None;
  const QImage image = DecodeImageBytes(bytes, true, &failure);
  if (image.isNull()) {
    FUZZ_CHECK(failure != IoFailure::None, "decode", "refused without a reason");
    return;
  }
  FUZZ_CHECK(failure == IoFailure::None, "decode", "decoded but reported a failure");
  FUZZ_CHECK(image.format() == QImage::Format_ARGB32, "decode", "not 32-bit ARGB");
  FUZZ_CHECK(image.bytesPerLine() == 4 * qsizetype(image.width()), "decode", "rows not 4 x width apart");
  FUZZ_CHECK(FitsImageSizeBound(image.width(), image.height(), 4), "decode", "larger than the size bound");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeAndCheck(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
  // The pool keeps released pixel memory for the next image: handed back after each input, so
  // that the memory limit blames the input that asked for it.
  ReleaseSpareImageBuffers();
  return 0;
}
