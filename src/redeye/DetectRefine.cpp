#include "redeye/DetectRefine.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "redeye/Colour.h"
#include "redeye/DetectTrace.h"
#include "redeye/DetectTuning.h"
#include "redeye/Regions.h"

namespace RedEyeSearch {
namespace {

using namespace DetectTuning;

// The close look's window: the candidate's neighbourhood on the redness plane reduced by `g`.
struct Window {
  Plane win;
  int g = 1;
  int x0 = 0, y0 = 0;     // where the window starts on the plane reduced by g
  double lx = 0, ly = 0;  // the candidate's centre in the window
  double r = 0;           // its radius there
};

// The reduction at which the candidate is at most kMaxRefineRadius pixels in radius, and the
// window around it there; nullopt when the picture's edge leaves too little of it.
std::optional<Window> CutWindow(const QImage& image, const std::vector<Plane>& levels, const Candidate& c) {
  int g = 1;
  while (c.radius / g > kMaxRefineRadius) g *= 2;
  const double cx = c.x / g, cy = c.y / g, r = c.radius / g;
  const int half = static_cast<int>(std::ceil(kWindowRadii * r)) + kWindowMargin;
  const int fullW = image.width() / g, fullH = image.height() / g;
  const int x0 = std::max(0, static_cast<int>(cx) - half), y0 = std::max(0, static_cast<int>(cy) - half);
  const int x1 = std::min(fullW, static_cast<int>(cx) + half + 1),
            y1 = std::min(fullH, static_cast<int>(cy) + half + 1);
  if (x1 - x0 < kMinWindowSide || y1 - y0 < kMinWindowSide) return std::nullopt;
  Window out;
  const Plane* level = nullptr;
  for (const Plane& l : levels)
    if (l.scale == g) level = &l;
  if (level) {
    out.win = Crop(*level, std::min(x0, level->w), std::min(y0, level->h), std::min(x1, level->w),
                   std::min(y1, level->h));
  } else {
    out.win = levels.front().glow ? GlowPlane(image, g, x0, y0, x1, y1) : RednessPlane(image, g, x0, y0, x1, y1);
  }
  if (out.win.w < kMinWindowSide || out.win.h < kMinWindowSide) return std::nullopt;
  out.g = g;
  out.x0 = x0;
  out.y0 = y0;
  out.lx = cx - x0;
  out.ly = cy - y0;
  out.r = r;
  return out;
}

// Where the blob grows from and how red it must stay.
struct Seed {
  int index = -1;     // the reddest pixel within the candidate's radius
  int threshold = 0;  // the least redness of the blob
  int background = 0;  // the surroundings' redness it grows against
};

// The seed, and the threshold from the median of a ring well outside the candidate (the
// surroundings); nullopt when the seed stands out too little from them. On a glow plane the
// surroundings are the iris, darker than the white of the eye, the lids and the skin beyond it:
// a low quantile of a ring that starts just outside the candidate.
std::optional<Seed> FindSeed(const Window& wd) {
  const Plane& win = wd.win;
  const int w = win.w, h = win.h;
  const double lx = wd.lx, ly = wd.ly;
  const double seekRadius = std::max(kMinSeekRadius, wd.r);
  int seed = -1, peak = -1;
  for (int y = std::max(0, int(ly - seekRadius)); y <= std::min(h - 1, int(ly + seekRadius)); ++y)
    for (int x = std::max(0, int(lx - seekRadius)); x <= std::min(w - 1, int(lx + seekRadius)); ++x) {
      const double dx = x + 0.5 - lx, dy = y + 0.5 - ly;
      if (dx * dx + dy * dy > (seekRadius + 0.5) * (seekRadius + 0.5)) continue;
      if (win.At(x, y) > peak) {
        peak = win.At(x, y);
        seed = y * w + x;
      }
    }
  if (seed < 0) return std::nullopt;
  const bool glow = win.glow;
  if (glow) {
    // A catch-light on a glowing pupil is brighter than the glow: the glow's level is the median
    // of the candidate's disc, and the blob grows from the brightest pixel through both.
    std::vector<uint8_t> disc;
    for (int y = std::max(0, int(ly - seekRadius)); y <= std::min(h - 1, int(ly + seekRadius)); ++y)
      for (int x = std::max(0, int(lx - seekRadius)); x <= std::min(w - 1, int(lx + seekRadius)); ++x) {
        const double dx = x + 0.5 - lx, dy = y + 0.5 - ly;
        if (dx * dx + dy * dy <= (seekRadius + 0.5) * (seekRadius + 0.5)) disc.push_back(win.At(x, y));
      }
    std::nth_element(disc.begin(), disc.begin() + disc.size() / 2, disc.end());
    peak = disc[disc.size() / 2];
  }
  std::vector<uint8_t> ring;
  const double bgIn = (glow ? kGlowBackgroundFrom : kBackgroundFrom).Of(wd.r), bgOut = kBackgroundTo.Of(wd.r);
  for (int y = std::max(0, int(ly - bgOut)); y <= std::min(h - 1, int(ly + bgOut)); ++y)
    for (int x = std::max(0, int(lx - bgOut)); x <= std::min(w - 1, int(lx + bgOut)); ++x) {
      const double dx = x + 0.5 - lx, dy = y + 0.5 - ly, d2 = dx * dx + dy * dy;
      if (d2 >= bgIn * bgIn && d2 <= bgOut * bgOut) ring.push_back(win.v[static_cast<size_t>(y) * w + x]);
    }
  if (ring.size() < kMinBackgroundSamples) return std::nullopt;
  const size_t k = glow ? static_cast<size_t>(kGlowBackgroundQuantile * ring.size()) : ring.size() / 2;
  std::nth_element(ring.begin(), ring.begin() + k, ring.end());
  const int background = ring[k];
  if (peak - background < (glow ? kMinGlowResponse : kMinResponse)) return std::nullopt;
  const int grow = glow ? (peak - background) * kGlowGrowNumerator / kGlowGrowDenominator
                        : (peak - background) * kGrowNumerator / kGrowDenominator;
  return Seed{seed, background + grow, background};
}

// What a pixel of the window is to the blob: outside it, the blob itself, or a hole in it.
enum Mark : uint8_t { kOutside = 0, kInBlob = 1, kHole = 2 };

// The blob on its window: its marks, size and box.
struct Grown {
  std::vector<uint8_t> mark;
  int count = 0;         // pixels of the blob itself, holes not counted
  int64_t redSum = 0;    // their redness
  int bx0 = 0, by0 = 0;  // the box of the blob, inclusive
  int bx1 = -1, by1 = -1;
};

// The 4-connected region from the seed that is at least the threshold red; nullopt when it
// reaches the window's edge or grows past a kMaxBlobShareDivisor-th of it (it runs on). Either
// holds of the whole region, so the fill may stop at the first pixel that shows it.
std::optional<Grown> GrowBlob(const Plane& win, const Seed& seed, std::vector<int32_t>& stack) {
  const int w = win.w, h = win.h;
  Grown out;
  out.mark.assign(static_cast<size_t>(w) * h, kOutside);
  out.bx0 = w;
  out.by0 = h;
  const int maxCount = w * h / kMaxBlobShareDivisor;
  auto take = [&](int x, int y) {
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1 || ++out.count > maxCount) return false;
    const size_t i = static_cast<size_t>(y) * w + x;
    out.mark[i] = kInBlob;
    out.redSum += win.v[i];
    out.bx0 = std::min(out.bx0, x), out.bx1 = std::max(out.bx1, x);
    out.by0 = std::min(out.by0, y), out.by1 = std::max(out.by1, y);
    return true;
  };
  const int sx = seed.index % w, sy = seed.index / w;
  if (!take(sx, sy)) return std::nullopt;
  stack.assign({sx, sy});
  const bool closed = Regions::GrowPixels(w, h, Regions::Connectivity::Four, stack, [&](int x, int y) {
    const size_t i = static_cast<size_t>(y) * w + x;
    if (out.mark[i] != kOutside || win.v[i] < seed.threshold) return Regions::Step::kSkip;
    return take(x, y) ? Regions::Step::kEnter : Regions::Step::kStop;
  });
  if (!closed) return std::nullopt;
  return out;
}

// Marks kHole what the outside cannot reach, moving 4-connected, within the blob's box: a
// catch-light or a darker centre counts as blob.
Grown FillBlobHoles(Grown blob, int w, std::vector<int32_t>& runs) {
  uint8_t* box = blob.mark.data() + static_cast<size_t>(blob.by0) * w + blob.bx0;
  Regions::FillHoles(box, blob.bx1 - blob.bx0 + 1, blob.by1 - blob.by0 + 1, w, Regions::Connectivity::Four,
                     kHole, runs);
  return blob;
}

// The filled blob's shape, on the window.
struct Shape {
  double fx = 0, fy = 0;  // centre
  double radius = 0;      // of a disc of the same area
  int bw = 0, bh = 0;     // box
  double aspect = 0;      // box, long side over short
  double fill = 0;        // share of the box
  double holeShare = 0;   // share of the filled blob that is holes
};

Shape MeasureShape(const Grown& blob, int w) {
  int filled = 0;
  double sx = 0, sy = 0;
  for (int y = blob.by0; y <= blob.by1; ++y)
    for (int x = blob.bx0; x <= blob.bx1; ++x)
      if (blob.mark[y * w + x] != kOutside) {
        ++filled;
        sx += x + 0.5;
        sy += y + 0.5;
      }
  Shape s;
  s.bw = blob.bx1 - blob.bx0 + 1;
  s.bh = blob.by1 - blob.by0 + 1;
  s.radius = std::sqrt(filled / std::numbers::pi);
  s.fx = sx / filled;
  s.fy = sy / filled;
  s.aspect = double(std::max(s.bw, s.bh)) / std::min(s.bw, s.bh);
  s.fill = double(filled) / (s.bw * s.bh);
  s.holeShare = 1.0 - double(blob.count) / filled;
  return s;
}

// Compact and roundish, holes no more than allowed, and not smaller than the smallest pupil
// looked for (`g`: image pixels per window pixel).
bool IsPupilShaped(const Shape& s, int g) {
  return !(s.aspect > kMaxAspect || s.fill < kMinFill || s.holeShare > kMaxHoleShare ||
           s.radius * g < kMinPupilRadius);
}

// The search's brightness of the image's pixel (ix, iy).
uint8_t LumaAt(const QImage& image, int ix, int iy) {
  const QRgb p = reinterpret_cast<const QRgb*>(image.constScanLine(iy))[ix];
  return RedEyeColour::SearchLuma(qRed(p), qGreen(p), qBlue(p));
}

// The value below which a share q (0..1) of `v` lies; reorders `v`.
int Quantile(std::vector<uint8_t>& v, double q) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * v.size()));
  std::nth_element(v.begin(), v.begin() + k, v.end());
  return v[k];
}

