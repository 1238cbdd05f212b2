// The pupil: its map (the filled pupil, the distance to it, its ring) and the checks that it is
// one; the parts a catch-light cut off or the flash lit past red, joined once it passed; and the
// washed-out pupil found by its brightness when nothing red was.

#include <cmath>
#include <iterator>

#include "redeye/Correction.h"
#include "redeye/CorrectionTuning.h"
#include "redeye/Regions.h"

namespace Correction {

using namespace CorrectionTuning;
using Regions::Connectivity;
using Regions::kChamferStep;

namespace {

constexpr int kRingNear = Pupil::kRingNear;

// The pupil's neighbourhood: the region, the ring around it and the feathered edge.
void PlaceNeighbourhood(const Window& window, Pupil& pupil) {
  const Box& b = pupil.region.box;
  const double radius = std::max(b.Width(), b.Height()) / 2.0;
  pupil.ring = std::max(kMinRing, static_cast<int>(std::lround(kRingShare * radius)));
  pupil.ringFar = kChamferStep * (pupil.ring + kRingGap);
  const int reach = pupil.ring + kNeighbourhoodMargin;
  pupil.box = Box{std::max(0, b.x0 - reach), std::max(0, b.y0 - reach), std::min(window.w, b.x1 + reach),
                  std::min(window.h, b.y1 + reach)};
  pupil.localW = pupil.box.Width();
  pupil.localOrigin = pupil.box.y0 * pupil.localW + pupil.box.x0;
}

// Marks the pupil's classes in its fill; returns the number of hole pixels.
int FillPupil(Window& window, Pupil& pupil) {
  const Box& nb = pupil.box;
  const int lw = nb.Width();
  pupil.fill.assign(static_cast<size_t>(lw) * nb.Height(), 0);
  uint8_t* const fill = pupil.fill.data();
  const int32_t shine = pupil.shineLabel;
  const Box& b = pupil.region.box;
  const Box f{std::max(nb.x0, b.x0 - 1), std::max(nb.y0, b.y0 - 1), std::min(nb.x1, b.x1 + 1),
              std::min(nb.y1, b.y1 + 1)};
  const int32_t* const labelPlane = window.Labels();
  for (int y = f.y0; y < f.y1; ++y) {
    const int32_t* labels = labelPlane + window.Index(f.x0, y);
    uint8_t* row = fill + pupil.Local(f.x0, y);
    for (int x = 0; x < f.Width(); ++x)
      if (const int32_t l = labels[x]; pupil.Holds(l))
        row[x] = static_cast<uint8_t>(l == shine ? FillClass::kShine : FillClass::kRed);
  }
  // What the box's edge reaches (4-connected) without crossing the pupil is outside it; the rest
  // is a hole.
  return Regions::FillHoles(fill + pupil.Local(f.x0, f.y0), f.Width(), f.Height(), lw, Connectivity::Four,
                            static_cast<uint8_t>(FillClass::kHole), window.scratch->stack);
}

}  // namespace

// The pupil's map, and the checks that it is a pupil: it stands out from the ring around it (a
// red patch that fades into more red is skin), and only a region redder than an iris may surround
// a large dark centre (a partial red-eye: a red ring around a dark centre; a dull ring around one
// is an iris).
bool MapPupil(Window& window, Pupil& pupil) {
  PlaceNeighbourhood(window, pupil);
  const int holes = FillPupil(window, pupil);
  const Region& region = pupil.region;
  const double mean = region.MeanRedness();
  const double holeShare = static_cast<double>(holes) / (holes + region.count);
  // A bright pupil found by its brightness has room for its catch-lights, not for a dark centre
  // (a ring of iris around a dark pupil is no pupil).
  const double holesAllowed = pupil.bright           ? kBrightHoleShare
                              : mean >= kDullRedness ? kMaxHoleShare
                                                     : kWeakHoleShare;
  if (holeShare > holesAllowed) return false;
  const Box box = pupil.box;
  pupil.dist.resize(pupil.fill.size());
  Regions::ChamferDistance(box.Width(), box.Height(), pupil.fill.data(), pupil.dist.data());
  const WindowView view = window.View();
  // InRing, as one unsigned comparison: kRingNear <= d <= ringFar.
  const uint32_t span = static_cast<uint32_t>(pupil.ringFar - kRingNear);
  int64_t ringSum = 0;
  int ringCount = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    const int32_t* dist = &pupil.dist[static_cast<size_t>(pupil.Local(box.x0, y))];
    for (int x = box.x0; x < box.x1; ++x, ++dist) {
      if (static_cast<uint32_t>(*dist - kRingNear) <= span) {
        ringSum += view.RednessAt(x, y);
        ++ringCount;
      }
    }
  }
  const double ringMean = ringCount > 0 ? static_cast<double>(ringSum) / ringCount : 0.0;
  pupil.ringRedness = ringMean;
  pupil.redness = mean;
  return pupil.bright || mean - ringMean >= std::max<double>(kMinRingContrast, kRingContrastShare * mean);
}

