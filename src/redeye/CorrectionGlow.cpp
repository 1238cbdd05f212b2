// Glows: the pale middle of a pupil the flash lit hard, told from a catch-light by how slowly it
// rises.

#include <cmath>

#include "redeye/Correction.h"
#include "redeye/CorrectionTuning.h"
#include "redeye/Regions.h"

namespace Correction {

using namespace CorrectionTuning;
using Regions::Connectivity;
using Regions::Step;

namespace {

// A Sobel gradient is 8 times the rise per pixel.
constexpr double kSobelScale = 8.0;

// The Sobel gradient of f at a window pixel, squared: 64 times the square of its rise per pixel.
template <typename F>
int GradientSquared(F f, int x, int y) {
  const int gx = f(x + 1, y - 1) + 2 * f(x + 1, y) + f(x + 1, y + 1) - f(x - 1, y - 1) - 2 * f(x - 1, y) -
                 f(x - 1, y + 1);
  const int gy = f(x - 1, y + 1) + 2 * f(x, y + 1) + f(x + 1, y + 1) - f(x - 1, y - 1) - 2 * f(x, y - 1) -
                 f(x + 1, y - 1);
  return gx * gx + gy * gy;
}

// GradientSquared of the window's LowAt, read straight from the rows away from the window's edge.
int LowGradientSquared(const Window& window, int x, int y) {
  if (x > 0 && y > 0 && x + 1 < window.w && y + 1 < window.h) {
    const uchar* up = window.Src(x - 1, y - 1);
    const uchar* mid = up + window.srcStride;
    const uchar* down = mid + window.srcStride;
    constexpr int k1 = kPixelBytes;
    constexpr int k2 = 2 * kPixelBytes;
    auto low = [](const uchar* p) { return RedEyeColour::LowOfGreenBlue(p); };
    const int gx = low(up + k2) + 2 * low(mid + k2) + low(down + k2) - low(up) - 2 * low(mid) - low(down);
    const int gy =
        low(down) + 2 * low(down + k1) + low(down + k2) - low(up) - 2 * low(up + k1) - low(up + k2);
    return gx * gx + gy * gy;
  }
  return GradientSquared([&](int px, int py) { return window.LowAt(px, py); }, x, y);
}

// Over how many pixels the pupil's redness rises from the iris's: its contrast over the steep part
// of its edge (the upper quartile of the gradient along the red region's outline, catch-lights left
// out). Zero when the outline is too short to tell.
double EdgeWidth(Window& window, const Pupil& pupil) {
  const int ww = window.w;
  const int wh = window.h;
  auto red = [&](int x, int y) {
    return window.RednessAt(std::clamp(x, 0, ww - 1), std::clamp(y, 0, wh - 1));
  };
  const int lw = pupil.box.Width();
  const int lh = pupil.box.Height();
  constexpr auto kRed = static_cast<uint8_t>(FillClass::kRed);
  constexpr auto kHole = static_cast<uint8_t>(FillClass::kHole);
  constexpr auto kOut = static_cast<uint8_t>(FillClass::kOutside);
  Histogram hist{};
  int n = 0;
  for (int ly = 0; ly < lh; ++ly) {
    const uint8_t* row = &pupil.fill[static_cast<size_t>(ly) * lw];
    for (int lx = 0; lx < lw; ++lx) {
      if (row[lx] != kRed) continue;
      const uint8_t left = lx > 0 ? row[lx - 1] : kOut;
      const uint8_t right = lx + 1 < lw ? row[lx + 1] : kOut;
      const uint8_t up = ly > 0 ? row[lx - lw] : kOut;
      const uint8_t down = ly + 1 < lh ? row[lx + lw] : kOut;
      const bool outline = left == kOut || right == kOut || up == kOut || down == kOut;
      const bool hole = left == kHole || right == kHole || up == kHole || down == kHole;
      if (!outline || hole) continue;  // inside the region, or beside a catch-light
      const int g = static_cast<int>(
          std::sqrt(GradientSquared(red, lx + pupil.box.x0, ly + pupil.box.y0)) / kSobelScale + 0.5);
      ++hist[std::min(255, g)];
      ++n;
    }
  }
  if (n < kMinOutline) return 0.0;
  return (pupil.redness - pupil.ringRedness) / std::max(1, Percentile(hist, n, kEdgePercentile));
}

// A bright region's box with a margin for its edge, and per pixel of it: the squared gradient of
// the green-blue, its value, and flags.
struct BrightRegion {
  enum : uint8_t { kInRegion = 1, kSharp = 2, kHigh = 4, kCatch = 8, kSeen = 16, kNear = 32 };
  Box box;
  int bw = 0;
  int bh = 0;
  std::vector<int> grad;
  std::vector<int> value;
  std::vector<uint8_t> flags;
  int peak = 0;      // the highest value in the region
  int steepest = 0;  // the steepest gradient over it and the pixels around it