// Red-eye comes from a flash, which lights the face: on a circle of radius `faceR` around the
// blob (lids, brow, cheek) the median brightness is that of lit skin, not of a night sky around a
// red lamp. Sampled in the image itself; too few samples inside the picture say nothing against.
bool InLitFace(const QImage& image, double icx, double icy, double faceR) {
  // The circle's directions, computed once: the same values as computing them per blob.
  static const auto directions = [] {
    std::array<std::pair<double, double>, kFaceSamples> d;
    for (int k = 0; k < kFaceSamples; ++k) {
      const double a = k * (2 * std::numbers::pi / kFaceSamples);
      d[k] = {std::cos(a), std::sin(a)};
    }
    return d;
  }();
  std::vector<uint8_t> faceLuma;
  for (int k = 0; k < kFaceSamples; ++k) {
    const int ix = static_cast<int>(std::floor(icx + faceR * directions[k].first));
    const int iy = static_cast<int>(std::floor(icy + faceR * directions[k].second));
    if (ix >= 0 && iy >= 0 && ix < image.width() && iy < image.height())
      faceLuma.push_back(LumaAt(image, ix, iy));
  }
  return !(faceLuma.size() >= kMinFaceSamples && Quantile(faceLuma, kFaceLumaQuantile) < kMinFaceLuma);
}

