#pragma once

// Regions of pixels on a grid: flood fills with a stated connectivity, hole filling and a chamfer
// distance transform. Grids are w x h, indexed x + y * width of the caller's choosing; all
// coordinates are grid coordinates. The fills take the caller's stack (any vector-like container
// of int32_t, cleared or reused as documented) so that hot callers keep their memory between
// calls; none of them allocates anything else.
//
// Which pixels a fill reaches never depends on the order it visits them in; the order is fixed all
// the same (documented below), so that a caller's side effects are the same on every run.
//
// Used by both pipelines of the red-eye module, the correction (Correction*.cpp) and the search
// (Detect*.cpp); each primitive names its callers, so that a change of its contract finds them.

#include <cstddef>
#include <cstdint>

namespace Regions {

// Four: a pixel's neighbours are left, right, up and down. Eight: the diagonals as well.
enum class Connectivity { Four = 4, Eight = 8 };

// Pushes each maximal run of pixels of row y within x0..x1 (inclusive) for which open(x, y)
// holds, as the triple x0, x1, y (inclusive ends). Used by SpreadRuns and FillHoles.
template <typename Stack, typename Open>
void PushRuns(Stack& runs, int y, int x0, int x1, Open open) {
  for (int x = x0; x <= x1;) {
    if (!open(x, y)) {
      ++x;
      continue;
    }
    const int start = x;
    do ++x;
    while (x <= x1 && open(x, y));
    runs.insert(runs.end(), {start, x - 1, y});
  }
}

// Scanline flood fill over a w x h grid from the runs on `runs` (triples x0, x1, y, as PushRuns
// leaves them; every pixel of a run must have been open when it was pushed).
//
// open(x, y): the pixel joins the region and is not in it yet. fill(y, x0, x1): takes the run
// x0..x1 (inclusive) of row y into the region; afterwards open is false on it. Each run is filled
// whole and once: a popped run is widened to the maximal open run of its row, filled, and the open
// runs of the rows above and below that touch it (with `connectivity`: Four, the same columns;
// Eight, one column more each side) are pushed, the row above first. Returns with `runs` empty.
// Used by FloodRuns and FillHoles.
template <typename Stack, typename Open, typename Fill>
void SpreadRuns(int w, int h, Connectivity connectivity, Stack& runs, Open open, Fill fill) {
  const int widen = connectivity == Connectivity::Eight ? 1 : 0;
  while (!runs.empty()) {
    const int y = runs.back();
    int x1 = runs.end()[-2];
    int x0 = runs.end()[-3];
    runs.resize(runs.size() - 3);
    if (!open(x0, y)) continue;  // filled since it was pushed (a run is filled whole)
    while (x0 > 0 && open(x0 - 1, y)) --x0;
    while (x1 < w - 1 && open(x1 + 1, y)) ++x1;
    fill(y, x0, x1);
    const int from = x0 - widen < 0 ? 0 : x0 - widen;
    const int to = x1 + widen > w - 1 ? w - 1 : x1 + widen;
    for (const int ny : {y - 1, y + 1})
      if (ny >= 0 && ny < h) PushRuns(runs, ny, from, to, open);
  }
}

// The region of (x, y), which must be open: SpreadRuns from that one pixel. `runs` is replaced.
// Used by the correction's regions of a redness level (CorrectionCandidates.cpp, 8-connected).
template <typename Stack, typename Open, typename Fill>
void FloodRuns(int w, int h, int x, int y, Connectivity connectivity, Stack& runs, Open open, Fill fill) {
  runs.assign({x, x, y});
  SpreadRuns(w, h, connectivity, runs, open, fill);
}

// What a pixel-by-pixel fill does with a neighbour it is offered.
enum class Step {
  kSkip,   // not part of the region, or in it already
  kEnter,  // now in the region: its own neighbours are offered in turn
  kStop,   // give the fill up
};

// Pixel-by-pixel flood fill over a w x h grid from the pixels on `stack` (pairs x, y, already in
// the region). Each popped pixel's neighbours inside the grid are offered to visit(x, y) in the
// order left, right, up, down, then (Eight) up-left, up-right, down-left, down-right. Slower than
// SpreadRuns, but visit may decide per pixel and give up at once (a region that runs out of its
// window, or grows too large). True when the stack ran empty, false on kStop (what was still
// pending then stays on the stack). Used by the correction's extension of a pupil
// (CorrectionPupil.cpp, 4-connected) and its bright regions and glows (CorrectionGlow.cpp,
// 8-connected), and by the search's blob (DetectRefine.cpp, 4-connected, stopping where the blob
// reaches its window's edge or grows too large).
template <typename Stack, typename Visit>
bool GrowPixels(int w, int h, Connectivity connectivity, Stack& stack, Visit visit) {
  auto offer = [&](int x, int y) {
    const Step step = visit(x, y);
    if (step == Step::kEnter) stack.insert(stack.end(), {x, y});
    return step != Step::kStop;
  };
  while (!stack.empty()) {
    const int y = stack.back();
    stack.pop_back();
    const int x = stack.back();
    stack.pop_back();
    if ((x > 0 && !offer(x - 1, y)) || (x + 1 < w && !offer(x + 1, y)) || (y > 0 && !offer(x, y - 1)) ||
        (y + 1 < h && !offer(x, y + 1)))
      return false;
    if (connectivity == Connectivity::Four) continue;
    if ((x > 0 && y > 0 && !offer(x - 1, y - 1)) || (x + 1 < w && y > 0 && !offer(x + 1, y - 1)) ||
        (x > 0 && y + 1 < h && !offer(x - 1, y + 1)) || (x + 1 < w && y + 1 < h && !offer(x + 1, y + 1)))
      return false;
  }
  return true;
}

// The value FillHoles marks the outside with while it works; no foreground value may be this.
inline constexpr uint8_t kOutsideMark = 0xFF;

// Fills the holes of a mask: in the w x h grid at `mask` (rows `stride` bytes apart), zero is
// background and any other value (but kOutsideMark) foreground. A background pixel that cannot be
// reached from the grid's border through background pixels, moving with `connectivity`, is a hole:
// it is set to `hole` (not zero). Background on the border is never a hole. Returns the number of
// hole pixels. `runs` is used as SpreadRuns's stack. Used by the correction's filled pupil
// (CorrectionPupil.cpp) and the search's filled blob (DetectRefine.cpp), both 4-connected.
template <typename Stack>
int FillHoles(uint8_t* mask, int w, int h, ptrdiff_t stride, Connectivity connectivity, uint8_t hole,
              Stack& runs) {
  if (w <= 0 || h <= 0) return 0;
  auto open = [&](int x, int y) { return mask[y * stride + x] == 0; };
  auto fill = [&](int y, int x0, int x1) {
    for (uint8_t* p = mask + y * stride + x0; p != mask + y * stride + x1 + 1; ++p) *p = kOutsideMark;
  };
  runs.clear();
  PushRuns(runs, 0, 0, w - 1, open);
  PushRuns(runs, h - 1, 0, w - 1, open);
  for (int y = 1; y < h - 1; ++y) {
    PushRuns(runs, y, 0, 0, open);
    PushRuns(runs, y, w - 1, w - 1, open);
  }
  SpreadRuns(w, h, connectivity, runs, open, fill);
  int holes = 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = mask + y * stride;
    for (int x = 0; x < w; ++x) {
      const uint8_t v = row[x];
      holes += v == 0;
      row[x] = v == 0 ? hole : v == kOutsideMark ? 0 : v;
    }
  }
  return holes;
}

// The chamfer distance's units: 3 per step to a 4-neighbour, 4 per diagonal step, so that a
// distance over 3 is about pixels (a diagonal is 4/3 rather than 1.41 of a step).
inline constexpr int32_t kChamferStep = 3;
inline constexpr int32_t kChamferDiagonal = 4;
// The distance of a pixel that no source pixel reaches (a grid without sources).
inline constexpr int32_t kChamferFar = 1 << 28;

// Chamfer 3-4 distance transform: into dist[x + y * w] the shortest 8-connected path, in the
// units above, from (x, y) to a pixel where source[x + y * w] is not zero (0 on those), within the
// w x h grid. Two passes; exact for the 3-4 metric. Used by the correction's distance to the
// pupil (CorrectionPupil.cpp).
void ChamferDistance(int w, int h, const uint8_t* source, int32_t* dist);

}  // namespace Regions
