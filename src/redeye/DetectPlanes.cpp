#include "redeye/DetectPlanes.h"

#include <algorithm>

#include "redeye/Colour.h"
#include "redeye/DetectTuning.h"

namespace RedEyeSearch {
namespace {

using namespace DetectTuning;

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

// The rows of `p` from blocks of S x S pixels: the mean of each channel, then its redness (or
// its glow).
template <int S, bool Glow>
void ReduceRows(const QImage& image, Plane& p, int bx0, int by0) {
  constexpr int shift = S == 1 ? 0 : S == 2 ? 2 : S == 4 ? 4 : 6;  // log2 of S * S
  const ptrdiff_t stride = image.bytesPerLine() / 4;
  for (int y = 0; y < p.h; ++y) {
    const QRgb* line =
        reinterpret_cast<const QRgb*>(image.constScanLine((by0 + y) * S)) + static_cast<ptrdiff_t>(bx0) * S;
    uint8_t* out = p.v.data() + static_cast<size_t>(y) * p.w;
    for (int x = 0; x < p.w; ++x) {
      int r, g, b;
      BlockSums<S>(line + x * S, stride, r, g, b);
      if constexpr (Glow)
        out[x] = static_cast<uint8_t>(GlowOf(r >> shift, g >> shift, b >> shift));
      else
        out[x] = static_cast<uint8_t>(RedEyeColour::SearchRedness(r >> shift, g >> shift, b >> shift));
    }
  }
}

// The largest block ReduceRows reads at once; larger reductions halve its plane.
constexpr int kLargestBlock = 8;

}  // namespace

Plane Halve(const Plane& in) {
  Plane p;
  p.w = in.w / 2;
  p.h = in.h / 2;
  p.scale = in.scale * 2;
  p.ox = in.ox / 2;
  p.oy = in.oy / 2;
  p.glow = in.glow;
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

template <bool Glow>
Plane ReducedPlane(const QImage& image, int scale, int bx0, int by0, int bx1, int by1) {
  Plane p;
  p.w = std::max(0, bx1 - bx0);
  p.h = std::max(0, by1 - by0);
  p.scale = scale;
  p.ox = bx0;
  p.oy = by0;
  p.glow = Glow;
  p.v.assign(static_cast<size_t>(p.w) * p.h, 0);
  switch (scale) {
    case 1:
      ReduceRows<1, Glow>(image, p, bx0, by0);
      break;
    case 2:
      ReduceRows<2, Glow>(image, p, bx0, by0);
      break;
    case 4:
      ReduceRows<4, Glow>(image, p, bx0, by0);
      break;
    case kLargestBlock:
      ReduceRows<kLargestBlock, Glow>(image, p, bx0, by0);
      break;
    default: {
      const int k = scale / kLargestBlock;
      Plane q = ReducedPlane<Glow>(image, kLargestBlock, bx0 * k, by0 * k, bx1 * k, by1 * k);
      while (q.scale < scale) q = Halve(q);
      return q;
    }
  }
  return p;
}

Plane RednessPlane(const QImage& image, int scale, int bx0, int by0, int bx1, int by1) {
  return ReducedPlane<false>(image, scale, bx0, by0, bx1, by1);
}

Plane GlowPlane(const QImage& image, int scale, int bx0, int by0, int bx1, int by1) {
  return ReducedPlane<true>(image, scale, bx0, by0, bx1, by1);
}

Plane Crop(const Plane& in, int x0, int y0, int x1, int y1) {
  Plane p;
  p.w = std::max(0, x1 - x0);
  p.h = std::max(0, y1 - y0);
  p.scale = in.scale;
  p.ox = in.ox + x0;
  p.oy = in.oy + y0;
  p.glow = in.glow;
  p.v.resize(static_cast<size_t>(p.w) * p.h);
  for (int y = 0; y < p.h; ++y)
    std::copy_n(in.v.data() + static_cast<size_t>(y0 + y) * in.w + x0, p.w,
                p.v.data() + static_cast<size_t>(y) * p.w);
  return p;
}

namespace {

template <bool Glow>
SearchPlanes MakePlanes(const QImage& image) {
  const int width = image.width(), height = image.height();
  SearchPlanes planes;
  int& base = planes.base;
  while (int64_t(width / base) * (height / base) > kMaxSearchPixels) base *= 2;
  std::vector<Plane>& levels = planes.levels;
  levels.push_back(ReducedPlane<Glow>(image, base, 0, 0, width / base, height / base));
  while (levels.back().w >= kMinHalvingSide && levels.back().h >= kMinHalvingSide &&
         kLevelRadiusPerScale * levels.back().scale * 2 < std::min(width, height) / kLargestPupilDivisor)
    levels.push_back(Halve(levels.back()));
  return planes;
}

}  // namespace

SearchPlanes MakeSearchPlanes(const QImage& image) { return MakePlanes<false>(image); }
SearchPlanes MakeGlowPlanes(const QImage& image) { return MakePlanes<true>(image); }

}  // namespace RedEyeSearch
