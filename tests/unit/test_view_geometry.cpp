// Geometry of the image view: rounding, mappings, fitted zoom, zoom steps, typed zoom, extents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view/ViewGeometry.h"

TEST(ViewGeometry, SnapRoundsHalfUpThenTruncatesTowardZero) {
  struct Case {
    float x;
    int32_t expected;
  } cases[] = {{0.0f, 0},
               {0.49f, 0},
               {0.5f, 1},
               {1.5f, 2},
               {2.4999f, 2},
               {-0.4f, 0},
               {-0.5f, 0},
               {-0.7f, 0},
               {-1.2f, 0},
               {-1.6f, -1},
               {1e10f, INT32_MAX},
               {-1e10f, INT32_MIN},
               {std::numeric_limits<float>::infinity(), INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(Snap(c.x), c.expected) << c.x;
  EXPECT_EQ(Snap(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(ViewGeometry, ImageAndClientMappingsUseMarginScrollAndRounding) {
  struct Case {
    int64_t v;
    float scale;
    int32_t scroll;
    int32_t client;
  } cases[] = {{0, 1.0f, 0, 8},  {10, 1.0f, 0, 18},     {10, 0.2f, 0, 10}, {10, 0.25f, 0, 11},
               {3, 0.5f, 0, 10}, {100, 4.0f, 200, 208}, {7, 1.05f, 3, 12}, {-3, 1.0f, 0, 6}};
  for (const Case& c : cases)
    EXPECT_EQ(ImageToClient(c.v, c.scale, c.scroll), c.client) << c.v << " " << c.scale;

  // Client -> image: (c - 8 + scroll) / s, rounded like Snap.
  EXPECT_EQ(ClientToImage(8, 1.0f, 0), 0);
  EXPECT_EQ(ClientToImage(18, 0.2f, 0), 50);
  EXPECT_EQ(ClientToImage(10, 4.0f, 0), 1);  // 0.5 rounds up
  EXPECT_EQ(ClientToImage(9, 4.0f, 0), 0);   // 0.25
  EXPECT_EQ(ClientToImage(3, 1.0f, 0), -4);  // -5 + 0.5 truncates toward zero
  EXPECT_EQ(ClientToImage(0, 2.0f, 100), 46);
  // Round trip at 100% and above: a client pixel maps back onto the image pixel drawn there.
  for (float scale : {1.0f, 2.0f, 4.0f, 10.0f})
    for (int v = 0; v < 50; ++v)
      EXPECT_EQ(ClientToImage(ImageToClient(v, scale, 17), scale, 17), v) << scale << " " << v;
}

TEST(ViewGeometry, MappingsSaturateAtExtremeZoom) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(ImageToClient(0, inf, 0), kMargin);  // 0 x inf is NaN: the image still starts at the margin
  EXPECT_EQ(ImageToClient(5, inf, 0), INT32_MAX);
  EXPECT_EQ(ImageToClient(5, 1e9f, 0), INT32_MAX);
  EXPECT_EQ(ImageToClient(INT32_MAX, 1e7f, INT32_MAX), INT32_MAX - INT32_MAX + 8);
  EXPECT_EQ(ClientToImage(100, inf, 0), 0);
  EXPECT_EQ(ClientToImage(100, 1e-30f, 0), INT32_MAX);
  EXPECT_EQ(ClientToImage(0, 1e-30f, 0), INT32_MIN);
}

TEST(ViewGeometry, FitZoomUsesClientLessMarginsBetween5And100) {
  struct Case {
    int w, h, cw, ch;
    float expected;
  } cases[] = {
      {400, 300, 800, 600, 100.0f},   // smaller than the window: capped at 100
      {4000, 3000, 816, 616, 20.0f},  // available 800 x 600
      {100000, 100, 816, 616, 5.0f},  // raised to the floor
      {800, 300, 816, 616, 100.0f},   // exactly fits
      {1600, 600, 816, 616, 50.0f},   // width decides
      {600, 1200, 816, 616, 50.0f},   // height decides
      {400, 300, 10, 10, 5.0f},       // no room at all
      {0, 0, 800, 600, 100.0f},       // no image
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(FitZoom(c.w, c.h, c.cw, c.ch), c.expected) << c.w << "x" << c.h;
}

TEST(ViewGeometry, StepZoomMultipliesBy105PerStepWithinLimits) {
  EXPECT_FLOAT_EQ(StepZoom(100.0f, 1), 105.0f);
  EXPECT_NEAR(StepZoom(100.0f, -1), 95.238095f, 1e-4);
  EXPECT_FLOAT_EQ(StepZoom(990.0f, 1), 1000.0f);  // not 1039.5
  EXPECT_FLOAT_EQ(StepZoom(5.1f, -1), 5.0f);
  EXPECT_FLOAT_EQ(StepZoom(1000.0f, 1), 1000.0f);
  EXPECT_FLOAT_EQ(StepZoom(5.0f, -3), 5.0f);
  EXPECT_NEAR(StepZoom(100.0f, 0.5), 100.0f * std::sqrt(1.05f), 1e-3);  // partial notch
  EXPECT_NEAR(StepZoom(100.0f, 3), 115.7625f, 1e-3);
  // A typed zoom outside the step range is brought back into it by the next step.
  EXPECT_FLOAT_EQ(StepZoom(5000.0f, -1), 1000.0f);
  EXPECT_FLOAT_EQ(StepZoom(1.0f, 1), 5.0f);
}

TEST(ViewGeometry, TypedZoomAcceptsLeadingPositiveFiniteNumbers) {
  struct Case {
    const char* text;
    float expected;  // 0: no zoom
  } cases[] = {
      {"250", 250.0f},   {"2", 2.0f},       {"25", 25.0f},
      {"  75.5", 75.5f}, {"5000", 5000.0f}, {"12abc", 12.0f},
      {"1e3", 1000.0f},  {"+40", 40.0f},    {"100.000000", 100.0f},
      {"1e9", 1e9f},     {".5", 0.5f},      {"0", 0.0f},
      {"", 0.0f},        {"abc", 0.0f},     {"-20", 0.0f},
      {"等倍", 0.0f},    {"inf", 0.0f},     {"infinity", 0.0f},
      {"nan", 0.0f},     {"1e39", 0.0f},    {"1e400", 0.0f},
      {"0.0", 0.0f},     {"\t8", 8.0f},     {"%", 0.0f},
  };
  for (const Case& c : cases) {
    const std::optional<float> zoom = ParseTypedZoom(QString::fromUtf8(c.text));
    if (c.expected == 0.0f) {
      EXPECT_FALSE(zoom.has_value()) << c.text;
    } else {
      ASSERT_TRUE(zoom.has_value()) << c.text;
      EXPECT_FLOAT_EQ(*zoom, c.expected) << c.text;
    }
  }
}

TEST(ViewGeometry, ContentExtentAddsMarginsAndSaturates) {
  EXPECT_EQ(ContentExtent(400, 100.0f, 800), 800);  // smaller than the client
  EXPECT_EQ(ContentExtent(4000, 20.0f, 600), 816);
  EXPECT_EQ(ContentExtent(100000, 5.0f, 800), 5016);
  EXPECT_EQ(ContentExtent(3, 33.3f, 0), 1 + 16);  // ceil of 0.999
  EXPECT_EQ(ContentExtent(0, 500.0f, 640), 640);  // no image
  EXPECT_EQ(ContentExtent(6000, 1e9f, 800), kMaxExtent);
  EXPECT_EQ(ContentExtent(6000, 3e38f, 800), kMaxExtent);
  EXPECT_EQ(ContentExtent(6000, std::numeric_limits<float>::infinity(), 800), kMaxExtent);
  EXPECT_EQ(ContentExtent(6000, 1e-30f, 800), 800);
  EXPECT_EQ(MaxScroll(kMaxExtent, 800), kMaxExtent - 800);
  EXPECT_EQ(MaxScroll(500, 800), 0);
}

TEST(ViewGeometry, ScrollArithmeticStaysInRange) {
  EXPECT_EQ(ClampScroll(-5, 100), 0);
  EXPECT_EQ(ClampScroll(150, 100), 100);
  EXPECT_EQ(ClampScroll(int64_t{1} << 40, 100), 100);
  EXPECT_EQ(WheelScroll(100, 120, 500), 76);  // one notch up: 24 pixels
  EXPECT_EQ(WheelScroll(100, -120, 500), 124);
  EXPECT_EQ(WheelScroll(10, 120, 500), 0);
  EXPECT_EQ(WheelScroll(0, -120, 0), 0);    // nothing to scroll
  EXPECT_EQ(WheelScroll(100, 7, 500), 99);  // 7 / 5 truncates to 1
  EXPECT_EQ(WheelScroll(100, -4, 500), 100);
  // The image point under the anchor stays there, unless the limits prevent it.
  EXPECT_EQ(AnchoredScroll(50, 2.0f, 58, 1000), 50);  // 100 + 8 - 58
  EXPECT_EQ(AnchoredScroll(0, 2.0f, 400, 1000), 0);
  EXPECT_EQ(AnchoredScroll(1000, 2.0f, 0, 500), 500);
  EXPECT_EQ(AnchoredScroll(5, std::numeric_limits<float>::infinity(), 400, kMaxExtent), kMaxExtent);
  EXPECT_EQ(AnchoredScroll(0, std::numeric_limits<float>::infinity(), 400, kMaxExtent), 0);
}
