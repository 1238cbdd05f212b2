#include "redeye/RedEyeDetect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <queue>
#include <vector>

namespace {

// The search runs on a copy reduced by a power of two to at most this many pixels: a
// 24-megapixel photograph is searched at a quarter of its width, where the pupils of a group
// photograph at that resolution (radius 7 pixels and more) are still two pixels across. The
// close look at each candidate is at full resolution.
constexpr int64_t kMaxSearchPixels = 3'000'000;
// At most this many candidates are examined closely, the strongest first.
constexpr size_t kMaxCandidates = 250;
// A reduced copy blurs a pupil smaller than its pixels into one slightly red pixel. Such compact
// spots (at least this red, and this much redder than every pixel around them) are searched again
// at two and four times the resolution, in tiles of kSpotTile reduced pixels around them: the
// pupils of a group photograph, a few pixels across, are found without searching the whole
// image finely. At most kMaxSpotTiles tiles (the clearest spots first) keep the time bounded, and
// their candidates have their own cap so that they never crowd out those of the whole search.
constexpr int kMinSpotRedness = 14;
constexpr int kMinSpotContrast = 14;  // as kMinResponse: a pupil covers most of its reduced pixel
constexpr int kSpotTile = 16;
constexpr int kSpotMargin = 8;
constexpr size_t kMaxSpotTiles = 64;
constexpr size_t kMaxSpotCandidates = 100;
// Redness is on a 0..255 scale (see Redness). A candidate's centre is at least this red ...
constexpr int kMinCentreRedness = 28;
// ... and this much redder than the ring around it.
constexpr int kMinResponse = 14;
// The median brightness (0..255) eight pupil radii around a red pupil is at least this: the flash
// lit the face.
constexpr int kMinFaceLuma = 40;
// Radius of the smallest pupil looked for, image pixels.
constexpr double kMinPupilRadius = 2.0;
// A pair of red pupils: both at least this much redder than their surroundings, one of them
// clearly so (the two eyes of a face catch the flash differently), ...
constexpr double kMinPairContrast = 18;
constexpr double kMinPairStrongerContrast = 30;
// ... radii and mean rednesses within these ratios, ...
constexpr double kMaxPairSizeRatio = 2.5;
constexpr double kMaxPairRednessRatio = 3.0;
// ... centres this many pupil radii apart (eyes are about 2.5 iris diameters apart; a dilated
// pupil is a third to a half of the iris).
constexpr double kMinPairDistance = 8;
constexpr double kMaxPairDistance = 40;
// Twins, both round with radii and mean rednesses within this ratio, need only the pair's
// minimum contrast.
constexpr double kMaxTwinRatio = 1.25;
// A pupil without a partner (a close-up of one eye or two, one of them not red, or the other out
// of the picture): at least this contrast, and this radius as a share of the shorter side of the
// picture. Further away, a lone red disc is as likely a button, a print or a lamp.
constexpr double kMinSingleContrast = 50;
constexpr double kMinSingleRadiusShare = 0.04;
// The close look works on a copy where the candidate's radius is at most this many pixels.
constexpr double kMaxRefineRadius = 12.0;

// 400 / (sum + 150) in 16.16 fixed point, for every sum of three channels.
struct RednessScale {
  int32_t v[766];
  constexpr RednessScale() : v() {
    for (int sum = 0; sum < 766; ++sum) v[sum] = (400 << 16) / (sum + 150);
  }
};
constexpr RednessScale kRednessScale;

// How red a pixel is, 0..255: the red that stands above green (red, pink and magenta have it;
// grey, green and blue have none), less half of any green above blue (orange: skin, tungsten
// light, hair) and any blue above red (violet), divided by the brightness so that a dim maroon
// pupil counts about as well as a bright one. The constant in the divisor keeps the colour noise
// of dark shadows from looking red.
inline int Redness(int r, int g, int b) {
  const int excess = r - g - std::max(0, g - b) / 2 - std::max(0, b - r);
  if (excess <= 0) return 0;
  return std::min(255, (excess * kRednessScale.v[r + g + b]) >> 16);
}

// A grey plane of redness at some reduction of the image: one value per `scale` x `scale` block.
struct Plane {
  int w = 0;
  int h = 0;
  int scale = 1;
  int ox = 0;  // where the plane starts in the reduced image (a window of it)
  int oy = 0;
  std::vector<uint8_t> v;
  int At(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};

// The next coarser plane: means of 2 x 2 blocks.
Plane Halve(const Plane& in) {
  Plane p;
  p.w = in.w / 2;
  p.h = in.h / 2;
  p.scale = in.scale * 2;
  p.ox = in.ox / 2;
  p.oy = in.oy / 2;
  p.v.resize(static_cast<size_t>(p.w) * p.h);
  for (int y = 0; y < p.h; ++y) {
    const uint8_t* a = in.v.data() + static_cast<size_t>(2 * y) * in.w;
    const uint8_t* b = a + in.w;
    uint8_t* out = p.v.data() + static_cast<size_t>(y) * p.w;
    for (int x = 0; x < p.w; ++x)
      out[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) / 4);
  }
  return p;
}

// Channel sums of an S x S block starting at `px` in a row of `stride` pixels.
template <int S>
inline void BlockSums(const QRgb* px, ptrdiff_t stride, int& r, int& g, int& b) {
  r = g = b = 0;
  for (int k = 0; k < S; ++k, px += stride)
    for (int j = 0; j < S; ++j) {
      r += qRed(px[j]);
      g += qGreen(px[j]);
      b += qBlue(px[j]);
    }
}

template <int S>
void ReduceRows(const QImage& image, Plane& p, int bx0, int by0) {
  constexpr int shift = S == 1 ? 0 : S == 2 ? 2 : S == 4 ? 4 : 6;
  const ptrdiff_t stride = image.bytesPerLine() / 4;
  for (int y = 0; y < p.h; ++y) {
    const QRgb* line =
        reinterpret_cast<const QRgb*>(image.constScanLine((by0 + y) * S)) + static_cast<ptrdiff_t>(bx0) * S;
    uint8_t* out = p.v.data() + static_cast<size_t>(y) * p.w;
    for (int x = 0; x < p.w; ++x) {
      int r, g, b;
      BlockSums<S>(line + x * S, stride, r, g, b);
      out[x] = static_cast<uint8_t>(Redness(r >> shift, g >> shift, b >> shift));
    }
  }
}

// Redness of the image reduced by `scale` (block means of the colours), over the block box
// [bx0, bx1) x [by0, by1) of the reduced image.
Plane RednessPlane(const QImage& image, int scale, int bx0, int by0, int bx1, int by1) {
  Plane p;
  p.w = std::max(0, bx1 - bx0);
  p.h = std::max(0, by1 - by0);
  p.scale = scale;
  p.ox = bx0;
  p.oy = by0;
  p.v.assign(static_cast<size_t>(p.w) * p.h, 0);
  switch (scale) {
    case 1:
      ReduceRows<1>(image, p, bx0, by0);
      break;
    case 2:
      ReduceRows<2>(image, p, bx0, by0);
      break;
    case 4:
      ReduceRows<4>(image, p, bx0, by0);
      break;
    case 8:
      ReduceRows<8>(image, p, bx0, by0);
      break;
    default: {
      // Larger reductions: from the plane reduced by 8, halved as often as needed.
      Plane q =
          RednessPlane(image, 8, bx0 * (scale / 8), by0 * (scale / 8), bx1 * (scale / 8), by1 * (scale / 8));
      while (q.scale < scale) q = Halve(q);
      return q;
    }
  }
  return p;
}

// A window cut out of a plane.
Plane Crop(const Plane& in, int x0, int y0, int x1, int y1) {
  Plane p;
  p.w = std::max(0, x1 - x0);
  p.h = std::max(0, y1 - y0);
  p.scale = in.scale;
  p.ox = in.ox + x0;
  p.oy = in.oy + y0;
  p.v.resize(static_cast<size_t>(p.w) * p.h);
  for (int y = 0; y < p.h; ++y)
    std::copy_n(in.v.data() + static_cast<size_t>(y0 + y) * in.w + x0, p.w,
                p.v.data() + static_cast<size_t>(y) * p.w);
  return p;
}

struct Candidate {
  double x = 0;  // centre, image pixels
  double y = 0;
  double radius = 0;  // estimated pupil radius, image pixels
  int response = 0;
};

// Strongest first; position and size settle ties, so the order never depends on the search.
bool Stronger(const Candidate& a, const Candidate& b) {
  if (a.response != b.response) return a.response > b.response;
  if (a.y != b.y) return a.y < b.y;
  if (a.x != b.x) return a.x < b.x;
  return a.radius < b.radius;
}

// Blob search on one plane: a square centre of side s that is redder than the ring around it
// (the square of side 3s less a gap of one pixel), at a local maximum of that difference. Two
// centre sizes per plane; the planes halve, so pupils of every size meet one of them. Only peaks
// inside the plane's box [kx0, kx1) x [ky0, ky1) count (a tile without its margin); at most
// `cap` candidates are kept.
using CandidateQueue = std::priority_queue<Candidate, std::vector<Candidate>, decltype(&Stronger)>;
void FindCandidates(const Plane& p, CandidateQueue& best, size_t cap, int kx0 = 0, int ky0 = 0,
                    int kx1 = INT32_MAX, int ky1 = INT32_MAX) {
  const int w = p.w, h = p.h;
  if (w < 16 || h < 16) return;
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
  const size_t stride = static_cast<size_t>(w + 1);
  std::vector<int16_t> resp(static_cast<size_t>(w) * h);
  for (const int s : {3, 5}) {
    const int guard = s + 2, outer = 3 * s;
    const int m = outer / 2 + 1;
    // Means by multiplication: 16.16 reciprocals of the areas.
    const int64_t innerScale = (int64_t{1} << 16) / (s * s);
    const int64_t ringScale = (int64_t{1} << 16) / (outer * outer - guard * guard);
    std::fill(resp.begin(), resp.end(), int16_t(-256));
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
        if (centre < kMinCentreRedness) continue;
        const int64_t ring = (int64_t(ob[xo + outer]) - ob[xo] - ot[xo + outer] + ot[xo]) -
                             (int64_t(gb[xg + guard]) - gb[xg] - gt[xg + guard] + gt[xg]);
        out[x] = static_cast<int16_t>(centre - static_cast<int>((ring * ringScale) >> 16));
      }
    }
    for (int y = std::max(m, ky0); y < std::min(h - m, ky1); ++y)
      for (int x = std::max(m, kx0); x < std::min(w - m, kx1); ++x) {
        const int r = resp[static_cast<size_t>(y) * w + x];
        if (r < kMinResponse) continue;
        // A unique maximum on a plateau: strictly above the neighbours before it in scan order.
        bool peak = true;
        for (int dy = -1; dy <= 1 && peak; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (!dx && !dy) continue;
            const int o = resp[static_cast<size_t>(y + dy) * w + x + dx];
            const bool before = dy < 0 || (dy == 0 && dx < 0);
            if (o > r || (before && o == r)) {
              peak = false;
              break;
            }
          }
        if (!peak) continue;
        Candidate c{(p.ox + x + 0.5) * p.scale, (p.oy + y + 0.5) * p.scale, 0.6 * s * p.scale, r};
        if (best.size() < cap) {
          best.push(c);
        } else if (Stronger(c, best.top())) {
          best.pop();
          best.push(c);
        }
      }
  }
}

