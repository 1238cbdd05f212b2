#include <benchmark/benchmark.h>

#include <QImage>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "PhotoLike.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "redeye/EyeRect.h"
#include "redeye/RedEye.h"
#include "redeye/RedEyeDetect.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
// Two eyes with red pupils 60 pixels across, each in a loose 240 x 240 rectangle.
const std::vector<EyeRect> kAreas{{2380, 1880, 240, 240}, {3380, 1880, 240, 240}};

// Twenty pairs of eyes spread over the photograph, for a long session's corrections.
std::vector<EyeRect> PairAreas(int pair) {
  const int x = 200 + (pair % 4) * 1450, y = 200 + (pair / 4) * 750;
  return {{x, y, 240, 240}, {x + 600, y, 240, 240}};
}

// A 24-megapixel photograph: skin, and eyes (iris, red pupil, catch-light) in the areas.
QImage MakePhoto(const std::vector<EyeRect>& areas = kAreas) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  image.fill(qRgb(214, 170, 140));
  for (const EyeRect& a : areas) {
    const double cx = a.X + a.Width / 2.0;
    const double cy = a.Y + a.Height / 2.0;
    for (int y = a.Y; y < a.Y + a.Height; ++y)
      for (int x = a.X; x < a.X + a.Width; ++x) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        const int t = (x * 7 + y * 13) % 9 - 4;  // texture
        QRgb c = qRgb(214 + t, 170 + t, 140 + t);
        if (d < 100) c = qRgb(235 + t / 2, 230 + t, 225 + t);  // sclera
        if (d < 60) c = qRgb(80 + t, 110 + t, 150 + t);        // iris
        if (d < 30) c = qRgb(200 + t, 30 + t, 40 + t);         // red pupil
        if (std::hypot(x - cx + 10, y - cy + 10) < 5) c = qRgb(250, 250, 250);
        image.setPixel(x, y, c);
      }
  }
  return image;
}

// The floor: one copy of the working image's pixels.
void BM_ImageCopy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
  std::vector<uchar> from(bytes, 1);
  std::vector<uchar> to(bytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ImageCopy)->Unit(benchmark::kMillisecond);

