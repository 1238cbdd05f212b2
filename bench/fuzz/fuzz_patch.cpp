// Saving a JPEG by patching its blocks, over whatever file decodes: the header, the entropy-coded
// data and its restart markers are read by our own splicer. A file it patches must read again as
// soundly as the original did: the same frame, and no repair by libjpeg where the original
// needed none (a scan that ends on the wrong bit, a lost byte of padding, a marker out of turn).
#include <QImage>
#include <QRect>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "FuzzCommon.h"
#include "platform/ImageBuffer.h"
#include "platform/ImageIO.h"
#include "platform/JpegPatch.h"

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// What libjpeg reads of a file's frame and coefficients: -1 warnings when it cannot.
struct Read {
  int width = 0, height = 0, components = 0;
  long warnings = -1;
};

Read ReadCoefficients(const QByteArray& bytes) {
  Read result;
  jpeg_decompress_struct info{};
  ErrorManager error{};
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1); };
  error.pub.output_message = [](j_common_ptr) {};
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return Read{};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
  jpeg_read_header(&info, TRUE);
  jpeg_read_coefficients(&info);
  jpeg_finish_decompress(&info);
  result = Read{int(info.image_width), int(info.image_height), info.num_components, error.pub.num_warnings};
  jpeg_destroy_decompress(&info);
  return result;
}

void PatchAndCheck(const QByteArray& bytes) {
  const QImage upright = DecodeImageBytes(bytes, true);
  if (upright.isNull() || bytes.size() < 4 || uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xD8) return;
  // Painted: a small area in the middle, and the last pixel (the scan's last MCU).
  QImage painted = upright.copy();
  const std::vector<QRect> areas = {QRect(painted.width() / 2, painted.height() / 2, 5, 3),
                                    QRect(painted.width() - 1, painted.height() - 1, 1, 1)};
  for (const QRect& area : areas) {
    const QRect r = area.intersected(painted.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) painted.setPixel(x, y, ~painted.pixel(x, y) | 0xFF000000);
  }
  const QByteArray patched = JpegPatch::Patch({bytes, true, nullptr}, painted, areas);
  if (patched.isEmpty()) {
    const auto index = JpegPatch::IndexScan(bytes);
    if (index) FUZZ_CHECK(JpegPatch::Patch({bytes, true, index}, painted, areas).isEmpty(), "patch", "patched only with the index");
    return;
  }
  const Read was = ReadCoefficients(bytes), now = ReadCoefficients(patched);
  FUZZ_CHECK(now.warnings >= 0, "patch", "the patched file does not read");
  FUZZ_CHECK(now.width == was.width && now.height == was.height && now.components == was.components, "patch",
             "the patched file has another frame");
  FUZZ_CHECK(was.warnings != 0 || now.warnings == 0, "patch", "the patched file needs repairs the original did not");
  // The index of the scan only spares reading: the file is the same with it.
  const auto index = JpegPatch::IndexScan(bytes);
  if (index) FUZZ_CHECK(JpegPatch::Patch({bytes, true, index}, painted, areas) == patched, "patch", "the index changes the file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PatchAndCheck(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
  ReleaseSpareImageBuffers();
  return 0;
}