namespace {

// Adds a window pixel to `region`: labels and counts it. False when the pixel lies on the
// window's edge (the region runs out of the eye) or the region grows past `most` pixels.
bool Take(Window& window, Region& region, int x, int y, int64_t most) {
  window.scratch->label[static_cast<size_t>(window.Index(x, y))] = region.label;
  ++region.count;
  region.redSum += window.RednessAt(x, y);
  region.sumX += x;
  region.sumY += y;
  region.box = Box{std::min(region.box.x0, x), std::min(region.box.y0, y), std::max(region.box.x1, x + 1),
                   std::max(region.box.y1, y + 1)};
  return x != 0 && y != 0 && x != window.w - 1 && y != window.h - 1 && region.count <= most;
}

// Grows `region` from the pixels on the scratch stack (pairs x, y) over the 4-neighbours for which
// `joins(x, y)` holds; false as soon as Take is.
template <typename Joins>
bool Grow(Window& window, Region& region, Joins joins, int64_t most) {
  const int ww = window.w;
  const int32_t* const labels = window.Labels();
  return Regions::GrowPixels(ww, window.h, Connectivity::Four, window.scratch->stack, [&](int x, int y) {
    if (labels[static_cast<size_t>(y) * ww + x] == region.label || !joins(x, y)) return Regions::Step::kSkip;
    return Take(window, region, x, y, most) ? Regions::Step::kEnter : Regions::Step::kStop;
  });
}

// Tinted like the flash's reflection in a pupil (salmon, orange, yellow, pink): a white, grey,
// blue or green part of an eye is not.
bool Tinted(const uchar* bgra) { return bgra[2] >= bgra[1] && bgra[2] >= bgra[0] + kShineTint; }

void Join(Region& whole, const Region& part) {
  whole.count += part.count;
  whole.redSum += part.redSum;
  whole.box = Box{std::min(whole.box.x0, part.box.x0), std::min(whole.box.y0, part.box.y0),
                  std::max(whole.box.x1, part.box.x1), std::max(whole.box.y1, part.box.y1)};
}

// A catch-light low in a pupil can cut off its lower edge: the chosen region is then flatter than
// the pupil, and the red under the catch-light breaks into small pieces. The pupil's circle follows
// from the region's width (the catch-light is inside it, the top edge is whole); only pieces wholly
// inside that circle and below the region's centre join, so that a speck outside a pupil never
// does. Called only once the pupil has passed every check on its own.
bool JoinBelowCatchLight(Window& window, Pupil& pupil) {
  Region& whole = pupil.region;
  const int bw = whole.box.Width();
  const int bh = whole.box.Height();
  if (bw < kMinCutWidth || bh + kCutFlatness > bw) return false;  // round already: nothing cut off
  // A flood could run through a piece joined before and take it away from the pupil.
  if (!pupil.pieces.empty()) return false;
  const double r = bw / 2.0;
  const double cx = whole.box.x0 + r;
  const double cy = whole.box.y0 + r;
  // The circle lies in the area: a region on the area's edge is seen only in part.
  const Box& a = window.area;
  if (cx - r < a.x0 || cx + r > a.x1 || whole.box.y0 < a.y0 || cy + r > a.y1) return false;
  const double filledY = static_cast<double>(whole.sumY) / whole.count;
  // About as red as the pupil: half-way from the region's edge level to its mean.
  const int threshold = static_cast<int>(std::lround((pupil.threshold + pupil.redness) / 2.0));
  const int firstLabel = window.scratch->nLabels + 1;
  bool any = false;
  const int y0 = std::max(0, static_cast<int>(filledY));
  const int y1 = std::min(window.h, static_cast<int>(std::ceil(cy + r)));
  const int x0 = std::max(0, whole.box.x0);
  const int x1 = std::min(window.w, whole.box.x1);
  const double r2 = (r + 0.5) * (r + 0.5);
  auto inside = [&](int x, int y) {
    const double dx = x + 0.5 - cx;
    const double dy = y + 0.5 - cy;
    return dx * dx + dy * dy <= r2;
  };
  const int32_t* const labels = window.Labels();
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (!inside(x, y)) continue;
      const int i = window.Index(x, y);
      if (pupil.Holds(labels[i]) || window.RednessAt(x, y) < threshold) continue;
      if (labels[i] >= firstLabel) continue;  // a piece looked at already
      const Region c = Flood(window, i, threshold);
      if (c.open || static_cast<double>(c.sumY) / c.count <= filledY) continue;
      bool within = true;
      for (int py = c.box.y0; py < c.box.y1 && within; ++py)
        for (int px = c.box.x0; px < c.box.x1 && within; ++px)
          within = labels[window.Index(px, py)] != c.label || inside(px, py);
      if (!within) continue;
      pupil.pieces.push_back(c.label);
      Join(whole, c);
      any = true;
    }
  return any;
}

