// Copy and the reader on a photograph-sized image: what the user waits for after Ctrl+C, and
// what a drag costs when it enters the view (test mode) and when it is dropped.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImageWriter>
#include <QMimeData>
#include <QTemporaryDir>

#include "PhotoLike.h"
#include "document/CBitmapHolder.h"
#include "exchange/ClipboardTempFile.h"
#include "exchange/CopyCommand.h"
#include "exchange/ImageReader.h"
#include "exchange/UriList.h"

namespace {

const CBitmapHolder& PhotoHolder() {
  static const CBitmapHolder holder(MakeGradientPhoto());
  return holder;
}

// Copy's work without the clipboard: the bitmap form and the temporary PNG.
void BM_CopyBuildData(benchmark::State& state) {
  QTemporaryDir dir;
  qputenv("TMPDIR", QFile::encodeName(dir.path()));
  const CBitmapHolder& photo = PhotoHolder();
  for (auto _ : state) {
    auto data = CopyCommand::BuildCopyData(photo);
    benchmark::DoNotOptimize(data.get());
  }
  qunsetenv("TMPDIR");
}
BENCHMARK(BM_CopyBuildData)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A file dragged in from a file manager: test mode on entry, then the full read on drop.
void BM_DragEnterTestMode(benchmark::State& state) {
  QMimeData data;
  data.setData("text/uri-list", UriList::ForFile("/home/user/Pictures/photo.jpg"));
  for (auto _ : state) benchmark::DoNotOptimize(ImageReader::ReadImage(data, nullptr));
}
BENCHMARK(BM_DragEnterTestMode);

void BM_DropJpegFile(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath("photo.jpg");
  PhotoHolder().Bitmap().save(path, "JPEG", 90);
  QMimeData data;
  data.setData("text/uri-list", UriList::ForFile(path));
  for (auto _ : state) {
    auto out = std::make_shared<CBitmapHolder>();
    benchmark::DoNotOptimize(ImageReader::ReadImage(data, out));
  }
}
BENCHMARK(BM_DropJpegFile)->Unit(benchmark::kMillisecond);

// A header-only DIB of the photograph, as image/bmp bytes.
void BM_ReadDib(benchmark::State& state) {
  QByteArray bmp;
  {
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "BMP").write(PhotoHolder().Bitmap().convertToFormat(QImage::Format_RGB888));
  }
  QMimeData data;
  data.setData("image/bmp", bmp.mid(14));
  for (auto _ : state) {
    auto out = std::make_shared<CBitmapHolder>();
    if (!ImageReader::ReadImage(data, out)) state.SkipWithError("DIB not read");
  }
}
BENCHMARK(BM_ReadDib)->Unit(benchmark::kMillisecond);

}  // namespace