struct SpotTile {
  int x = 0, y = 0;  // tile index
  int contrast = 0;  // of its clearest spot
};

// The tiles of the reduced plane that hold compact red spots, the clearest first, at most
// kMaxSpotTiles of them.
std::vector<SpotTile> SpotTiles(const Plane& p) {
  const int tw = (p.w + kSpotTile - 1) / kSpotTile, th = (p.h + kSpotTile - 1) / kSpotTile;
  std::vector<int> best(static_cast<size_t>(tw) * th, 0);
  for (int y = 2; y < p.h - 2; ++y)
    for (int x = 2; x < p.w - 2; ++x) {
      const int v = p.At(x, y);
      if (v < kMinSpotRedness) continue;
      // A local maximum, and redder than all of the ring two pixels out: compact, not the corner
      // or edge of a red area.
      bool peak = true;
      for (int dy = -1; dy <= 1 && peak; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (p.At(x + dx, y + dy) > v) peak = false;
      if (!peak) continue;
      int ring = 0;
      for (int d = -2; d <= 2; ++d)
        ring =
            std::max({ring, p.At(x + d, y - 2), p.At(x + d, y + 2), p.At(x - 2, y + d), p.At(x + 2, y + d)});
      const int contrast = v - ring;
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

// What the close look found around a candidate.
struct Blob {
  double x = 0;  // centre of the filled blob, image pixels
  double y = 0;
  double radius = 0;    // radius of a disc of the same area, image pixels
  double diameter = 0;  // for the rectangle: the larger of the disc's and the box's
  // How much redder the blob is than nearly all of its surroundings: its mean redness less the
  // 90th percentile of the ring just around it and the 95th of the wider neighbourhood.
  double contrast = 0;
  double meanRed = 0;  // mean redness of the blob
  double luma = 0;     // mean brightness of the blob, 0..255
  double farLuma = 0;  // median brightness of its wider neighbourhood
  bool round = false;  // nearly a disc
  int partner = -1;    // the blob of the other eye, if any
};

// The close look: the blob grown from the reddest point near the candidate, down to two fifths of
// the way from the surroundings' redness to that point's. It may be a pupil only when it is
// compact and roundish, ends well inside the window (skin, lips and clothes run on), lies in a lit
// face and the ring around it is far less red; how much redder it is than its surroundings is
// its contrast.
bool Refine(const QImage& image, const std::vector<Plane>& levels, const Candidate& c, Blob& out) {
  // The reduction at which the candidate is at most kMaxRefineRadius pixels across.
  int g = 1;
  while (c.radius / g > kMaxRefineRadius) g *= 2;
  const double cx = c.x / g, cy = c.y / g, r = c.radius / g;
  const int half = static_cast<int>(std::ceil(6 * r)) + 4;
  const int fullW = image.width() / g, fullH = image.height() / g;
  const int x0 = std::max(0, static_cast<int>(cx) - half), y0 = std::max(0, static_cast<int>(cy) - half);
  const int x1 = std::min(fullW, static_cast<int>(cx) + half + 1),
            y1 = std::min(fullH, static_cast<int>(cy) + half + 1);
  if (x1 - x0 < 5 || y1 - y0 < 5) return false;
  Plane win;
  const Plane* level = nullptr;
  for (const Plane& l : levels)
    if (l.scale == g) level = &l;
  if (level) {
    win = Crop(*level, std::min(x0, level->w), std::min(y0, level->h), std::min(x1, level->w),
               std::min(y1, level->h));
  } else {
    win = RednessPlane(image, g, x0, y0, x1, y1);
  }
  const int w = win.w, h = win.h;
  if (w < 5 || h < 5) return false;
  const double lx = cx - x0, ly = cy - y0;  // candidate centre in the window

  // The seed: the reddest pixel within the candidate's radius.
  const double seekRadius = std::max(1.5, r);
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
  if (seed < 0) return false;
  // The surroundings: the median of a ring well outside the candidate.
  std::vector<uint8_t> ring;
  const double bgIn = 2.5 * r + 1, bgOut = 3.5 * r + 2;
  for (int y = std::max(0, int(ly - bgOut)); y <= std::min(h - 1, int(ly + bgOut)); ++y)
    for (int x = std::max(0, int(lx - bgOut)); x <= std::min(w - 1, int(lx + bgOut)); ++x) {
      const double dx = x + 0.5 - lx, dy = y + 0.5 - ly, d2 = dx * dx + dy * dy;
      if (d2 >= bgIn * bgIn && d2 <= bgOut * bgOut) ring.push_back(win.v[static_cast<size_t>(y) * w + x]);
    }
  if (ring.size() < 8) return false;
  std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
  const int background = ring[ring.size() / 2];
  if (peak - background < kMinResponse) return false;
  const int threshold = background + (peak - background) * 2 / 5;

  // Grow the blob; one that reaches the window's edge runs on and is no pupil.
  std::vector<uint8_t> mark(static_cast<size_t>(w) * h, 0);  // 1 blob, 2 outside
  std::vector<int> stack{seed};
  mark[seed] = 1;
  int count = 0, bx0 = w, by0 = h, bx1 = -1, by1 = -1;
  int64_t redSum = 0;
  const int maxCount = w * h / 6;
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const int x = i % w, y = i / w;
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return false;
    if (++count > maxCount) return false;
    redSum += win.v[i];
    bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
    for (const int n : {i - 1, i + 1, i - w, i + w})
      if (!mark[n] && win.v[n] >= threshold) {
        mark[n] = 1;
        stack.push_back(n);
      }
  }
  // Holes (a catch-light, a darker centre): what of the blob's box the outside cannot reach.
  const int ex0 = bx0 - 1, ey0 = by0 - 1, ex1 = bx1 + 1, ey1 = by1 + 1;
  for (int y = ey0; y <= ey1; ++y)
    for (int x = ex0; x <= ex1; ++x)
      if ((x == ex0 || x == ex1 || y == ey0 || y == ey1) && !mark[y * w + x]) {
        mark[y * w + x] = 2;
        stack.push_back(y * w + x);
      }
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const int x = i % w, y = i / w;
    for (const int n : {i - 1, i + 1, i - w, i + w}) {
      const int nx = n % w, ny = n / w;
      if (nx < ex0 || nx > ex1 || ny < ey0 || ny > ey1 || mark[n]) continue;
      mark[n] = 2;
      stack.push_back(n);
    }
    (void)x, (void)y;
  }
  int filled = 0;
  double sx = 0, sy = 0;
  for (int y = by0; y <= by1; ++y)
    for (int x = bx0; x <= bx1; ++x)
      if (mark[y * w + x] != 2) {
        ++filled;
        sx += x + 0.5;
        sy += y + 0.5;
      }
  const int bw = bx1 - bx0 + 1, bh = by1 - by0 + 1;
  const double radius = std::sqrt(filled / M_PI);
  const double fx = sx / filled, fy = sy / filled;
  const double aspect = double(std::max(bw, bh)) / std::min(bw, bh);
  const double fill = double(filled) / (bw * bh);
  const double holeShare = 1.0 - double(count) / filled;
  // Compact and roundish (a pupil seen from the side is an oval), holes (catch-lights) no more
  // than half of it, and not smaller than the smallest pupil looked for (radius 2 pixels): a red
  // dot smaller than that is noise or a pattern.
  if (aspect > 2.0 || fill < 0.5 || holeShare > 0.5 || radius * g < kMinPupilRadius) return false;

  // Red-eye comes from a flash, which lights the face: well away from the pupil (eight radii:
  // lids, brow, cheek) the median brightness is that of lit skin, not of a night sky around a
  // red lamp. Sampled on a circle, in the image itself.
  auto lumaAt = [&](int ix, int iy) {
    const QRgb p = reinterpret_cast<const QRgb*>(image.constScanLine(iy))[ix];
    return static_cast<uint8_t>((77 * qRed(p) + 150 * qGreen(p) + 29 * qBlue(p)) >> 8);
  };
  auto quantile = [](std::vector<uint8_t>& v, double q) -> int {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * v.size()));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[k];
  };
  std::vector<uint8_t> faceLuma;
  const double faceR = 8.0 * radius * g;
  const double icx = (x0 + fx) * g, icy = (y0 + fy) * g;
  for (int k = 0; k < 32; ++k) {
    const double a = k * (2 * M_PI / 32);
    const int ix = static_cast<int>(std::floor(icx + faceR * std::cos(a)));
    const int iy = static_cast<int>(std::floor(icy + faceR * std::sin(a)));
    if (ix >= 0 && iy >= 0 && ix < image.width() && iy < image.height()) faceLuma.push_back(lumaAt(ix, iy));
  }
  if (faceLuma.size() >= 8 && quantile(faceLuma, 0.5) < kMinFaceLuma) return false;

  // The ring around the filled blob (iris and white of the eye around a pupil, more of the same
  // around a patch of skin or cloth) and the wider neighbourhood out to five radii. Colour edges
  // are soft (lens, JPEG's halved colour resolution): the ring keeps two pixels away.
  const double rIn = 1.5 * radius + 2, rOut = 2.5 * radius + 3, rFar = 5.0 * radius + 4;
  std::vector<uint8_t> ringValues, farValues, farLuma;
  int ringRed = 0;
  int64_t blobLuma = 0;
  auto lumaOf = [&](int x, int y) {
    return lumaAt(std::min(image.width() - 1, (x0 + x) * g + g / 2),
                  std::min(image.height() - 1, (y0 + y) * g + g / 2));
  };
  for (int y = std::max(0, int(fy - rFar)); y <= std::min(h - 1, int(fy + rFar)); ++y)
    for (int x = std::max(0, int(fx - rFar)); x <= std::min(w - 1, int(fx + rFar)); ++x) {
      const uint8_t v = win.v[static_cast<size_t>(y) * w + x];
      if (mark[y * w + x] == 1 && x >= bx0 && x <= bx1 && y >= by0 && y <= by1) blobLuma += lumaOf(x, y);
      const double dx = x + 0.5 - fx, dy = y + 0.5 - fy, d2 = dx * dx + dy * dy;
      if (d2 > rOut * rOut && d2 <= rFar * rFar) {
        farValues.push_back(v);
        farLuma.push_back(lumaOf(x, y));
      } else if (d2 >= rIn * rIn && d2 <= rOut * rOut) {
        ringValues.push_back(v);
        if (v >= threshold) ++ringRed;
      }
    }
  // A quarter of the ring as red as the blob: the blob is part of something larger.
  if (ringValues.size() < 8 || ringRed > 0.25 * ringValues.size()) return false;
  const double meanRed = double(redSum) / count;

  out.x = icx;
  out.y = icy;
  out.radius = radius * g;
  out.diameter = std::max(2 * radius, 0.5 * (bw + bh)) * g;
  out.contrast = meanRed - std::max(quantile(ringValues, 0.9), quantile(farValues, 0.95));
  out.meanRed = meanRed;
  out.round = aspect <= 1.4 && fill >= 0.6;
  out.luma = double(blobLuma) / count;
  out.farLuma = quantile(farLuma, 0.5);
  return true;
}

}  // namespace

