#pragma once

// The colour measures of the red-eye module, on 8-bit sRGB pixels in memory order B, G, R, A
// (QImage::Format_ARGB32 on a little-endian machine) or on their channel values. Each is exact
// integer or fixed-order double arithmetic, so that its value is the same on every compiler
// without fused multiply-add.

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "redeye/DetectTuning.h"

// Two rednesses and two lumas, one of each for the correction and for the search. Neither pair can
// be written as one function of the other (the correction's redness divides by red alone, the
// search's by the sum of the channels, and neither keeps what the other needs); each pair's own
// tuning and the red-eye guard's recorded output rest on it as it is.
namespace RedEyeColour {

// Redness, 0..254 (below 254 in fact: pure red reads 232): the red that stands above green, less half of any
// green above blue (skin and brown irises are orange rather than red), but never more than red above blue
// plus half of red above green (blue may rise towards red: pink and magenta pupils are red). Divided by red +
// 24, so that a dim pupil counts nearly as much as a bright one, in 16-bit fixed point of 254 / (red + 24).
// Zero for every pixel whose red does not exceed its green.
//
// The scale is the correction's: it compares levels within one rectangle, whose pupil is known to be
// there, so it asks only that a dim pupil rank with a bright one. The search's redness
// (SearchRedness, 0..255) is not interchangeable with it.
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

// The search's redness, 0..255 (pure red reads 251, the most): the red that stands above green
// (red, pink and magenta have it; grey, green and blue have none), less a 1 / kOrangeDivisor part
// of any green above blue (orange: skin, tungsten light, hair) and any blue above red (violet),
// times kRednessGain over the channel sum plus kRednessDarkFloor, in 16-bit fixed point. Its
// scale differs from the correction's because the search compares a whole picture against fixed
// thresholds: dividing by the brightness lets a dim maroon pupil count about as well as a bright
// one, while the floor keeps the colour noise of dark shadows from looking red (DetectTuning.h
// gives the values and why). r, g and b are 0..255 (a pixel's or a block's mean).
struct SearchRednessReciprocals {
  static constexpr int kMaxChannelSum = 3 * 255;
  std::array<int32_t, kMaxChannelSum + 1> v{};
  constexpr SearchRednessReciprocals() {
    for (int sum = 0; sum <= kMaxChannelSum; ++sum)
      v[sum] = (DetectTuning::kRednessGain << 16) / (sum + DetectTuning::kRednessDarkFloor);
  }
};
inline constexpr SearchRednessReciprocals kSearchRednessReciprocals;

inline int SearchRedness(int r, int g, int b) {
  const int excess = r - g - std::max(0, g - b) / DetectTuning::kOrangeDivisor - std::max(0, b - r);
  if (excess <= 0) return 0;
  return std::min(255, (excess * kSearchRednessReciprocals.v[r + g + b]) >> 16);
}

// The search's brightness, 0..255: the Rec. 601 weights in 8.8 fixed point, truncated. Not
// QuickLuma: the search holds it against absolute levels (the lit face's kMinFaceLuma, a
// close-up's surroundings) that were set on these weights; like QuickLuma it is no luminance.
inline uint8_t SearchLuma(int r, int g, int b) {
  constexpr int kRed = 77, kGreen = 150, kBlue = 29;  // 0.299, 0.587, 0.114 of 256
  return static_cast<uint8_t>((kRed * r + kGreen * g + kBlue * b) >> 8);
}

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
