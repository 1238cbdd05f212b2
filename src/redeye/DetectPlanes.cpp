/*
 * Reduces a picture to 8-bit planes of redness and glow and stacks them in ever coarser levels.
 * Blocks of up to 8 x 8 pixels are averaged in colour straight from the 32-bit scan lines, then
 * turned into one value each; coarser planes average those values 2 x 2. RednessPlane and
 * GlowPlane give one window at one scale, while MakeSearchPlanePair picks a base reduction for the
 * whole picture, fills both kinds and halves each in turn. Every plane carries its own scale and
 * origin, so no state is kept between calls.
 */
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
  // The block has a power of two of pixels, so a shift divides its sums, rounding down. Colours
  // are averaged before the glow is taken, and the order matters: two pure red and two pure cyan
  // pixels average to (127, 127, 127) and glow 85, though each pixel alone glows 255.
  constexpr int shift = S == 1 ? 0 : S == 2 ? 2 : S == 4 ? 4 : 6;  // log2 of S * S
  // In pixels, not bytes; it may exceed the image's width where rows are padded.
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

// Both planes from one read of the blocks: the redness into `red`, the glow into `glow`.
template <int S>
void ReduceRowsBoth(const QImage& image, Plane& red, Plane& glow, int bx0, int by0) {
  constexpr int shift = S == 1 ? 0 : S == 2 ? 2 : S == 4 ? 4 : 6;
  const ptrdiff_t stride = image.bytesPerLine() / 4;
  // The loops take their size from `red` alone, so `glow` must already have the same width and
  // height.
  for (int y = 0; y < red.h; ++y) {
    const QRgb* line =
        reinterpret_cast<const QRgb*>(image.constScanLine((by0 + y) * S)) + static_cast<ptrdiff_t>(bx0) * S;
    uint8_t* outRed = red.v.data() + static_cast<size_t>(y) * red.w;
    uint8_t* outGlow = glow.v.data() + static_cast<size_t>(y) * glow.w;
    for (int x = 0; x < red.w; ++x) {
      int r, g, b;
      BlockSums<S>(line + x * S, stride, r, g, b);
      r >>= shift, g >>= shift, b >>= shift;
      outRed[x] = static_cast<uint8_t>(RedEyeColour::SearchRedness(r, g, b));
      outGlow[x] = static_cast<uint8_t>(GlowOf(r, g, b));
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
  // An odd last column or row is dropped: a plane 5 wide gives 2 values a row, from columns 0 to
  // 3. Row 2 * y + 1 therefore exists for every y here.
  for (int y = 0; y < p.h; ++y) {
    const uint8_t* a = in.v.data() + static_cast<size_t>(2 * y) * in.w;
    const uint8_t* b = a + in.w;
    uint8_t* out = p.v.data() + static_cast<size_t>(y) * p.w;
    for (int x = 0; x < p.w; ++x)
      out[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) / 4);
  }
  return p;
}

// Scales up to kLargestBlock are read directly; a larger one reads the same area in 8 x 8 blocks
// and halves that plane until it reaches the scale.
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
      // At scale 32, k is 4: columns [3, 5) become [12, 20) of the plane at 8, and two halvings
      // bring the width from 8 to 2 and the origin from 12 back to 3.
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
  // x0 and y0 count from the input plane's corner, while the origin counts from the reduced
  // image's.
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

// The plane of `scale` of both kinds: from one read of the image where the block is small enough
// for ReduceRowsBoth, else each on its own.
void BothPlanes(const QImage& image, int scale, int bw, int bh, Plane& red, Plane& glow) {
  // The buffers must have their full size before ReduceRowsBoth, which writes through raw
  // pointers.
  auto blank = [&](Plane& p, bool isGlow) {
    p.w = bw;
    p.h = bh;
    p.scale = scale;
    p.glow = isGlow;
    p.v.assign(static_cast<size_t>(bw) * bh, 0);
  };
  blank(red, false);
  blank(glow, true);
  switch (scale) {
    case 1:
      return ReduceRowsBoth<1>(image, red, glow, 0, 0);
    case 2:
      return ReduceRowsBoth<2>(image, red, glow, 0, 0);
    case 4:
      return ReduceRowsBoth<4>(image, red, glow, 0, 0);
    case kLargestBlock:
      return ReduceRowsBoth<kLargestBlock>(image, red, glow, 0, 0);
    default:
      red = ReducedPlane<false>(image, scale, 0, 0, bw, bh);
      glow = ReducedPlane<true>(image, scale, 0, 0, bw, bh);
  }
}

// Needs one level to start from. The tests look at the last level's sides and at the radius the
// next one would stand for, in image pixels, so the list ends before that radius reaches the limit
// set by the picture's shorter side.
void AddHalvings(const QImage& image, std::vector<Plane>& levels) {
  const int width = image.width(), height = image.height();
  while (levels.back().w >= kMinHalvingSide && levels.back().h >= kMinHalvingSide &&
         kLevelRadiusPerScale * levels.back().scale * 2 < std::min(width, height) / kLargestPupilDivisor)
    levels.push_back(Halve(levels.back()));
}

}  // namespace

SearchPlanePair MakeSearchPlanePair(const QImage& image) {
  const int width = image.width(), height = image.height();
  SearchPlanePair out;
  // The product is taken in 64 bits because a 50000 x 50000 picture has more pixels than an int
  // holds. Pixels beyond the last whole block are left out: at base 4, a width of 1003 gives 250
  // blocks.
  int base = 1;
  while (int64_t(width / base) * (height / base) > kMaxSearchPixels) base *= 2;
  out.red.base = out.glow.base = base;
  out.red.levels.emplace_back();
  out.glow.levels.emplace_back();
  BothPlanes(image, base, width / base, height / base, out.red.levels.back(), out.glow.levels.back());
  // Both kinds end with the same number of levels, as the stopping rule depends on size and scale,
  // not on the values.
  AddHalvings(image, out.red.levels);
  AddHalvings(image, out.glow.levels);
  return out;
}

// Builds both kinds and keeps one, so a caller in need of both should call MakeSearchPlanePair
// once.
SearchPlanes MakeSearchPlanes(const QImage& image) { return MakeSearchPlanePair(image).red; }
SearchPlanes MakeGlowPlanes(const QImage& image) { return MakeSearchPlanePair(image).glow; }

}  // namespace RedEyeSearch
