// Eye-shine of another colour than red: the flash's light come back from the back of an eye that
// reflects it green, yellow or blue (an animal's, mostly), or from a human eye at an angle. It is
// a pupil like a red one, far brighter than its iris, only of another hue: the area is looked at
// again with its hue turned so that the bright middle's is red, and what the red pupil's stages
// find there is recoloured and turned back (a neutral dark pupil is the same turned or not).

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "redeye/Correction.h"
#include "redeye/CorrectionTuning.h"

namespace Correction {

using namespace CorrectionTuning;

HueTurn HueTurn::By(double radians) {
  // Rodrigues' rotation about the grey axis (1, 1, 1) / sqrt 3.
  auto matrix = [](double a) {
    const double c = std::cos(a);
    const double s = std::sin(a) / std::sqrt(3.0);
    const double t = (1.0 - c) / 3.0;
    return std::array<double, 9>{c + t, t - s, t + s, t + s, c + t, t - s, t - s, t + s, c + t};
  };
  return HueTurn{matrix(radians), matrix(-radians)};
}

// The hues to try, likeliest first: those of the coloured pixels of the area's middle, in bins,
// weighted by brightness. A shine fills a good part of the middle of a rectangle drawn about three
// pupils wide and is the flash's light, brighter than skin, fur or iris of a like colour; its
// catch-light is white. A bin within kShineMinTurn of red is left out: the red pupil's stages
// have seen it as it is.
std::vector<HueTurn> ShineTurns(const Window& window) {
  std::vector<HueTurn> turns;
  const Box& a = window.area;
  const int qw = a.Width() / kBrightMiddleDivisor;
  const int qh = a.Height() / kBrightMiddleDivisor;
  const Box mid{a.x0 + qw, a.y0 + qh, a.x1 - qw, a.y1 - qh};
  if (mid.Empty()) return turns;
  constexpr int kBins = 12;
  constexpr double kPi = 3.14159265358979323846;
  std::array<double, kBins> weight{};
  std::array<double, kBins> sumA{};  // the hue plane: red against green and blue, green against blue
  std::array<double, kBins> sumB{};
  std::array<int, kBins> count{};
  for (int y = mid.y0; y < mid.y1; ++y)
    for (int x = mid.x0; x < mid.x1; ++x) {
      const uchar* p = window.Photo(x, y);
      const int b = p[0];
      const int g = p[1];
      const int r = p[2];
      if (std::max({r, g, b}) - std::min({r, g, b}) < kShineTint) continue;
      const double ha = r - (g + b) / 2.0;
      const double hb = (g - b) * (std::sqrt(3.0) / 2.0);
      const double hue = std::atan2(hb, ha);  // -pi..pi, red at 0, a bin centred on it
      const int bin = static_cast<int>(std::floor((hue + kPi) / (2.0 * kPi) * kBins + 0.5)) % kBins;
      const double luma = RedEyeColour::QuickLuma(p);
      weight[static_cast<size_t>(bin)] += luma * luma;
      sumA[static_cast<size_t>(bin)] += ha;
      sumB[static_cast<size_t>(bin)] += hb;
      ++count[static_cast<size_t>(bin)];
    }
  std::array<int, kBins> order{};
  for (int i = 0; i < kBins; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int l, int r) {
    return weight[static_cast<size_t>(l)] > weight[static_cast<size_t>(r)];
  });
  for (const int bin : order) {
    if (static_cast<int>(turns.size()) >= kShineHues || count[static_cast<size_t>(bin)] < kMinPupilPixels)
      break;
    const double hue = std::atan2(sumB[static_cast<size_t>(bin)], sumA[static_cast<size_t>(bin)]);
    if (std::abs(hue) < kShineMinTurn) continue;
    turns.push_back(HueTurn::By(-hue));
  }
  return turns;
}

bool SolidShine(const Window& window, const Pupil& pupil) {
  const Box& box = pupil.box;
  Histogram lit{};
  int nLit = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      const FillClass f = pupil.FillAt(x, y);
      if (f == FillClass::kRed || f == FillClass::kShine) {
        ++lit[RedEyeColour::QuickLuma(window.Photo(x, y))];
        ++nLit;
      }
    }
  if (nLit == 0) return false;
  const int level = Median(lit, nLit);
  // What the shine encloses is a catch-light, brighter than it: a dark hole is a pupil.
  auto dark = [&](int x, int y) {
    return pupil.FillAt(x, y) == FillClass::kHole && RedEyeColour::QuickLuma(window.Photo(x, y)) < level;
  };
  int nDark = 0;
  int nHoles = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      nDark += dark(x, y);
      nHoles += pupil.FillAt(x, y) == FillClass::kHole;
    }
  if (nDark > kShineDarkHoleShare * (nLit + nDark)) return false;
  // Its catch-lights are small: a large bright hole is a pale pupil inside a coloured iris.
  if (nHoles > kBrightHoleShare * (nLit + nHoles)) return false;
  // A shine fills the pupil, a good part of the rectangle drawn around it: a coloured fleck of an
  // iris or a patch of a lid is much smaller.
  const Box& a = window.area;
  if (nLit + nHoles < kShineMinArea * a.Width() * a.Height()) return false;
  // A ring open on one side (a lid over the pupil) has its middle outside it.
  const Region& r = pupil.region;
  const int cx = static_cast<int>(r.sumX / r.count);
  const int cy = static_cast<int>(r.sumY / r.count);
  return box.Contains(cx, cy) && pupil.FillAt(cx, cy) != FillClass::kOutside && !dark(cx, cy);
}

void TurnWindow(Window& window, const HueTurn& turn) {
  Scratch& scratch = *window.scratch;
  const size_t bytes = static_cast<size_t>(window.w) * window.h * kPixelBytes;
  if (scratch.turned.size() < bytes) scratch.turned.resize(bytes);
  const std::array<double, 9>& m = turn.to;
  auto channel = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); };
  uint8_t* out = scratch.turned.data();
  for (int y = 0; y < window.h; ++y) {
    const uchar* p = window.Photo(0, y);
    for (int x = 0; x < window.w; ++x, p += kPixelBytes, out += kPixelBytes) {
      const double b = p[0];
      const double g = p[1];
      const double r = p[2];
      out[2] = channel(m[0] * r + m[1] * g + m[2] * b);
      out[1] = channel(m[3] * r + m[4] * g + m[5] * b);
      out[0] = channel(m[6] * r + m[7] * g + m[8] * b);
      out[3] = p[3];
    }
  }
  window.origin = scratch.turned.data();
  window.srcStride = static_cast<ptrdiff_t>(window.w) * kPixelBytes;
  window.turn = &turn;
  NewStamp(scratch);
}

}  // namespace Correction