  // Calls visit(j) for each 8-neighbour j of box index k.
  template <typename Visit>
  void Neighbours(int k, Visit&& visit) const {
    const int x = k % bw;
    const int y = k / bw;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if ((dx != 0 || dy != 0) && x + dx >= 0 && y + dy >= 0 && x + dx < bw && y + dy < bh)
          visit((y + dy) * bw + x + dx);
  }
  bool Has(size_t k, uint8_t flag) const { return (flags[k] & flag) != 0; }
};

// Measures the region in the scratch (indices into the written box).
BrightRegion MeasureBright(const Window& window, const Box& write) {
  const int ww = write.Width();
  const Buffer<int32_t>& region = window.scratch->region;
  BrightRegion br;
  Box box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const int32_t i : region) {
    const int x = i % ww + write.x0;
    const int y = i / ww + write.y0;
    box = Box{std::min(box.x0, x - kGlowBoxMargin), std::min(box.y0, y - kGlowBoxMargin),
              std::max(box.x1, x + 1 + kGlowBoxMargin), std::max(box.y1, y + 1 + kGlowBoxMargin)};
  }
  br.box = box;
  br.bw = box.Width();
  br.bh = box.Height();
  br.grad.resize(static_cast<size_t>(br.bw) * br.bh);
  br.value.resize(br.grad.size());
  br.flags.assign(br.grad.size(), 0);
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      const size_t k = static_cast<size_t>(y - box.y0) * br.bw + (x - box.x0);
      br.grad[k] = LowGradientSquared(window, x, y);
      br.value[k] = window.LowAt(x, y);
    }
  for (const int32_t i : region) {
    const int k = (i / ww + write.y0 - box.y0) * br.bw + (i % ww + write.x0 - box.x0);
    br.flags[static_cast<size_t>(k)] |= BrightRegion::kInRegion;
    br.peak = std::max(br.peak, br.value[static_cast<size_t>(k)]);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        br.steepest = std::max(br.steepest, br.grad[static_cast<size_t>(k + dy * br.bw + dx)]);
  }
  return br;
}

// Gathers into `piece` the 8-connected piece of box index k0 whose pixels pass `joins`, marking
// them seen.
template <typename Joins>
void Gather(BrightRegion& br, int k0, Joins joins, std::vector<int>& piece, std::vector<int>& stack) {
  piece.assign({k0});
  stack.assign({k0 % br.bw, k0 / br.bw});
  br.flags[static_cast<size_t>(k0)] |= BrightRegion::kSeen;
  Regions::GrowPixels(br.bw, br.bh, Connectivity::Eight, stack, [&](int x, int y) {
    const int j = y * br.bw + x;
    if (br.Has(static_cast<size_t>(j), BrightRegion::kSeen) || !joins(j)) return Step::kSkip;
    br.flags[static_cast<size_t>(j)] |= BrightRegion::kSeen;
    piece.push_back(j);
    return Step::kEnter;
  });
}

// Marks the catch-lights of a bright region that is no glow as a whole (kCatch, and kNear with a
// pixel around them): its plateau, what stands above half-way from its sharp edge to its peak and
// touches that edge, and the sharp edge itself. False when it has no sharp edge.
bool MarkCatchLights(BrightRegion& br, std::vector<int>& piece, std::vector<int>& stack) {
  double edgeSum = 0.0;
  int edgeCount = 0;
  const size_t n = br.grad.size();
  for (size_t k = 0; k < n; ++k)
    if (kSharpSquaredFactor * br.grad[k] >= br.steepest) {
      br.flags[k] |= BrightRegion::kSharp | BrightRegion::kCatch;
      edgeSum += br.value[k];
      ++edgeCount;
    }
  if (edgeCount == 0) return false;
  const double level = (edgeSum / edgeCount + br.peak) / 2.0;
  for (size_t k = 0; k < n; ++k)
    if (br.Has(k, BrightRegion::kInRegion) && br.value[k] >= level) br.flags[k] |= BrightRegion::kHigh;
  for (int k0 = 0; k0 < static_cast<int>(n); ++k0) {
    if (!br.Has(static_cast<size_t>(k0), BrightRegion::kHigh) ||
        br.Has(static_cast<size_t>(k0), BrightRegion::kSeen))
      continue;
    Gather(
        br, k0, [&](int j) { return br.Has(static_cast<size_t>(j), BrightRegion::kHigh); }, piece, stack);
    bool sharp = false;
    for (const int k : piece) {
      sharp = sharp || br.Has(static_cast<size_t>(k), BrightRegion::kSharp);
      br.Neighbours(k, [&](int j) { sharp = sharp || br.Has(static_cast<size_t>(j), BrightRegion::kSharp); });
    }
    if (sharp)
      for (const int k : piece) br.flags[static_cast<size_t>(k)] |= BrightRegion::kCatch;
  }
  for (int k = 0; k < static_cast<int>(n); ++k) {
    br.flags[static_cast<size_t>(k)] &= static_cast<uint8_t>(~BrightRegion::kSeen);
    if (br.Has(static_cast<size_t>(k), BrightRegion::kCatch)) {
      br.flags[static_cast<size_t>(k)] |= BrightRegion::kNear;
      br.Neighbours(k, [&](int j) { br.flags[static_cast<size_t>(j)] |= BrightRegion::kNear; });
    }
  }
  return true;
}

