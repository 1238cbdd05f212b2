/*
 * Maps between image coordinates and client pixels one axis at a time, and derives the zoom and
 * scroll values that go with the mapping. Coordinates are scaled in single precision, rounded by
 * adding a half and truncating, then narrowed by the SaturateToInt32 overloads. For scrolling,
 * ContentExtent gives the extent, MaxScroll turns it into a limit, and AnchoredScroll and
 * WheelScroll pass their result through ClampScroll with the limit they are given.
 */
#include "view/ViewGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

int32_t SaturateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t SaturateToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The sum is taken in double because in float the largest value below 0.5 would round up to 1.
// Truncation then turns 2.5 into 3, but -1.2 into 0.
int32_t Snap(float x) { return SaturateToInt32(std::trunc(static_cast<double>(x) + 0.5)); }

int32_t ImageToClient(int64_t v, float scale, int32_t scroll) {
  const float product = static_cast<float>(v) * scale;
  // 0 x infinity is NaN: the image's first pixel stays at the margin at any zoom.
  const int32_t snapped = std::isnan(product) ? 0 : Snap(product);
  return SaturateToInt32(static_cast<int64_t>(snapped) - scroll + kMargin);
}

int32_t ClientToImage(int32_t c, float scale, int32_t scroll) {
  // Undoes ImageToClient: at scale 2 and scroll 5, image point 10 is drawn at 20 - 5 + 8 = 23, and
  // pixel 23 gives (23 - 8 + 5) / 2 = 10.
  const int64_t offset = static_cast<int64_t>(c) - kMargin + scroll;
  const float quotient = static_cast<float>(offset) / scale;
  return SaturateToInt32(std::trunc(static_cast<double>(quotient) + 0.5));
}

float ZoomToScale(float zoom) { return zoom / 100.0f; }

float FitZoom(int32_t imageWidth, int32_t imageHeight, int32_t clientWidth, int32_t clientHeight) {
  if (imageWidth <= 0 || imageHeight <= 0) return 100.0f;
  const float availableW = static_cast<float>(std::max(0, clientWidth - 2 * kMargin));
  const float availableH = static_cast<float>(std::max(0, clientHeight - 2 * kMargin));
  float zoom = std::min(availableW * 100.0f / static_cast<float>(imageWidth),
                        availableH * 100.0f / static_cast<float>(imageHeight));
  if (zoom < kMinFitZoom) zoom = kMinFitZoom;
  if (zoom > kMaxFitZoom) zoom = kMaxFitZoom;
  return zoom;
}

float StepZoom(float zoom, double k) {
  const float result = static_cast<float>(zoom * std::pow(105.0, k) / std::pow(100.0, k));
  // Must stay ahead of the lower test: powers that both overflow give NaN, which would fail that
  // one too and return the minimum.
  if (!(result < kMaxStepZoom)) return kMaxStepZoom;  // also catches NaN
  if (!(result > kMinStepZoom)) return kMinStepZoom;
  return result;
}

std::optional<float> ParseTypedZoom(const QString& text) {
  // Only ASCII can be part of a number; the rest of the text is never read.
  std::string ascii;
  ascii.reserve(text.size());
  for (QChar ch : text) {
    if (ch.unicode() >= 0x80) break;
    ascii.push_back(static_cast<char>(ch.unicode()));
  }
  size_t at = 0;
  while (at < ascii.size() && (ascii[at] == ' ' || (ascii[at] >= '\t' && ascii[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < ascii.size() && (ascii[at] == '+' || ascii[at] == '-')) {
    negative = ascii[at] == '-';
    ++at;
  }
  double value = 0.0;
  // from_chars takes neither leading white space nor a plus sign, so both are consumed above; it
  // stops at the first unusable character, so "150%" reads as 150.
  const char* first = ascii.data() + at;
  const char* last = ascii.data() + ascii.size();
  // "inf" and "nan" parse too; they fail the finiteness test below.
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (end == first || error == std::errc::invalid_argument) return std::nullopt;
  if (error == std::errc::result_out_of_range) return std::nullopt;
  if (negative) value = -value;
  const float zoom = static_cast<float>(value);
  if (!(zoom > 0.0f) || !std::isfinite(zoom)) return std::nullopt;
  return zoom;
}

int32_t ContentExtent(int32_t imageSize, float zoom, int32_t clientSize) {
  if (imageSize <= 0) return clientSize;
  // Rounded up so that a partly covered last pixel can be scrolled to: 101 pixels at 50 percent
  // become 51, or 67 with margins.
  const float scaled = std::ceil(static_cast<float>(imageSize) * zoom / 100.0f);
  const double withMargins = std::trunc(static_cast<double>(scaled)) + 2.0 * kMargin;
  const int32_t content =
      std::isnan(withMargins) || withMargins > kMaxExtent ? kMaxExtent : static_cast<int32_t>(withMargins);
  return std::max(clientSize, content);
}

int32_t MaxScroll(int32_t content, int32_t client) {
  return SaturateToInt32(std::max<int64_t>(0, static_cast<int64_t>(content) - client));
}

int32_t ClampScroll(int64_t position, int32_t max) {
  return static_cast<int32_t>(std::clamp<int64_t>(position, 0, std::max(0, max)));
}

// Solves the ImageToClient formula for scroll: point 100 at scale 2 under pixel 58 needs 200 + 8 -
// 58 = 150.
int32_t AnchoredScroll(int32_t imagePoint, float scale, int32_t anchor, int32_t max) {
  const float product = static_cast<float>(imagePoint) * scale;
  const int64_t snapped = std::isnan(product) ? 0 : Snap(product);
  return ClampScroll(snapped + kMargin - anchor, max);
}

int32_t WheelScroll(int32_t position, int delta, int32_t max) {
  return ClampScroll(static_cast<int64_t>(position) - delta / kWheelDivisor, max);
}