// What lies around the filled blob: the redness of the ring just around it and of the wider
// neighbourhood, the brightness of that neighbourhood and of the blob.
struct Surroundings {
  std::vector<uint8_t> ring, wider, widerLuma;
  int ringRed = 0;       // ring pixels at least as red as the blob's threshold
  int64_t blobLuma = 0;  // summed over the blob's own pixels
};

Surroundings MeasureSurroundings(const QImage& image, const Window& wd, const Grown& blob, const Shape& s,
                                 int threshold) {
  const Plane& win = wd.win;
  const int w = win.w, h = win.h, g = wd.g;
  const double fx = s.fx, fy = s.fy;
  // A glow's contrast and brightness need only the blob and its ring: its wider neighbourhood is
  // left unread.
  const double rIn = kRingFrom.Of(s.radius), rOut = kRingTo.Of(s.radius),
               rFar = win.glow ? rOut : kNeighbourhood.Of(s.radius);
  auto lumaOf = [&](int x, int y) {
    return LumaAt(image, std::min(image.width() - 1, (wd.x0 + x) * g + g / 2),
                  std::min(image.height() - 1, (wd.y0 + y) * g + g / 2));
  };
  Surroundings out;
  for (int y = std::max(0, int(fy - rFar)); y <= std::min(h - 1, int(fy + rFar)); ++y)
    for (int x = std::max(0, int(fx - rFar)); x <= std::min(w - 1, int(fx + rFar)); ++x) {
      const uint8_t v = win.v[static_cast<size_t>(y) * w + x];
      if (blob.mark[y * w + x] == kInBlob && x >= blob.bx0 && x <= blob.bx1 && y >= blob.by0 && y <= blob.by1)
        out.blobLuma += lumaOf(x, y);
      const double dx = x + 0.5 - fx, dy = y + 0.5 - fy, d2 = dx * dx + dy * dy;
      if (d2 > rOut * rOut && d2 <= rFar * rFar) {
        out.wider.push_back(v);
        out.widerLuma.push_back(lumaOf(x, y));
      } else if (d2 >= rIn * rIn && d2 <= rOut * rOut) {
        out.ring.push_back(v);
        if (v >= threshold) ++out.ringRed;
      }
    }
  return out;
}

}  // namespace