// The effect alone; its work follows the areas, not the image.
void BM_CorrectEffect(benchmark::State& state) {
  const QImage original = MakePhoto();
  QImage image = original.copy();
  for (auto _ : state) {
    state.PauseTiming();
    for (const EyeRect& a : kAreas)  // put the red pupils back
      for (int y = a.Y; y < a.Y + a.Height; ++y)
        std::memcpy(image.scanLine(y) + 4 * a.X, original.constScanLine(y) + 4 * a.X, 4 * a.Width);
    state.ResumeTiming();
    ApplyRedEyeCorrection(image, kAreas);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CorrectEffect)->Unit(benchmark::kMillisecond);

// The whole "赤目直し" command: the pixels kept for undo, the effect, the history step.
void BM_CorrectCommand(benchmark::State& state) {
  CKestrinDoc doc(nullptr);
  doc.ReplaceImage(std::make_shared<CBitmapHolder>(MakePhoto()));
  for (const EyeRect& a : kAreas) doc.AddRect(a);
  const int marked = doc.History().CurrentIndex();
  for (auto _ : state) {
    state.PauseTiming();
    // Back to the red pupils and their rectangles, keeping the history small.
    if (doc.History().CurrentIndex() > marked) doc.OnEditUndo();
    state.ResumeTiming();
    doc.CorrectRedEye();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CorrectCommand)->Unit(benchmark::kMillisecond);

// Twenty corrections of two eyes each, as a long session makes them (each pair drawn, then
// corrected): `held_bytes` counts the bytes the history holds beyond the live image, which keeps
// of each correction only the pixels it changed; `held_of_image` relates them to the image.
void BM_HistoryTwentyCorrections(benchmark::State& state) {
  std::vector<EyeRect> all;
  for (int pair = 0; pair < 20; ++pair)
    for (const EyeRect& a : PairAreas(pair)) all.push_back(a);
  const QImage photo = MakePhoto(all);
  size_t held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CKestrinDoc doc(nullptr);
    doc.ReplaceImage(std::make_shared<CBitmapHolder>(photo));
    state.ResumeTiming();
    for (int pair = 0; pair < 20; ++pair) {
      for (const EyeRect& a : PairAreas(pair)) doc.AddRect(a);
      doc.CorrectRedEye();
    }
    held = doc.History().HeldBytes();
    benchmark::ClobberMemory();
  }
  const double imageBytes = double(kWidth) * kHeight * 4;
  state.counters["held_bytes"] = double(held);
  state.counters["held_of_image"] = double(held) / imageBytes;
}
BENCHMARK(BM_HistoryTwentyCorrections)->Unit(benchmark::kMillisecond)->Iterations(3);

// Undo and redo of one correction: the pixels of the two areas go back and forth.
void BM_UndoRedoCorrection(benchmark::State& state) {
  CKestrinDoc doc(nullptr);
  doc.ReplaceImage(std::make_shared<CBitmapHolder>(MakePhoto()));
  for (const EyeRect& a : kAreas) doc.AddRect(a);
  doc.CorrectRedEye();
  for (auto _ : state) {
    doc.OnEditUndo();
    doc.OnEditRedo();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UndoRedoCorrection)->Unit(benchmark::kMillisecond);

// Times the search over one picture; `found` counts its rectangles.
void TimeSearch(benchmark::State& state, const QImage& photo) {
  size_t found = 0;
  for (auto _ : state) {
    const std::optional<std::vector<EyeRect>> rects = DetectRedEyes(photo);
    found = rects ? rects->size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = double(found);
}

// The red-eye search over a whole 24-megapixel photograph-like picture with three faces' worth
// of eyes drawn in (white, iris, red pupil of radius 6 to 20 with its catch-light, on skin).
// `found` is how many pupils it framed (6 expected). To be set against BM_DecodeOnly.
void BM_DetectRedEyes(benchmark::State& state) {
  QImage photo = MakePhotoLike(kWidth, kHeight);
  const struct {
    int x, y;
    double pupil;
  } faces[] = {{1500, 1200, 20}, {3800, 2600, 10}, {4800, 900, 6}};
  for (const auto& f : faces) {
    const double s = f.pupil / 10.0;
    for (int y = int(f.y - 60 * s); y < int(f.y + 120 * s); ++y)  // skin around the eyes
      for (int x = int(f.x - 60 * s); x < int(f.x + 200 * s); ++x) photo.setPixel(x, y, qRgb(222, 178, 150));
    for (const double ex : {double(f.x), f.x + 140 * s}) {
      for (int y = int(f.y - 25 * s); y <= int(f.y + 25 * s); ++y)
        for (int x = int(ex - 40 * s); x <= int(ex + 40 * s); ++x) {
          const double dx = (x - ex) / (40 * s), dy = (y - f.y) / (20 * s);
          const double d = std::hypot(x - ex, double(y - f.y));
          QRgb c = photo.pixel(x, y);
          if (dx * dx + dy * dy <= 1) c = qRgb(236, 232, 226);  // white of the eye
          if (d <= 1.9 * f.pupil) c = qRgb(90, 70, 55);         // iris
          if (d <= f.pupil) c = qRgb(200, 32, 40);              // red pupil
          if (std::hypot(x - ex + f.pupil / 3, y - f.y + f.pupil / 3) <= f.pupil / 5) c = qRgb(250, 250, 250);
          photo.setPixel(x, y, c);
        }
    }
  }
  TimeSearch(state, photo);
}
BENCHMARK(BM_DetectRedEyes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same search over the same picture without the faces: a photograph with no eyes must cost
// no more than one with them, although its shading offers many red candidates that no eye ends.
// `found` is 0 expected.
void BM_DetectRedEyesNoEyes(benchmark::State& state) {
  const QImage photo = MakePhotoLike(kWidth, kHeight);
  TimeSearch(state, photo);
}
BENCHMARK(BM_DetectRedEyesNoEyes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