// Marks the region in the scratch as a glow if it is one. If it is not, a catch-light may sit on
// a glow, or touch it: the bright region they make is then sharp, but only around the
// catch-light (MarkCatchLights). What is left of the region, piece by piece, is a glow if it rises
// slowly, by the same measure as a whole region.
void MarkGlows(const Window& window, const Box& write, int base, double edge, Buffer<uint8_t>& glow) {
  const int ww = write.Width();
  auto isGlow = [&](int peak, int steepest) {
    const double ramp = (peak - base) / std::max(1.0, std::sqrt(steepest) / kSobelScale);
    return ramp >= kGlowRamp && ramp >= kGlowRampEdges * edge;
  };
  BrightRegion br = MeasureBright(window, write);
  if (isGlow(br.peak, br.steepest)) {
    for (const int32_t i : window.scratch->region) glow[static_cast<size_t>(i)] = kGlow;
    return;
  }
  // Too small to hold a glow that rises over kGlowRamp pixels around a catch-light.
  if (window.scratch->region.size() < kMinSplitPixels) return;
  std::vector<int> piece;
  std::vector<int> stack;
  if (!MarkCatchLights(br, piece, stack)) return;
  auto rest = [&](int j) {
    return (br.flags[static_cast<size_t>(j)] & (BrightRegion::kInRegion | BrightRegion::kNear)) ==
           BrightRegion::kInRegion;
  };
  for (int k0 = 0; k0 < static_cast<int>(br.grad.size()); ++k0) {
    if (!rest(k0) || br.Has(static_cast<size_t>(k0), BrightRegion::kSeen)) continue;
    Gather(br, k0, rest, piece, stack);
    int top = 0;
    int steep = 0;
    for (const int k : piece) {
      top = std::max(top, br.value[static_cast<size_t>(k)]);
      steep = std::max(steep, br.grad[static_cast<size_t>(k)]);
    }
    if (!isGlow(top, steep)) continue;
    for (const int k : piece)
      glow[static_cast<size_t>(k / br.bw + br.box.y0 - write.y0) * ww + (k % br.bw + br.box.x0 - write.x0)] =
          kGlow;
  }
}

}  // namespace

// A red pupil may glow: its middle, lit hardest by the flash, turns pale pink, nearly white. That
// glow is the flash's light in the pupil, not a reflection on the cornea, and goes dark with the
// rest. Its colour is that of a catch-light's soft edge; its shape is not. A catch-light is a
// sharp spot, blurred only as much as everything else, while a glow fades in slowly over a good
// part of the pupil. So a bright region (green and blue past the catch-light threshold) that takes
// many pixels, and many times as many as the pupil's own edge, to rise to its peak is a glow.
void FindGlows(Window& window, const Pupil& pupil, const Box& write, double glintLow, int base,
               Buffer<uint8_t>& glow) {
  const int ww = write.Width();
  glow.assign(static_cast<size_t>(ww) * write.Height(), kGlowUnseen);
  const double edge = EdgeWidth(window, pupil);
  if (edge <= 0.0) return;
  const int above = static_cast<int>(std::floor(glintLow));  // a value above glintLow is above this
  auto at = [&](int x, int y) { return static_cast<size_t>(y - write.y0) * ww + (x - write.x0); };
  Buffer<int32_t>& region = window.scratch->region;
  Buffer<int32_t>& stack = window.scratch->stack;
  for (int sy = write.y0; sy < write.y1; ++sy) {
    const uint8_t* fill = &pupil.fill[static_cast<size_t>(pupil.Local(write.x0, sy))];
    const uint8_t* seen = &glow[at(write.x0, sy)];
    const uchar* p = window.Src(write.x0, sy);
    for (int sx = write.x0; sx < write.x1; ++sx, ++fill, ++seen, p += kPixelBytes) {
      if (*fill == 0 || *seen != kGlowUnseen || RedEyeColour::LowOfGreenBlue(p) <= above) continue;
      // The bright region (8-connected, in the filled pupil and the written box).
      region.assign({static_cast<int32_t>(at(sx, sy))});
      stack.assign({sx - write.x0, sy - write.y0});
      glow[at(sx, sy)] = kGlowSeen;
      Regions::GrowPixels(ww, write.Height(), Connectivity::Eight, stack, [&](int lx, int ly) {
        const int x = lx + write.x0;
        const int y = ly + write.y0;
        if (glow[at(x, y)] != kGlowUnseen || pupil.FillAt(x, y) == FillClass::kOutside ||
            window.LowAt(x, y) <= above)
          return Step::kSkip;
        glow[at(x, y)] = kGlowSeen;
        region.push_back(static_cast<int32_t>(at(x, y)));
        return Step::kEnter;
      });
      MarkGlows(window, write, base, edge, glow);
    }
  }
}

}  // namespace Correction
