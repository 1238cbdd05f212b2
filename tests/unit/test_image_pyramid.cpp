// Reduced copies for drawing below 100%: box averages in premultiplied alpha, odd edges, and the
// decoder's quarter of a large photograph.
#include <gtest/gtest.h>

#include <memory>

#include "TestImages.h"
#include "document/CBitmapHolder.h"
#include "platform/ImageIO.h"
#include "view/CImagePyramid.h"
#include "view/ImageLayerRenderer.h"

TEST(ImagePyramid, LevelsHalveDownToOnePixel) {
  CImagePyramid pyramid;
  QImage image(5, 3, QImage::Format_ARGB32);
  image.fill(0xFF204060);
  image.setPixel(4, 0, 0xFFFFFFFF);  // the odd last column is averaged with itself
  pyramid.SetSource(std::make_shared<CBitmapHolder>(image));
  ASSERT_EQ(pyramid.LevelCount(), 4);  // 5x3, 3x2, 2x1, 1x1
  EXPECT_TRUE(pyramid.IsOpaque());
  const QImage& one = pyramid.Level(1);
  ASSERT_EQ(one.size(), QSize(3, 2));
  EXPECT_EQ(one.pixel(0, 0), 0xFF204060u);
  // (white + white + base + base) / 4 per channel, rounded.
  EXPECT_EQ(one.pixel(2, 0),
            qRgb((255 * 2 + 0x20 * 2 + 2) / 4, (255 * 2 + 0x40 * 2 + 2) / 4, (255 * 2 + 0x60 * 2 + 2) / 4));
  EXPECT_EQ(pyramid.Level(3).size(), QSize(1, 1));
  EXPECT_TRUE(pyramid.Level(4).isNull());
}

TEST(ImagePyramid, TransparencyIsAveragedPremultiplied) {
  for (int width : {2, 64}) {  // the plain path and the vector path
    CImagePyramid pyramid;
    QImage image(width, 2, QImage::Format_ARGB32);
    for (int x = 0; x < width; ++x) {
      image.setPixel(x, 0, 0xFFFF0000);  // opaque red
      image.setPixel(x, 1, 0x0000FF00);  // fully transparent green: contributes no colour
    }
    pyramid.SetSource(std::make_shared<CBitmapHolder>(image));
    const QImage& one = pyramid.Level(1);
    EXPECT_FALSE(pyramid.IsOpaque()) << width;
    const QRgb p = one.pixel(0, 0);  // premultiplied: half-covered red
    EXPECT_EQ(qAlpha(p), 128) << width;
    EXPECT_EQ(qRed(p), 128) << width;
    EXPECT_EQ(qGreen(p), 0) << width;
  }
}

TEST(ImagePyramid, SameHolderKeepsTheCacheAnotherDropsIt) {
  CImagePyramid pyramid;
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(0xFF000000);
  auto first = std::make_shared<CBitmapHolder>(image);
  pyramid.SetSource(first);
  const uchar* level1 = pyramid.Level(1).constBits();
  pyramid.SetSource(first);
  EXPECT_EQ(pyramid.Level(1).constBits(), level1);
  image.fill(0xFFFFFFFF);
  pyramid.SetSource(std::make_shared<CBitmapHolder>(image));
  EXPECT_EQ(pyramid.Level(1).pixel(0, 0), 0xFFFFFFFFu);
}

// At 100% and at exact halvings rows of an opaque image are copied whole; the result must be the
// same pixels the blending path gives an image that is not opaque (one pixel at alpha 254).
TEST(ImageLayer, WholePixelZoomsMatchTheBlendingPath) {
  QImage opaque(200, 150, QImage::Format_ARGB32);
  for (int y = 0; y < opaque.height(); ++y)
    for (int x = 0; x < opaque.width(); ++x)
      opaque.setPixel(x, y, qRgb((x * 37) & 255, (y * 53) & 255, (x * y) & 255));
  QImage nearlyOpaque = opaque.copy();
  nearlyOpaque.setPixel(199, 149, qRgba(1, 2, 3, 254));  // far outside the rendered area
  const struct {
    float scale;
    int32_t scroll;
  } cases[] = {{1.0f, 0}, {1.0f, 5}, {0.5f, 0}, {0.5f, 3}, {0.25f, 1}};
  for (const auto& c : cases) {
    CImagePyramid fast, blended;
    fast.SetSource(std::make_shared<CBitmapHolder>(opaque));
    blended.SetSource(std::make_shared<CBitmapHolder>(nearlyOpaque));
    const ViewMapping mapping{c.scale, c.scroll, c.scroll};
    QImage a(40, 30, QImage::Format_RGB32), b(40, 30, QImage::Format_RGB32);
    RenderImageLayer(a, &fast, mapping, qRgb(219, 215, 213));
    RenderImageLayer(b, &blended, mapping, qRgb(219, 215, 213));
    ASSERT_TRUE(fast.IsOpaque());
    ASSERT_FALSE(blended.IsOpaque());
    EXPECT_EQ(a, b) << "scale " << c.scale << " scroll " << c.scroll;
    // At 100% a pixel is the image pixel itself, 8 pixels in from the margin.
    if (c.scale == 1.0f) {
      EXPECT_EQ(a.pixel(8, 8), opaque.pixel(c.scroll, c.scroll) | 0xFF000000u);
    }
  }
}

