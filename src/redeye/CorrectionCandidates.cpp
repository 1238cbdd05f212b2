// Levels → candidates → the pupil's region: the red regions of an area, from the reddest level
// down, and the one of them that is the pupil.

#include <cmath>

#include "redeye/Correction.h"
#include "redeye/CorrectionTuning.h"
#include "redeye/Regions.h"

namespace Correction {

using namespace CorrectionTuning;

bool Levels::Promising() const { return peak >= kMinPeak; }

// The peak redness inside the area and the background level around it decide the threshold. Both
// are estimated on a grid that a pupil cannot slip through: every pixel of a small area, every
// few pixels of a large one (a pupil is at least an eighth or so of its area's side across).
Levels FindLevels(Window& window, const EyeRect& area) {
  Histogram inside{};
  Histogram ring{};
  int nInside = 0;
  int nRing = 0;
  const Box& a = window.area;
  // The background: a band along both sides of the area's edge.
  const int band = std::max(1, static_cast<int>(std::min(area.Width, area.Height) / kBandDivisor));
  const Box inner{a.x0 + band, a.y0 + band, a.x1 - band, a.y1 - band};
  const Box outer{std::max(0, a.x0 - band), std::max(0, a.y0 - band), std::min(window.w, a.x1 + band),
                  std::min(window.h, a.y1 + band)};
  Levels levels;
  levels.step = static_cast<int>(
      std::clamp<int64_t>(std::min(area.Width, area.Height) / kGridDivisor, 1, kMaxGridStep));
  const WindowView view = window.View();
  const int step = levels.step;
  // The first column of the grid at or after x.
  auto gridFrom = [&](int x) {
    return x <= outer.x0 ? outer.x0 : outer.x0 + (x - outer.x0 + step - 1) / step * step;
  };
  auto count = [&](Histogram& hist, int& total, const uint8_t* redness, int from, int to) {
    for (int x = gridFrom(from); x < to; x += step) {
      ++hist[redness[x]];
      ++total;
    }
  };
  const bool innerEmpty = inner.x0 >= inner.x1;
  for (int y = outer.y0; y < outer.y1; y += step) {
    uint8_t* const redness = view.redness + static_cast<size_t>(y) * view.width;
    uint32_t* const stamp = view.stamp + static_cast<size_t>(y) * view.width;
    const uchar* p = view.Src(outer.x0, y);
    for (int x = outer.x0; x < outer.x1; x += step, p += kPixelBytes * step) {
      redness[x] = RedEyeColour::Redness(p);
      stamp[x] = view.now;
    }
    if (y >= a.y0 && y < a.y1) count(inside, nInside, redness, a.x0, a.x1);
    if (y >= inner.y0 && y < inner.y1 && !innerEmpty) {
      count(ring, nRing, redness, outer.x0, inner.x0);
      count(ring, nRing, redness, inner.x1, outer.x1);
    } else {
      count(ring, nRing, redness, outer.x0, outer.x1);
    }
  }
  levels.peak = TopValue(inside, std::max(kMinPeakSamples, Of(nInside, kPeakShare)));
  levels.background = nRing > 0 ? Percentile(ring, nRing, kBackgroundPercentile) : 0;
  levels.grid = outer;
  return levels;
}

Region Flood(Window& window, int seed, int threshold) {
  const int ww = window.w;
  const int wh = window.h;
  const bool openLeft = window.win.x0 > 0;
  const bool openTop = window.win.y0 > 0;
  const bool openRight = window.win.x1 < window.imageW;
  const bool openBottom = window.win.y1 < window.imageH;
  const WindowView view = window.View();
  int32_t* const labels = window.Labels();
  const int32_t label = window.NewLabel();
  auto joins = [&](int x, int y) {
    return labels[static_cast<size_t>(y) * ww + x] != label && view.RednessAt(x, y) >= threshold;
  };
  // The sums are kept in locals and given to the region at the end.
  int count = 0;
  int64_t redSum = 0;
  int64_t sumX = 0;
  int64_t sumY = 0;
  Box box{ww, wh, 0, 0};
  bool open = false;
  // The reddest pixel; among equals the seed itself, else the first in raster order, so that the
  // choice does not depend on the order of the fill.
  int best = seed;
  int bestRed = view.RednessAt(seed % ww, seed / ww);
  auto fill = [&](int y, int x0, int x1) {
    const size_t row = static_cast<size_t>(y) * ww;
    std::fill(labels + row + x0, labels + row + x1 + 1, label);
    const uint8_t* const red = view.redness + row;
    int runSum = 0;
    int runMax = 0;
    for (const uint8_t* r = red + x0; r != red + x1 + 1; ++r) {
      runSum += *r;
      runMax = std::max(runMax, static_cast<int>(*r));
    }
    redSum += runSum;
    if (runMax > bestRed || (runMax == bestRed && best != seed)) {
      const int i = static_cast<int>(row) + static_cast<int>(std::find(red + x0, red + x1 + 1, runMax) - red);
      if (runMax > bestRed || i < best) {
        bestRed = runMax;
        best = i;
      }
    }
    const int n = x1 - x0 + 1;
    count += n;
    sumX += static_cast<int64_t>(x0 + x1) * n / 2;
    sumY += static_cast<int64_t>(y) * n;
    box = Box{std::min(box.x0, x0), std::min(box.y0, y), std::max(box.x1, x1 + 1), std::max(box.y1, y + 1)};
    if ((x0 == 0 && openLeft) || (y == 0 && openTop) || (x1 == ww - 1 && openRight) ||
        (y == wh - 1 && openBottom))
      open = true;
  };
  Regions::FloodRuns(ww, wh, seed % ww, seed / ww, Regions::Connectivity::Eight, window.scratch->stack, joins,
                     fill);
  Region r;
  r.label = label;
  r.count = count;
  r.mass = redSum - static_cast<int64_t>(count) * (threshold - 1);
  r.redSum = redSum;
  r.sumX = sumX;
  r.sumY = sumY;
  r.seed = best;
  r.box = box;
  r.open = open;
  return r;
}

// Closed (it does not run on past the window), no larger than the area, and roundish. The pupil is
// chosen `round`: a lid cuts off at most about a third of it, so it is at most half again as wide
// as high (a dark band of shadow along a lid is longer than that); refining only moves the edge of
// the chosen one, which may then take in a blurred rim a lid made flatter.
bool IsCandidate(const Window& window, const Region& r, const EyeRect& area, bool round) {
  const int64_t side = std::max(area.Width, area.Height);
  const int bw = r.box.Width();
  const int bh = r.box.Height();
  // Even a tiny pupil covers a dozen pixels, and no pupil is a speck in a large area.
  const int64_t minCount = std::max<int64_t>(kMinPupilPixels, side * side / kMinPupilDivisor);
  if (r.open || r.count < minCount || bw > side || bh > side) return false;
  // The frame of the photograph may cut off any part of a pupil.
  const bool framed = window.FramedLeft(r.box.x0) || window.FramedTop(r.box.y0) ||
                      window.FramedRight(r.box.x1) || window.FramedBottom(r.box.y1);
  if (framed || !round) return bw <= 2 * bh + kLooseSlack && bh <= 2 * bw + kLooseSlack;
  return 2 * bw <= kRoundWide * bh + kRoundSlack && 2 * bh <= kRoundWide * bw + kRoundSlack;
}

namespace {

// The levels to try, reddest first: between the background and the peak; then, when the
// surroundings are red themselves (sunburnt skin), below the background, where the skin is one
// open region and a paler pupil inside its darker iris stands alone.
std::vector<int> LevelsToTry(const Levels& levels) {
  std::vector<int> out;
  if (levels.peak - levels.background >= kMinPeakContrast)
    for (const double f : kLevelsAboveBackground)
      out.push_back(levels.background + static_cast<int>(f * (levels.peak - levels.background)));
  for (const double f : kLevelsBelowBackground)
    if (f * levels.background >= kMinLevel) out.push_back(static_cast<int>(f * levels.background));
  return out;
}

}  // namespace

// Looks for the pupil among the red regions that start inside the area, from the reddest level
// down, and keeps the largest, most central candidate of the first level that has one: a pupil
// redder than sunburnt skin is found at once, a paler one once the skin has been refused.
std::optional<Choice> PickRegion(Window& window, const EyeRect& area, const Levels& levels, bool centred) {
  const double offCentre = centred ? kCentredOffCentre : kMaxOffCentre;
  const double offRadii = centred ? kCentredRadii : kOffCentreRadii;
  const double cx = static_cast<double>(area.X) + area.Width / 2.0 - window.win.x0;
  const double cy = static_cast<double>(area.Y) + area.Height / 2.0 - window.win.y0;
  const Box& a = window.area;
  const int step = levels.step;
  Choice choice;
  for (const int threshold : LevelsToTry(levels)) {
    const int firstLabel = window.scratch->nLabels + 1;
    double bestScore = 0.0;
    bool offMiddle = false;  // a candidate was left out for lying off the middle
    // Seeds on the grid the levels were measured on, inside the area.
    const int gx0 = a.x0 + (step - (a.x0 - levels.grid.x0) % step) % step;
    const int gy0 = a.y0 + (step - (a.y0 - levels.grid.y0) % step) % step;
    for (int sy = gy0; sy < a.y1; sy += step)
      for (int sx = gx0; sx < a.x1; sx += step) {
        const int start = window.Index(sx, sy);
        if (window.scratch->redness[start] < threshold || window.scratch->label[start] >= firstLabel)
          continue;
        const Region r = Flood(window, start, threshold);
        // A closed piece of any shape may be part of a pupil cut by a frame or an eyelash.
        if (!r.open) choice.closed.push_back(r);
        if (!IsCandidate(window, r, area, true)) continue;
        const double dx = (static_cast<double>(r.sumX) / r.count + 0.5 - cx) / (area.Width / 2.0);
        const double dy = (static_cast<double>(r.sumY) / r.count + 0.5 - cy) / (area.Height / 2.0);
        // Off the middle of the area, and further from it than its own size: not the pupil the
        // user framed, nor one that a second area beside the first cuts in two (dx, dy are in
        // half sides).
        if (std::max(std::abs(dx), std::abs(dy)) > 2.0 * offCentre) {
          const double reach = offRadii * std::sqrt(r.count / kRoundedPi);
          if (std::abs(dx) * area.Width / 2.0 > reach || std::abs(dy) * area.Height / 2.0 > reach) {
            offMiddle = true;
            continue;
          }
        }
        const double score = static_cast<double>(r.mass) / (1.0 + dx * dx + dy * dy);
        if (score > bestScore) {
          bestScore = score;
          choice.region = r;
          choice.threshold = threshold;
        }
      }
    if (bestScore > 0.0) return choice;
    // A pupil off the middle at this level is not looked past for a paler one in the middle (an
    // iris, a lid): the later looks decide.
    if (offMiddle && centred) return std::nullopt;
    choice.closed.clear();
  }
  return std::nullopt;
}

namespace {

// Mean redness of the band just around a region, about a third of its radius wide: the pixels
// within that many steps of it (a square neighbourhood, found row by row, then column by column).
double RingMean(Window& window, const Region& r) {
  const int ring = std::max(1, static_cast<int>(kRefineRingShare * std::sqrt(r.count / kRoundedPi)));
  const Box box{std::max(0, r.box.x0 - ring), std::max(0, r.box.y0 - ring),
                std::min(window.w, r.box.x1 + ring), std::min(window.h, r.box.y1 + ring)};
  const int w = box.Width();
  const int h = box.Height();
  const int32_t label = r.label;
  const int32_t* const labelPlane = window.Labels();
  // The mask: 1 where a region pixel lies within `ring` columns: each run of the region in a row,
  // widened by `ring` on both sides.
  Buffer<uint8_t>& ringMask = window.scratch->ringMask;
  ringMask.assign(static_cast<size_t>(w) * h, 0);
  uint8_t* const mask = ringMask.data();
  for (int y = r.box.y0; y < r.box.y1; ++y) {
    uint8_t* row = mask + static_cast<size_t>(y - box.y0) * w;
    const int32_t* labels = labelPlane + window.Index(box.x0, y);
    for (int x = r.box.x0 - box.x0; x < r.box.x1 - box.x0; ++x) {
      if (labels[x] != label) continue;
      int end = x + 1;
      while (end < w && labels[end] == label) ++end;
      std::fill(row + std::max(0, x - ring), row + std::min(w, end + ring), uint8_t{1});
      x = end;
    }
  }
  // Then within `ring` rows of a marked pixel: per column, how many of the rows within `ring` of
  // the current one are marked (only the region's rows are).
  Buffer<int32_t>& counts = window.scratch->stack;
  counts.assign(static_cast<size_t>(w), 0);
  int32_t* const marked = counts.data();
  const int firstMarked = r.box.y0 - box.y0;
  const int endMarked = r.box.y1 - box.y0;
  auto add = [&](int y, int sign) {
    if (y < firstMarked || y >= endMarked) return;
    const uint8_t* row = mask + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) marked[x] += sign * row[x];
  };
  for (int y = 0; y < ring; ++y) add(y, 1);
  const WindowView view = window.View();
  int64_t sum = 0;
  int count = 0;
  for (int y = 0; y < h; ++y) {
    add(y + ring, 1);
    add(y - ring - 1, -1);
    const int32_t* labels = labelPlane + window.Index(box.x0, y + box.y0);
    for (int x = 0; x < w; ++x)
      if (marked[x] > 0 && labels[x] != label) {
        sum += view.RednessAt(x + box.x0, y + box.y0);
        ++count;
      }
  }
  return count > 0 ? static_cast<double>(sum) / count : 0.0;
}

}  // namespace