// The pupil's pixels are measured: the median of their luma and the catch-light level of their
// green-blue, and those beside one outside it queued on the stack for growing.
struct ShineStart {
  int count = 0;
  int luma = 0;
  double highlight = 0.0;
};
ShineStart MeasureForShine(Window& window, const Pupil& pupil) {
  Histogram inRegion{};
  Histogram regionLow{};  // the lower of green and blue
  ShineStart start;
  Buffer<int32_t>& stack = window.scratch->stack;
  stack.clear();
  const int ww = window.w;
  const int wh = window.h;
  const Box& box = pupil.region.box;
  auto ours = [&](const int32_t* label) { return pupil.Holds(*label); };
  for (int y = box.y0; y < box.y1; ++y) {
    const int32_t* label = window.Labels() + window.Index(box.x0, y);
    const uchar* p = window.Src(box.x0, y);
    for (int x = box.x0; x < box.x1; ++x, ++label, p += kPixelBytes) {
      if (!ours(label)) continue;
      ++inRegion[RedEyeColour::QuickLuma(p)];
      ++regionLow[RedEyeColour::LowOfGreenBlue(p)];
      ++start.count;
      if ((x > 0 && !ours(label - 1)) || (x + 1 < ww && !ours(label + 1)) || (y > 0 && !ours(label - ww)) ||
          (y + 1 < wh && !ours(label + ww))) {
        stack.push_back(x);
        stack.push_back(y);
      }
    }
  }
  if (start.count == 0) return start;
  start.luma = Median(inRegion, start.count);
  // The highlight in the shine is a catch-light, as bright as one on a red pupil: it stays out.
  const int top = Percentile(regionLow, start.count, kGlintAbove);
  start.highlight = top + kGlintStart * (255 - top);
  return start;
}