std::optional<Blob> Refine(const QImage& image, const std::vector<Plane>& levels, const Candidate& c) {
  const bool glowPlane = levels.front().glow;
  auto fail = [&](const char* why) -> std::optional<Blob> {
    Trace("refine %c %.1f %.1f %.1f %s", glowPlane ? 'g' : 'r', c.x, c.y, c.radius, why);
    return std::nullopt;
  };
  const std::optional<Window> wd = CutWindow(image, levels, c);
  if (!wd) return fail("window");
  const std::optional<Seed> seed = FindSeed(*wd);
  if (!seed) return fail("seed");
  std::vector<int32_t> stack;  // both fills'
  std::optional<Grown> grown = GrowBlob(wd->win, *seed, stack);
  if (!grown) return fail("runs-on");
  const Grown blob = FillBlobHoles(std::move(*grown), wd->win.w, stack);
  const Shape s = MeasureShape(blob, wd->win.w);
  const int g = wd->g;
  if (!IsPupilShaped(s, g)) return fail("shape");
  const double icx = (wd->x0 + s.fx) * g, icy = (wd->y0 + s.fy) * g;
  if (!InLitFace(image, icx, icy, kFaceRadii * s.radius * g)) return fail("unlit");
  Surroundings around = MeasureSurroundings(image, *wd, blob, s, seed->threshold);
  // Much of the ring as red as the blob: the blob is part of something larger. Not asked of a
  // glow, whose ring reaches the white of the eye past the iris: the iris that closed the blob in
  // is looked at by the eye model instead.
  if (around.ring.size() < kMinRingSamples ||
      (!wd->win.glow && around.ringRed > kMaxRingRedShare * around.ring.size()))
    return fail("red-ring");
  const double meanRed = double(blob.redSum) / blob.count;
  Blob out;
  out.x = icx;
  out.y = icy;
  out.radius = s.radius * g;
  out.diameter = std::max(2 * s.radius, 0.5 * (s.bw + s.bh)) * g;
  out.glow = wd->win.glow;
  // A glow's surroundings hold the white of the eye, as bright as the pupil: its contrast is
  // against what it grew from (the iris), and is taken again on the eye (LookAtEyes).
  out.contrast = out.glow ? meanRed - seed->background
                          : meanRed - std::max(Quantile(around.ring, kRingQuantile),
                                               Quantile(around.wider, kNeighbourhoodQuantile));
  out.meanRed = meanRed;
  out.round = s.aspect <= kRoundAspect && s.fill >= kRoundFill;
  out.luma = double(around.blobLuma) / blob.count;
  out.farLuma = Quantile(around.widerLuma, kFarLumaQuantile);
  Trace("refine %c %.1f %.1f %.1f ok %.1f %.1f %.1f", glowPlane ? 'g' : 'r', c.x, c.y, c.radius, out.x, out.y,
        out.radius);
  return out;
}

std::vector<Blob> LookClosely(const QImage& image, const std::vector<Plane>& levels,
                              const std::vector<Candidate>& candidates) {
  std::vector<Blob> refined;
  for (const Candidate& c : candidates)
    if (std::optional<Blob> b = Refine(image, levels, c)) refined.push_back(*b);
  return refined;
}

}  // namespace RedEyeSearch