// Moves the threshold down, half-way between the region and the ring around it, until it settles,
// so that the region ends where the pupil meets the iris, whatever the colour of either. Never up:
// the pupil was picked at the first level where it stood alone, and a higher one would only peel
// off the paler part of a pupil whose red fades (a pink half lit brightly by the flash).
void RefineLevel(Window& window, const EyeRect& area, Choice& choice) {
  Region& region = choice.region;
  for (int step = 0; step < kRefineSteps; ++step) {
    const double mean = region.MeanRedness();
    const int next = static_cast<int>(std::lround((mean + RingMean(window, region)) / 2.0));
    if (next >= choice.threshold - kSettledLevels) return;
    const Region r = Flood(window, region.seed, next);
    // Growing by more than a blurred edge means running into a reddish iris or skin.
    if (!IsCandidate(window, r, area, false) || r.count > kMaxGrowth * region.count) {
      region = Flood(window, region.seed, choice.threshold);  // label the kept region again
      return;
    }
    // The same pixels (one flood holds the other): the next step would settle here.
    const bool same = r.count == region.count;
    region = r;
    choice.threshold = next;
    if (same) return;
  }
}

// A pupil cut in two by an eyelash or the frame of a pair of glasses: the pieces next to the chosen
// region and about as red are the same pupil.
Pupil MergeFragments(Window& window, const Choice& choice) {
  Pupil pupil;
  pupil.region = choice.region;
  pupil.threshold = choice.threshold;
  Region& whole = pupil.region;
  const Region& main = choice.region;
  const double mean = main.MeanRedness();
  const int32_t* const labels = window.Labels();
  for (const Region& c : choice.closed) {
    // A piece whose seed carries a later label was flooded again by RefineLevel: it is the region
    // itself at the level before refining (its extra pixels are the rim refining took off) or a
    // piece the refined region took in. Neither is a separate fragment.
    if (c.label == main.label || labels[c.seed] != c.label || c.redSum < kFragmentRedShare * mean * c.count)
      continue;
    const double dx = static_cast<double>(c.sumX) / c.count - static_cast<double>(main.sumX) / main.count;
    const double dy = static_cast<double>(c.sumY) / c.count - static_cast<double>(main.sumY) / main.count;
    const double reach = std::sqrt(main.count / kRoundedPi) + std::sqrt(c.count / kRoundedPi) + kFragmentGap;
    if (dx * dx + dy * dy > reach * reach) continue;
    pupil.pieces.push_back(c.label);
    whole.count += c.count;
    whole.redSum += c.redSum;
    whole.box = Box{std::min(whole.box.x0, c.box.x0), std::min(whole.box.y0, c.box.y0),
                    std::max(whole.box.x1, c.box.x1), std::max(whole.box.y1, c.box.y1)};
  }
  return pupil;
}

}  // namespace Correction