// A pupil lit brightly by the flash can shade from red into salmon, orange or yellow, while the
// iris around it stays dark: only its red part was found. The rest is as bright as that part and
// far brighter than the iris, so it is taken in by brightness, up to the iris; only when the whole
// is still a closed, roundish region at most a few times the red part.
bool JoinBrightShine(Window& window, Pupil& pupil) {
  const ShineStart start = MeasureForShine(window, pupil);
  if (start.count == 0) return false;
  const int level = Of(start.luma, kShineLevel);
  auto joins = [&](int x, int y) {
    if (pupil.Holds(window.LabelAt(x, y))) return false;
    const uchar* p = window.Src(x, y);
    // Tinted like the flash's reflection (salmon, orange, yellow): a white, grey, blue or green
    // part of the eye never joins.
    return RedEyeColour::QuickLuma(p) >= level && Tinted(p) &&
           RedEyeColour::LowOfGreenBlue(p) < start.highlight;
  };
  Region& whole = pupil.region;
  Region shine;
  shine.label = window.NewLabel();
  shine.box = whole.box;
  // No pupil fills more than a sixth of its area (drawn about three times as wide as the pupil).
  const int64_t side = std::max(window.area.Width(), window.area.Height());
  if (!Grow(window, shine, joins,
            std::max<int64_t>(kShineGrowth * whole.count, side * side / kShineAreaDivisor)))
    return false;
  // The red part is the lesser part of a shining pupil (a ring of its blurred edge is no shine).
  if (shine.count < whole.count) return false;
  const int bw = shine.box.Width();
  const int bh = shine.box.Height();
  if (2 * bw > kRoundWide * bh + kRoundSlack || 2 * bh > kRoundWide * bw + kRoundSlack) return false;
  // It ends where a darker iris begins, not somewhere in a gradient of skin or a lighter iris: what
  // lies beyond its blurred edge is much darker than it.
  pupil.pieces.push_back(shine.label);
  if (LumaContrast(window, pupil, shine.box) < kShineContrast) {
    pupil.pieces.pop_back();
    return false;
  }
  pupil.shineLabel = shine.label;
  whole.count += shine.count;
  whole.redSum += shine.redSum;
  whole.box = shine.box;
  return true;
}

}  // namespace

// Each extension is kept only if the pupil still passes its checks with it; how red the pupil is
// stays what was judged on its red part.
Pupil ExtendPupil(Window& window, Pupil pupil) {
  auto extend = [&](bool (*how)(Window&, Pupil&)) {
    Pupil grown;
    grown.region = pupil.region;
    grown.pieces = pupil.pieces;
    grown.shineLabel = pupil.shineLabel;
    grown.threshold = pupil.threshold;
    grown.bright = pupil.bright;
    grown.redness = pupil.redness;
    if (!how(window, grown) || !MapPupil(window, grown)) return;
    grown.redness = pupil.redness;
    pupil = std::move(grown);
  };
  extend(JoinBelowCatchLight);
  extend(JoinBrightShine);
  return pupil;
}

// How much brighter (median luma) the pupil is than what lies beyond its blurred edge, around
// `box` (its box, or the box it would have).
int LumaContrast(Window& window, const Pupil& pupil, const Box& box, int* beyondLuma) {
  Histogram inside{};
  Histogram beyond{};
  int nInside = 0;
  int nBeyond = 0;
  const int ww = window.w;
  const Box around = ClipBox(box.x0 - kContrastMargin, box.y0 - kContrastMargin, box.x1 + kContrastMargin,
                             box.y1 + kContrastMargin, ww, window.h);
  const int32_t* const labels = window.Labels();
  auto ours = [&](int x, int y) { return pupil.Holds(labels[static_cast<size_t>(y) * ww + x]); };
  for (int y = around.y0; y < around.y1; ++y)
    for (int x = around.x0; x < around.x1; ++x) {
      const int v = RedEyeColour::QuickLuma(window.Photo(x, y));  // as bright as it looks
      if (ours(x, y)) {
        ++inside[v];
        ++nInside;
        continue;
      }
      bool near = false;
      for (int dy = -kContrastGap; dy <= kContrastGap && !near; ++dy)
        for (int dx = -kContrastGap; dx <= kContrastGap && !near; ++dx)
          near = around.Contains(x + dx, y + dy) && ours(x + dx, y + dy);
      if (near) continue;
      ++beyond[v];
      ++nBeyond;
    }
  if (nInside == 0 || nBeyond == 0) return 0;
  if (beyondLuma) *beyondLuma = Median(beyond, nBeyond);
  return Median(inside, nInside) - Median(beyond, nBeyond);
}