// At fractional zooms below 100% a target pixel that the image covers only in part shows the rest
// as background: it lies between the two colours, never darker than the background; pixels the
// image covers fully are the image's colour, and the others the background.
TEST(ImageLayer, PartlyCoveredEdgePixelsBlendWithTheBackground) {
  QImage white(11, 7, QImage::Format_ARGB32);
  white.fill(0xFFFFFFFFu);
  const QRgb bg = qRgb(40, 90, 140);
  const struct {
    float scale;
    int32_t scroll;
  } cases[] = {{0.37f, 0}, {0.37f, 1}, {0.8f, 0}, {0.61f, 2}, {0.13f, 0}};
  for (const auto& c : cases) {
    CImagePyramid pyramid;
    pyramid.SetSource(std::make_shared<CBitmapHolder>(white));
    QImage layer(24, 16, QImage::Format_RGB32);
    RenderImageLayer(layer, &pyramid, ViewMapping{c.scale, c.scroll, c.scroll}, bg);
    const double left = 8.0 - c.scroll;  // the image's edges in target pixels
    const double right = left + 11 * c.scale;
    const double bottom = left + 7 * c.scale;
    int partial = 0;
    for (int y = 0; y < layer.height(); ++y)
      for (int x = 0; x < layer.width(); ++x) {
        const QRgb p = layer.pixel(x, y);
        const bool inside = x >= left && x + 1 <= right && y >= left && y + 1 <= bottom;
        const bool outside = x + 1 <= left || x >= right || y + 1 <= left || y >= bottom;
        if (inside) {
          EXPECT_EQ(p, 0xFFFFFFFFu) << c.scale << " at " << x << "," << y;
        } else if (outside) {
          EXPECT_EQ(p, bg) << c.scale << " at " << x << "," << y;
        } else {
          ++partial;
          EXPECT_TRUE(qRed(p) >= qRed(bg) && qGreen(p) >= qGreen(bg) && qBlue(p) >= qBlue(bg))
              << c.scale << " at " << x << "," << y << ": " << std::hex << p;
        }
      }
    EXPECT_GT(partial, 0) << c.scale;
  }
}

// The decoder's quarter of a large JPEG is the pyramid's level 2 of the picture as opened, bit for
// bit, whatever the size's parity and the orientation; where a turn would pair other columns or
// rows than the upright picture's, there is none and the view halves the picture itself.
TEST(ImagePyramid, DecodersQuarterIsLevelTwoOfThePictureAsOpened) {
  const struct {
    int width, height, orientation;
    bool quarter;
  } cases[] = {
      {2400, 1800, 1, true},  {2403, 1801, 1, true},  {2402, 1803, 1, true},  // odd last columns, rows
      {2400, 1800, 6, true},  {2400, 1800, 3, true},  {2400, 1800, 5, true},
      {2402, 1800, 6, false}, {2400, 1802, 2, false},
      {1000, 800, 1, false},  // small enough to halve at once: no quarter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " orientation " << c.orientation);
    QImage photo(c.width, c.height, QImage::Format_ARGB32);
    for (int y = 0; y < c.height; ++y) {
      auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
      for (int x = 0; x < c.width; ++x) row[x] = qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, ((x ^ y) * 3) & 0xFF);
    }
    const QByteArray jpeg = TestImages::JpegWithOrientation(photo, c.orientation);
    QImage quarter;
    const QImage opened = DecodeImageBytes(jpeg, true, nullptr, &quarter);
    ASSERT_FALSE(opened.isNull());
    EXPECT_EQ(opened, DecodeImageBytes(jpeg, true));  // the picture itself is as without it
    if (!c.quarter) {
      EXPECT_TRUE(quarter.isNull());
      continue;
    }
    const QImage view(opened.constBits(), opened.width(), opened.height(), opened.bytesPerLine(),
                      QImage::Format_ARGB32_Premultiplied);
    const QImage expected = CImagePyramid::Halve(CImagePyramid::Halve(view));
    ASSERT_EQ(quarter.format(), QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(quarter.size(), expected.size());
    EXPECT_EQ(quarter, expected);
  }
}

// A holder that carries the decoder's quarter: the pyramid takes it as level 2 without reading the
// picture, still makes level 1 (and the levels past 2) from the pixels when asked, and drops the
// quarter with the first change of the pixels.
TEST(ImagePyramid, UsesTheHoldersQuarterUntilThePixelsChange) {
  QImage image(64, 48, QImage::Format_ARGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, 90));
  auto holder = std::make_shared<CBitmapHolder>(image);
  // A quarter that differs from the pixels' own, to see which one is drawn from.
  QImage marked(16, 12, QImage::Format_ARGB32_Premultiplied);
  marked.fill(0xFF102030);
  holder->SetQuarter(marked);
  CImagePyramid pyramid;
  pyramid.SetSource(holder);
  EXPECT_EQ(pyramid.Level(2), marked);
  EXPECT_TRUE(pyramid.IsOpaque());
  EXPECT_EQ(pyramid.Level(3).pixel(0, 0), 0xFF102030u);  // halved from the quarter
  const QImage view(image.constBits(), 64, 48, image.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(pyramid.Level(1), CImagePyramid::Halve(view));

  holder->MutableBitmap().setPixel(0, 0, qRgb(255, 255, 255));
  EXPECT_EQ(holder->Quarter(), nullptr);
  pyramid.SetSource(holder);
  EXPECT_NE(pyramid.Level(2).pixel(0, 0), 0xFF102030u);
}
