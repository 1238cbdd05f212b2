// Reduced copies for drawing below 100%: box averages in premultiplied alpha, odd edges.
#include <gtest/gtest.h>

#include <memory>

#include "view/CImagePyramid.h"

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
