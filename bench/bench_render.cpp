// Rendering of the image view through its own painting code into an offscreen target:
// a 6000 x 4000 photograph-like image in a 1600 x 1000 view.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "platform/IPrompt.h"
#include "platform/ImageIO.h"
#include "view/CKestrinView.h"

namespace {

constexpr int kImageWidth = 6000, kImageHeight = 4000;
constexpr int kClientWidth = 1600, kClientHeight = 1000;

class NoPrompt : public IPrompt {
public:
  void Message(const QString&) override {}
  Answer AskYesNoCancel(const QString&) override { return Answer::No; }
  std::optional<QString> SaveFileName(const QString&, const QString&, const QString&, int) override {
    return {};
  }
  std::optional<QString> OpenFileName(const QString&) override { return {}; }
};

// Smooth shading, edges and fine grain, like a photograph: nothing a scaler can skip.
const QImage& PhotoLike() {
  static const QImage image = [] {
    QImage img(kImageWidth, kImageHeight, QImage::Format_ARGB32);
    uint32_t seed = 7;
    for (int y = 0; y < kImageHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
      for (int x = 0; x < kImageWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = static_cast<int>(seed >> 28) - 8;
        const double u = x / static_cast<double>(kImageWidth), v = y / static_cast<double>(kImageHeight);
        int r = static_cast<int>(120 + 90 * std::sin(6 * u + 2 * v)) + grain;
        int g = static_cast<int>(110 + 70 * std::cos(5 * v - 3 * u)) + grain;
        int b = ((x / 150 + y / 150) % 2) ? 180 + grain : 60 + grain;
        row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
      }
    }
    return img;
  }();
  return image;
}

struct Scene {
  NoPrompt prompt;
  CKestrinDoc doc{&prompt};
  CKestrinView view{&doc};
  QImage target{kClientWidth, kClientHeight, QImage::Format_RGB32};

  Scene() {
    doc.SetView(&view);
    view.resize(kClientWidth + view.verticalScrollBar()->sizeHint().width(),
                kClientHeight + view.horizontalScrollBar()->sizeHint().height());
    view.show();
    doc.ReplaceImage(std::make_shared<CBitmapHolder>(PhotoLike()));
  }
  void Paint() {
    QPainter painter(&target);
    view.PaintClient(painter, target.rect());
  }
};

void BM_FrameCopy(benchmark::State& state) {
  std::vector<uint32_t> from(static_cast<size_t>(kClientWidth) * kClientHeight, 0x11223344u);
  std::vector<uint32_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()) * 4);
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond);

// A full repaint after a zoom or scroll change: the image layer is drawn anew each time, at a
// scroll position in the middle of the image, alternating by one pixel.
void BM_RenderStale(benchmark::State& state) {
  Scene scene;
  scene.view.SetZoom(static_cast<float>(state.range(0)), -1, -1, false);
  scene.view.ScrollTo(scene.view.MaxScrollX() / 2, scene.view.MaxScrollY() / 2);
  scene.Paint();  // reduced copies for this zoom are made once, as on the first paint
  int step = 0;
  for (auto _ : state) {
    const int d = (step++ % 2) ? 1 : -1;
    scene.view.ScrollTo(scene.view.ScrollX() + d, scene.view.ScrollY() + d);
    scene.view.InvalidateImageLayer();
    scene.Paint();
  }
}
BENCHMARK(BM_RenderStale)
    ->Arg(5)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Arg(400)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

// What hovering and dragging cost: the layer is valid, ten outlines are drawn over it.
void BM_RenderRects(benchmark::State& state) {
  Scene scene;
  for (int i = 0; i < 10; ++i) scene.doc.AddRect({300 + 500 * i, 1500 + 100 * (i % 3), 220, 180});
  scene.Paint();
  for (auto _ : state) scene.Paint();
}
BENCHMARK(BM_RenderRects)->Unit(benchmark::kMillisecond);

// The photograph as a JPEG file; `adobeRgb` embeds an Adobe RGB profile, which the view
// converts to sRGB when it draws.
QString WriteJpeg(const QString& path, bool adobeRgb) {
  QImage photo = PhotoLike().convertToFormat(QImage::Format_RGB32);
  if (adobeRgb) photo.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  QImageWriter writer(path, "jpeg");
  writer.setQuality(90);
  writer.write(photo);
  return path;
}

const QString& JpegPath(bool adobeRgb = false) {
  static QTemporaryDir dir;
  static const QString plain = WriteJpeg(dir.filePath(QStringLiteral("photo.jpg")), false);
  static const QString adobe = WriteJpeg(dir.filePath(QStringLiteral("adobe.jpg")), true);
  return adobeRgb ? adobe : plain;
}

// Decoding the same file alone: the reference for BM_OpenToFirstPaint.
void BM_DecodeRenderPhoto(benchmark::State& state) {
  const QString& path = JpegPath();
  for (auto _ : state) {
    QImage image = DecodeImageFile(path, true);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_DecodeRenderPhoto)->Unit(benchmark::kMillisecond);

// From the path to the first finished paint: open (read, decode, working image), fit, first
// image layer.
void OpenToFirstPaint(benchmark::State& state, bool adobeRgb) {
  const QString& path = JpegPath(adobeRgb);
  Scene scene;
  for (auto _ : state) {
    scene.doc.OpenDocumentFile(path);
    scene.Paint();
  }
}
void BM_OpenToFirstPaint(benchmark::State& state) { OpenToFirstPaint(state, false); }
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same with an Adobe RGB profile: the first image layer is converted to sRGB.
BENCHMARK_CAPTURE(OpenToFirstPaint, AdobeRgb, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// The view's share of the first paint of a new image: reduced copies and the image layer at
// the fitted zoom (two working images taken in turn, so that nothing is cached).
void BM_FirstPaintOfNewImage(benchmark::State& state) {
  Scene scene;
  const auto a = std::make_shared<CBitmapHolder>(PhotoLike());
  const auto b = std::make_shared<CBitmapHolder>(PhotoLike());
  int turn = 0;
  for (auto _ : state) {
    scene.doc.ReplaceImage((turn++ % 2) ? a : b);
    scene.Paint();
  }
}
BENCHMARK(BM_FirstPaintOfNewImage)->Unit(benchmark::kMillisecond);

}  // namespace
