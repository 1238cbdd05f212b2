#include "redeye/DetectCandidates.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <queue>

#include "redeye/DetectTuning.h"

namespace RedEyeSearch {
namespace {

using namespace DetectTuning;

// The weakest kept candidate on top, so that a capped search drops it first.
using CandidateQueue = std::priority_queue<Candidate, std::vector<Candidate>, decltype(&Stronger)>;

// The response of a pixel too close to the edge or too pale to be a centre: below any other.
constexpr int16_t kNoResponse = -256;

// Where a plane's peaks count: a tile without its margin, or the whole plane.
struct Box {
  int x0 = 0, y0 = 0;
  int x1 = INT_MAX, y1 = INT_MAX;
};

// The integral image of a plane: (w + 1) x (h + 1) sums of everything above and left.
std::vector<uint32_t> IntegralImage(const Plane& p) {
  const int w = p.w, h = p.h;
  std::vector<uint32_t> sum(static_cast<size_t>(w + 1) * (h + 1), 0);
  for (int y = 0; y < h; ++y) {
    uint32_t row = 0;
    const uint8_t* in = p.v.data() + static_cast<size_t>(y) * w;
    uint32_t* above = sum.data() + static_cast<size_t>(y) * (w + 1);
    uint32_t* out = above + (w + 1);
    for (int x = 0; x < w; ++x) {
      row += in[x];
      out[x + 1] = above[x + 1] + row;
    }
  }
  return sum;
}

// For every pixel at least `m` from the edge whose centre square of side s is at least
// `minCentre` (kMinCentreRedness, or kMinCentreGlow on a glow plane): the centre's mean less the ring's mean (the ring: the square of side
// kRingSidePerCentre * s less the square of side s + kRingGap). Elsewhere kNoResponse.
void CentreResponses(const Plane& p, const std::vector<uint32_t>& sum, int s, int m, int minCentre,
                     std::vector<int16_t>& resp) {
  const int w = p.w, h = p.h;
  const size_t stride = static_cast<size_t>(w + 1);
  const int guard = s + kRingGap, outer = kRingSidePerCentre * s;
  // Means by multiplication: 16.16 reciprocals of the areas.
  const int64_t innerScale = (int64_t{1} << 16) / (s * s);
  const int64_t ringScale = (int64_t{1} << 16) / (outer * outer - guard * guard);
  std::fill(resp.begin(), resp.end(), kNoResponse);
  for (int y = m; y < h - m; ++y) {
    // The integral image's rows at the top and bottom edges of the three squares.
    const uint32_t* it = sum.data() + (y - s / 2) * stride;
    const uint32_t* ib = it + s * stride;
    const uint32_t* gt = sum.data() + (y - guard / 2) * stride;
    const uint32_t* gb = gt + guard * stride;
    const uint32_t* ot = sum.data() + (y - outer / 2) * stride;
    const uint32_t* ob = ot + outer * stride;
    int16_t* out = resp.data() + static_cast<size_t>(y) * w;
    for (int x = m; x < w - m; ++x) {
      const int xi = x - s / 2, xg = x - guard / 2, xo = x - outer / 2;
      const int64_t inner = int64_t(ib[xi + s]) - ib[xi] - it[xi + s] + it[xi];
      const int centre = static_cast<int>((inner * innerScale) >> 16);
      if (centre < minCentre) continue;
      const int64_t ring = (int64_t(ob[xo + outer]) - ob[xo] - ot[xo + outer] + ot[xo]) -
                           (int64_t(gb[xg + guard]) - gb[xg] - gt[xg + guard] + gt[xg]);
      out[x] = static_cast<int16_t>(centre - static_cast<int>((ring * ringScale) >> 16));
    }
  }
}

// A unique maximum on a plateau: strictly above the neighbours before it in scan order, and not
// below those after it.
bool IsPeak(const std::vector<int16_t>& resp, int w, int x, int y) {
  const int r = resp[static_cast<size_t>(y) * w + x];
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (!dx && !dy) continue;
      const int o = resp[static_cast<size_t>(y + dy) * w + x + dx];
      const bool before = dy < 0 || (dy == 0 && dx < 0);
      if (o > r || (before && o == r)) return false;
    }
  return true;
}

void Keep(CandidateQueue& best, size_t cap, const Candidate& c) {
  if (best.size() < cap) {
    best.push(c);
  } else if (Stronger(c, best.top())) {
    best.pop();
    best.push(c);
  }
}

// Blob search on one plane: a square centre redder than the ring around it, at a local maximum
// of that difference, for each centre side (on a glow plane: brighter). Only peaks inside `keep` count; at most `cap`
// candidates stay in `best`.
void SearchPlane(const Plane& p, CandidateQueue& best, size_t cap, const Box& keep = {}) {
  const int minCentre = p.glow ? kMinCentreGlow : kMinCentreRedness;
  const int minResponse = p.glow ? kMinGlowResponse : kMinResponse;
  const int w = p.w, h = p.h;
  if (w < kMinPlaneSide || h < kMinPlaneSide) return;
  const std::vector<uint32_t> sum = IntegralImage(p);
  std::vector<int16_t> resp(static_cast<size_t>(w) * h);
  for (const int s : kCentreSides) {
    const int m = kRingSidePerCentre * s / 2 + 1;
    CentreResponses(p, sum, s, m, minCentre, resp);
    for (int y = std::max(m, keep.y0); y < std::min(h - m, keep.y1); ++y)
      for (int x = std::max(m, keep.x0); x < std::min(w - m, keep.x1); ++x) {
        const int r = resp[static_cast<size_t>(y) * w + x];
        if (r < minResponse || !IsPeak(resp, w, x, y)) continue;
        Keep(best, cap,
             Candidate{(p.ox + x + 0.5) * p.scale, (p.oy + y + 0.5) * p.scale,
                       kCandidateRadiusPerSide * s * p.scale, r});
      }
  }
}

struct SpotTile {
  int x = 0, y = 0;  // tile index
  int contrast = 0;  // of its clearest spot
};

// How much redder the local maximum at (x, y) is than all of the ring kSpotRingDistance pixels
// out: compact, not the corner or edge of a red area. 0 when it is no local maximum.
int SpotContrast(const Plane& p, int x, int y) {
  const int v = p.At(x, y);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (p.At(x + dx, y + dy) > v) return 0;
  const int d0 = kSpotRingDistance;
  int ring = 0;
  for (int d = -d0; d <= d0; ++d)
    ring =
        std::max({ring, p.At(x + d, y - d0), p.At(x + d, y + d0), p.At(x - d0, y + d), p.At(x + d0, y + d)});
  return v - ring;
}

// The tiles of the reduced plane that hold compact red spots, the clearest first, at most
// kMaxSpotTiles of them.
std::vector<SpotTile> SpotTiles(const Plane& p) {
  const int tw = (p.w + kSpotTile - 1) / kSpotTile, th = (p.h + kSpotTile - 1) / kSpotTile;
  std::vector<int> best(static_cast<size_t>(tw) * th, 0);
  const int d0 = kSpotRingDistance;
  for (int y = d0; y < p.h - d0; ++y)
    for (int x = d0; x < p.w - d0; ++x) {
      if (p.At(x, y) < kMinSpotRedness) continue;
      const int contrast = SpotContrast(p, x, y);
      int& b = best[static_cast<size_t>(y / kSpotTile) * tw + x / kSpotTile];
      if (contrast >= kMinSpotContrast) b = std::max(b, contrast);
    }
  std::vector<SpotTile> tiles;
  for (int ty = 0; ty < th; ++ty)
    for (int tx = 0; tx < tw; ++tx)
      if (best[static_cast<size_t>(ty) * tw + tx] > 0)
        tiles.push_back({tx, ty, best[static_cast<size_t>(ty) * tw + tx]});
  std::stable_sort(tiles.begin(), tiles.end(),
                   [](const SpotTile& a, const SpotTile& b) { return a.contrast > b.contrast; });
  if (tiles.size() > kMaxSpotTiles) tiles.resize(kMaxSpotTiles);
  return tiles;
}

// The finer search around the spots of the plane reduced by `base`: each tile again at two, and
// up to kMaxSpotRefinement, times the resolution, its peaks inside the tile only.
void SearchSpots(const QImage& image, const SearchPlanes& planes, CandidateQueue& fine) {
  const int base = planes.base, width = image.width(), height = image.height();
  for (const SpotTile& t : SpotTiles(planes.levels.front()))
    for (int f = base / 2; f >= std::max(1, base / kMaxSpotRefinement); f /= 2) {
      const int k = base / f;  // fine pixels per reduced pixel
      const int tx0 = t.x * kSpotTile, ty0 = t.y * kSpotTile;
      const int wx0 = std::max(0, (tx0 - kSpotMargin) * k), wy0 = std::max(0, (ty0 - kSpotMargin) * k);
      const int wx1 = std::min(width / f, (tx0 + kSpotTile + kSpotMargin) * k),
                wy1 = std::min(height / f, (ty0 + kSpotTile + kSpotMargin) * k);
      const Plane p = RednessPlane(image, f, wx0, wy0, wx1, wy1);
      SearchPlane(
          p, fine, kMaxSpotCandidates,
          Box{tx0 * k - wx0, ty0 * k - wy0, (tx0 + kSpotTile) * k - wx0, (ty0 + kSpotTile) * k - wy0});
    }
}

void Drain(CandidateQueue& queue, std::vector<Candidate>& out) {
  while (!queue.empty()) {
    out.push_back(queue.top());
    queue.pop();
  }
}

}  // namespace

bool Stronger(const Candidate& a, const Candidate& b) {
  if (a.response != b.response) return a.response > b.response;
  if (a.y != b.y) return a.y < b.y;
  if (a.x != b.x) return a.x < b.x;
  return a.radius < b.radius;
}

std::vector<Candidate> FindCandidates(const QImage& image, const SearchPlanes& planes) {
  CandidateQueue best(&Stronger);
  for (const Plane& p : planes.levels) SearchPlane(p, best, kMaxCandidates);
  std::vector<Candidate> candidates;
  Drain(best, candidates);
  if (planes.base > 1) {
    CandidateQueue fine(&Stronger);
    SearchSpots(image, planes, fine);
    Drain(fine, candidates);
  }
  std::sort(candidates.begin(), candidates.end(), Stronger);
  return candidates;
}

std::vector<Candidate> FindGlowCandidates(const SearchPlanes& glow) {
  CandidateQueue best(&Stronger);
  for (const Plane& p : glow.levels) SearchPlane(p, best, kMaxGlowCandidates);
  std::vector<Candidate> candidates;
  Drain(best, candidates);
  std::sort(candidates.begin(), candidates.end(), Stronger);
  return candidates;
}

}  // namespace RedEyeSearch
