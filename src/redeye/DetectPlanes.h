#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

// The red-eye search's first stage: the picture as planes of redness, reduced.
namespace RedEyeSearch {

// A grey plane of the search's redness (RedEyeColour::SearchRedness, 0..255) at some reduction of
// the image: one value per `scale` x `scale` block of the image, over a window of the reduced
// image that starts at (ox, oy).
struct Plane {
  int w = 0;
  int h = 0;
  int scale = 1;
  int ox = 0;
  int oy = 0;
  bool glow = false;  // a plane of glow (GlowPlane) rather than redness
  std::vector<uint8_t> v;
  int At(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};

// The next coarser plane: means of 2 x 2 blocks, rounded.
Plane Halve(const Plane& in);

// The redness of `argb32` (ARGB32, RGB32 or premultiplied ARGB32) reduced by `scale` (a power of
// two; block means of the colours, then redness), over the block box [bx0, bx1) x [by0, by1) of
// the reduced image, which must lie inside it.
Plane RednessPlane(const QImage& argb32, int scale, int bx0, int by0, int bx1, int by1);

// The same of the glow: each block's glow (GlowOf), the light an
// eye-shine pupil of any hue, or white, sends back.
Plane GlowPlane(const QImage& argb32, int scale, int bx0, int by0, int bx1, int by1);

// The window [x0, x1) x [y0, y1) of a plane, which must lie inside it.
Plane Crop(const Plane& in, int x0, int y0, int x1, int y1);

// What the search looks on: the image reduced by `base` (a power of two) to at most
// kMaxSearchPixels, then halved again and again while a pupil could still fit. levels[0] is the
// reduction by `base`; each next one halves the one before.
struct SearchPlanes {
  int base = 1;
  std::vector<Plane> levels;
};
SearchPlanes MakeSearchPlanes(const QImage& argb32);
// The same reductions of the glow.
SearchPlanes MakeGlowPlanes(const QImage& argb32);
// Both, from one read of the image.
struct SearchPlanePair {
  SearchPlanes red, glow;
};
SearchPlanePair MakeSearchPlanePair(const QImage& argb32);

// The glow of a colour, 0..255: its brightest channel less a third of its darkest, so that a
// coloured glow stands out from a grey or pale iris as bright as it, and white still glows.
inline int GlowOf(int r, int g, int b) {
  const int hi = r > g ? (r > b ? r : b) : (g > b ? g : b), lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
  return hi - lo / 3;
}

}  // namespace RedEyeSearch