namespace {

// The seed of a washed-out pupil: of the brightest tinted pixels in the middle of the area, the one
// nearest its centre; -1 when there is none. `peak` is their luma.
int BrightSeed(const Window& window, bool neutral, int& peak) {
  const Box& a = window.area;
  const int qw = a.Width() / kBrightMiddleDivisor;
  const int qh = a.Height() / kBrightMiddleDivisor;
  const Box mid{a.x0 + qw, a.y0 + qh, a.x1 - qw, a.y1 - qh};
  if (mid.Empty()) return -1;
  Histogram hist{};
  int n = 0;
  for (int y = mid.y0; y < mid.y1; ++y)
    for (int x = mid.x0; x < mid.x1; ++x)
      if (const uchar* p = window.Src(x, y); neutral || Tinted(p)) {
        ++hist[RedEyeColour::QuickLuma(p)];
        ++n;
      }
  if (n == 0) return -1;
  peak = Percentile(hist, n, kGlintAbove);
  const double cx = (a.x0 + a.x1 - 1) / 2.0;
  const double cy = (a.y0 + a.y1 - 1) / 2.0;
  int seed = -1;
  double nearest = 0.0;
  for (int y = mid.y0; y < mid.y1; ++y)
    for (int x = mid.x0; x < mid.x1; ++x)
      if (const uchar* p = window.Src(x, y); (neutral || Tinted(p)) && RedEyeColour::QuickLuma(p) >= peak) {
        const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (seed < 0 || d < nearest) {
          seed = window.Index(x, y);
          nearest = d;
        }
      }
  return seed;
}

}  // namespace

// A washed-out pupil, pale pink or salmon, can be no redder than a brown iris or flushed skin
// around it: no level of redness sets it apart. It still stands out as a bright, tinted, round
// region with a much darker iris all around it, and that is how it is found when nothing red was.
std::optional<Pupil> FindBrightPupil(Window& window, const EyeRect& area, bool neutral, bool* round) {
  int peak = 0;
  const int seed = BrightSeed(window, neutral, peak);
  if (seed < 0) return std::nullopt;
  const int ww = window.w;
  const int64_t side = std::max(area.Width, area.Height);
  // Running to the window's edge, or past any pupil's size, means running out of the eye.
  const int64_t most = side * side / kBrightAreaDivisor;
  Pupil pupil;
  pupil.bright = true;
  pupil.neutral = neutral;
  Region& r = pupil.region;
  // The lower level first. An uncoloured shine that runs out there into a light iris and the white
  // beyond it still stands alone at a higher one; a tinted one is not looked at higher, where only
  // its hot middle would stand alone (a coloured shine is found turned, whole).
  bool closed = false;
  const size_t levels = neutral ? std::size(kBrightLevels) : 1;
  for (size_t i = 0; i < levels; ++i) {
    const Fraction share = kBrightLevels[i];
    const int level = Of(peak, share);
    r = Region{};
    r.label = window.NewLabel();
    r.seed = seed;
    r.box = Box{ww, window.h, 0, 0};
    if (!Take(window, r, seed % ww, seed / ww, most)) return std::nullopt;
    window.scratch->stack.assign({seed % ww, seed / ww});
    auto joins = [&](int x, int y) {
      const uchar* p = window.Src(x, y);
      return (neutral || Tinted(p)) && RedEyeColour::QuickLuma(p) >= level;
    };
    if (!Grow(window, r, joins, most)) continue;
    r.mass = r.count;
    if (IsCandidate(window, r, area, true)) {
      closed = true;
      break;
    }
  }
  if (!closed) return std::nullopt;
  // An uncoloured one lies in the middle, as the user framed the pupil: the white of the eye beside
  // the iris, as bright and closed by the lids, lies a good part of the side off it.
  if (neutral) {
    const double dx =
        static_cast<double>(r.sumX) / r.count + 0.5 - (area.X + area.Width / 2.0 - window.win.x0);
    const double dy =
        static_cast<double>(r.sumY) / r.count + 0.5 - (area.Y + area.Height / 2.0 - window.win.y0);
    if (std::abs(dx) > kCentredOffCentre * area.Width || std::abs(dy) > kCentredOffCentre * area.Height)
      return std::nullopt;
  }
  if (round) *round = true;
  if (LumaContrast(window, pupil, r.box) < kShineContrast) return std::nullopt;
  pupil.threshold = static_cast<int>(r.redSum / r.count);
  return pupil;
}

}  // namespace Correction