bool CoversPupil(const EyeRect& area, const EyeRect& proposed) {
  // The pupil's box, in doubles: rectangles may reach far past the image.
  const double px0 = proposed.X + proposed.Width / 3.0, px1 = proposed.X + 2.0 * proposed.Width / 3.0;
  const double py0 = proposed.Y + proposed.Height / 3.0, py1 = proposed.Y + 2.0 * proposed.Height / 3.0;
  const double diameter = std::max(proposed.Width, proposed.Height) / 3.0;
  const double ax1 = double(area.X) + area.Width, ay1 = double(area.Y) + area.Height;
  if (px0 < area.X - 1 || py0 < area.Y - 1 || px1 > ax1 + 1 || py1 > ay1 + 1) return false;
  return std::max(area.Width, area.Height) <= 8 * diameter + 8;
}

std::optional<std::vector<EyeRect>> DetectRedEyes(const QImage& source) {
  try {
    QImage converted;
    const QImage* image = &source;
    if (source.format() != QImage::Format_ARGB32 && source.format() != QImage::Format_RGB32 &&
        source.format() != QImage::Format_ARGB32_Premultiplied) {
      converted = source.convertToFormat(QImage::Format_ARGB32);
      if (converted.isNull()) return std::nullopt;
      image = &converted;
    }
    const int width = image->width(), height = image->height();
    std::vector<EyeRect> found;
    if (width < 8 || height < 8) return found;

    // The search planes: the image reduced to at most kMaxSearchPixels, then halved again and
    // again while a pupil could still fit (a quarter of the shorter side).
    int base = 1;
    while (int64_t(width / base) * (height / base) > kMaxSearchPixels) base *= 2;
    std::vector<Plane> levels;
    levels.push_back(RednessPlane(*image, base, 0, 0, width / base, height / base));
    while (levels.back().w >= 32 && levels.back().h >= 32 &&
           1.5 * levels.back().scale * 2 < std::min(width, height) / 8.0)
      levels.push_back(Halve(levels.back()));

    CandidateQueue best(&Stronger);
    for (const Plane& p : levels) FindCandidates(p, best, kMaxCandidates);
    std::vector<Candidate> candidates;
    while (!best.empty()) {
      candidates.push_back(best.top());
      best.pop();
    }
    if (base > 1) {
      CandidateQueue fine(&Stronger);
      for (const SpotTile& t : SpotTiles(levels.front()))
        for (int f = base / 2; f >= std::max(1, base / 4); f /= 2) {
          const int k = base / f;  // fine pixels per reduced pixel
          const int tx0 = t.x * kSpotTile, ty0 = t.y * kSpotTile;
          const int wx0 = std::max(0, (tx0 - kSpotMargin) * k), wy0 = std::max(0, (ty0 - kSpotMargin) * k);
          const int wx1 = std::min(width / f, (tx0 + kSpotTile + kSpotMargin) * k),
                    wy1 = std::min(height / f, (ty0 + kSpotTile + kSpotMargin) * k);
          const Plane p = RednessPlane(*image, f, wx0, wy0, wx1, wy1);
          FindCandidates(p, fine, kMaxSpotCandidates, tx0 * k - wx0, ty0 * k - wy0,
                         (tx0 + kSpotTile) * k - wx0, (ty0 + kSpotTile) * k - wy0);
        }
      while (!fine.empty()) {
        candidates.push_back(fine.top());
        fine.pop();
      }
    }
    std::sort(candidates.begin(), candidates.end(), Stronger);

    // Look closely. The same pupil seen at several sizes is kept once, as its clearest blob.
    std::vector<Blob> refined;
    for (const Candidate& c : candidates) {
      Blob b;
      if (Refine(*image, levels, c, b)) refined.push_back(b);
    }
    std::stable_sort(refined.begin(), refined.end(), [](const Blob& a, const Blob& b) {
      if (a.contrast != b.contrast) return a.contrast > b.contrast;
      if (a.y != b.y) return a.y < b.y;
      return a.x < b.x;
    });
    std::vector<Blob> blobs;
    for (const Blob& b : refined) {
      const bool seen = std::any_of(blobs.begin(), blobs.end(), [&](const Blob& o) {
        return std::hypot(o.x - b.x, o.y - b.y) < std::max(o.radius, b.radius);
      });
      if (!seen) blobs.push_back(b);
    }
    // A red spot close beside a larger red pupil (the pink inner corner of the same eye, a lid
    // lit red) is no pupil of another eye: two eyes are further apart than that.
    std::vector<Blob> apart;
    for (const Blob& b : blobs) {
      const bool beside = std::any_of(blobs.begin(), blobs.end(), [&](const Blob& o) {
        return o.radius >= 1.5 * b.radius && o.radius <= 4 * b.radius && o.contrast > b.contrast &&
               std::hypot(o.x - b.x, o.y - b.y) < kMinPairDistance * o.radius;
      });
      if (!beside) apart.push_back(b);
    }
    blobs.swap(apart);

    // Eyes come in pairs: a blob is a red pupil when another one of about the same size and
    // colour lies beside it (rather than above it) at the distance of two eyes. The pairs are
    // made most alike first, each blob in one pair at most.
    struct Pair {
      double cost;
      int a, b;
    };
    std::vector<Pair> pairs;
    for (size_t i = 0; i < blobs.size(); ++i)
      for (size_t j = i + 1; j < blobs.size(); ++j) {
        const Blob &a = blobs[i], &b = blobs[j];
        const double sizeRatio = std::max(a.radius, b.radius) / std::min(a.radius, b.radius);
        const double redRatio = std::max(a.meanRed, b.meanRed) / std::min(a.meanRed, b.meanRed);
        // Two round discs of the same size and colour at the distance of two eyes are rarely
        // chance, so neither of them needs to stand out more than the pair's minimum (pale pink
        // and washed-out pupils never do).
        const bool twins = a.round && b.round && sizeRatio <= kMaxTwinRatio && redRatio <= kMaxTwinRatio;
        if (std::min(a.contrast, b.contrast) < kMinPairContrast ||
            (!twins && std::max(a.contrast, b.contrast) < kMinPairStrongerContrast))
          continue;
        const double dx = std::abs(a.x - b.x), dy = std::abs(a.y - b.y);
        const double d = std::hypot(dx, dy) / (0.5 * (a.radius + b.radius));
        if (sizeRatio > kMaxPairSizeRatio || redRatio > kMaxPairRednessRatio || dy > dx) continue;
        if (d < kMinPairDistance || d > kMaxPairDistance) continue;
        pairs.push_back({std::log(sizeRatio) + std::log(redRatio), int(i), int(j)});
      }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& p, const Pair& q) { return p.cost < q.cost; });
    for (const Pair& p : pairs)
      if (blobs[p.a].partner < 0 && blobs[p.b].partner < 0) {
        blobs[p.a].partner = p.b;
        blobs[p.b].partner = p.a;
      }
    for (const Blob& b : blobs) {
      // Alone, a pupil needs more: the close-up of one eye, or a face whose other eye is not
      // red. It is round, clearly red, large in the picture, and no brighter than what lies
      // around it (a red lamp is).
      const bool closeUp = b.round && b.contrast >= kMinSingleContrast &&
                           b.radius >= kMinSingleRadiusShare * std::min(width, height) && b.luma <= b.farLuma;
      if (b.partner < 0 && !closeUp) continue;
      const int side = std::max(3, static_cast<int>(std::lround(3 * b.diameter)));
      found.push_back(EyeRect{static_cast<int32_t>(std::lround(b.x - side / 2.0)),
                              static_cast<int32_t>(std::lround(b.y - side / 2.0)), side, side});
    }
    std::sort(found.begin(), found.end(),
              [](const EyeRect& a, const EyeRect& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
    return found;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}
