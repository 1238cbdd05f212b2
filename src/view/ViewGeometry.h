#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Geometry of the image view, in device pixels: the fixed margin, the rounding shared by drawing
// and hit testing, the zoom rules and the scroll extents. Plain functions, no widgets.
//
// Every result is saturated: a typed zoom may be any positive finite number ("1e9" included), so
// products such as image size x zoom can leave the 32-bit range. Extents stop at kMaxExtent,
// coordinates at the 32-bit limits, and NaN never escapes.

constexpr int32_t kMargin = 8;        // around the image, on every side
constexpr int32_t kScrollLine = 8;    // one scroll-bar arrow step
constexpr int32_t kWheelDivisor = 5;  // a notch of 120 scrolls 24 pixels
constexpr float kMinStepZoom = 5.0f;
constexpr float kMaxStepZoom = 1000.0f;
constexpr float kMinFitZoom = 5.0f;
constexpr float kMaxFitZoom = 100.0f;
// Content sizes stop here, so that content + client and scroll + client stay inside 32 bits.
constexpr int32_t kMaxExtent = 1 << 30;

// The view's mapping state: scale = zoom / 100 (single precision) and the scroll position.
struct ViewMapping {
  float scale = 1.0f;
  int32_t scrollX = 0;
  int32_t scrollY = 0;
};

// Rounds to int32 with limits: NaN gives 0, values beyond the range give its ends.
int32_t SaturateToInt32(double value);
int32_t SaturateToInt32(int64_t value);

// Truncation toward zero of (x + 0.5), x taken in double precision.
int32_t Snap(float x);

// Image coordinate -> client pixel on one axis: Snap(v * scale) - scroll + margin.
int32_t ImageToClient(int64_t v, float scale, int32_t scroll);
// Client pixel -> image coordinate: (c - margin + scroll) / scale in single precision, then the
// same rounding as Snap.
int32_t ClientToImage(int32_t c, float scale, int32_t scroll);

float ZoomToScale(float zoom);

// The zoom that fits the image into the client area less the margins, between 5 and 100.
// 100 without an image.
float FitZoom(int32_t imageWidth, int32_t imageHeight, int32_t clientWidth, int32_t clientHeight);

// `k` steps of x1.05 (negative: down), limited to 5 .. 1000 for the wheel and the spin control.
float StepZoom(float zoom, double k);

// A typed zoom: leading white space skipped, the longest numeric prefix read. Only a positive
// value that is still finite in single precision is a zoom; anything else is no answer.
std::optional<float> ParseTypedZoom(const QString& text);

// Scrollable extent on one axis: the client size, or the scaled image plus both margins when
// that is larger. imageSize 0 means no image.
int32_t ContentExtent(int32_t imageSize, float zoom, int32_t clientSize);

// Largest scroll position for an extent: content - client, at least 0.
int32_t MaxScroll(int32_t content, int32_t client);

// Clamps a position into 0 .. max.
int32_t ClampScroll(int64_t position, int32_t max);

// The scroll position that puts image coordinate `imagePoint` back under client pixel `anchor`
// at the new scale, clamped to 0 .. max.
int32_t AnchoredScroll(int32_t imagePoint, float scale, int32_t anchor, int32_t max);

// The vertical position after a wheel turn of `delta` (120 a notch, positive = away from the
// user, scrolling up), clamped to 0 .. max.
int32_t WheelScroll(int32_t position, int delta, int32_t max);
