#pragma once

// The colour measures of the red-eye module, on 8-bit sRGB pixels in memory order B, G, R, A
// (QImage::Format_ARGB32 on a little-endian machine). Each is exact integer or fixed-order double
// arithmetic, so that its value is the same on every compiler without fused multiply-add.

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace RedEyeColour {

// Redness, 0..254 (below 254 in fact: pure red reads 232): the red that stands above green, less half of any
// green above blue (skin and brown irises are orange rather than red), but never more than red above blue
// plus half of red above green (blue may rise towards red: pink and magenta pupils are red). Divided by red +
// 24, so that a dim pupil counts nearly as much as a bright one, in 16-bit fixed point of 254 / (red + 24).
// Zero for every pixel whose red does not exceed its green.
//
// The red-eye search measures its own plane on another scale (0..255, divided by the sum of the
// channels); the two are not interchangeable.
struct RednessReciprocals {
  std::array<int32_t, 256> v{};
  constexpr RednessReciprocals() {
    for (int r = 0; r < 256; ++r) v[r] = (254 << 16) / (r + 24);
  }
};
inline constexpr RednessReciprocals kRednessReciprocals;

inline uint8_t Redness(const uchar* bgra) {
  const int r = bgra[2];
  const int g = bgra[1];
  const int b = bgra[0];
  const int overGreen = r - g;
  if (overGreen <= 0) return 0;  // then so is the excess (halves below are of values >= 0)
  const int excess = std::min(overGreen - (g > b ? (g - b) >> 1 : 0), r - b + (overGreen >> 1));
  if (excess <= 0) return 0;
  return static_cast<uint8_t>((excess * kRednessReciprocals.v[r]) >> 16);
}

// A quick luma, 0..255: (2 R + 5 G + B) / 8, truncated. Not a luminance (no linear light): it
// orders pixels by brightness cheaply, which is all its users ask of it.
inline int QuickLuma(const uchar* bgra) { return (2 * bgra[2] + 5 * bgra[1] + bgra[0]) / 8; }

// The same weights on colours that are not pixels (medians, means), not truncated.
inline double QuickLuma(double r, double g, double b) { return (2.0 * r + 5.0 * g + b) / 8.0; }

// The lower of green and blue, 0..255: what stays low in any red, orange or pink and rises in a
// white catch-light.
inline int LowOfGreenBlue(const uchar* bgra) { return std::min(bgra[0], bgra[1]); }

// sRGB (IEC 61966-2-1) 8-bit value to linear light, 0..1.
struct LinearTable {
  std::array<double, 256> v{};
  LinearTable() {
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      v[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
  }
};

// The sRGB grey level, 0..255 (not rounded), whose luminance (Rec. 709 weights, linear light) is
// that of the 8-bit sRGB colour (r, g, b).
inline double GreyOfSameLuminance(int r, int g, int b) {
  static const LinearTable lin;
  const double y = 0.2126 * lin.v[r] + 0.7152 * lin.v[g] + 0.0722 * lin.v[b];
  const double c = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
  return std::clamp(255.0 * c, 0.0, 255.0);
}

}  // namespace RedEyeColour
