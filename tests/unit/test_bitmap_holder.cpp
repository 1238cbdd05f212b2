/*
 * Checks how CBitmapHolder stores a copy of an image in its 32-bit and 24-bit forms: row lengths,
 * byte order, alpha, and that the copy is the holder's own. The stride cases run through a
 * parameterised test and read the stored bytes directly, as code that works on the buffer would.
 * The last test covers refused sources and the size limit.
 */
#include <gtest/gtest.h>

#include "document/CBitmapHolder.h"
#include "platform/ImageSizeBound.h"

namespace {

// Rows are padded to a multiple of 4 bytes. For width 5 the 32-bit row is 5 * 4 = 20, while the
// 24-bit one is 5 * 3 = 15, padded to 16; for width 7 it is 21, padded to 24.
struct StrideCase {
  int width;
  int stride32;
  int stride24;
};

class BitmapHolderStride : public ::testing::TestWithParam<StrideCase> {};

TEST_P(BitmapHolderStride, BothFormsUseTheirStrideRule) {
  const StrideCase c = GetParam();
  QImage source(c.width, 3, QImage::Format_ARGB32);
  source.fill(qRgba(10, 20, 30, 40));

  CBitmapHolder h32;
  ASSERT_TRUE(h32.CopyFrom(source));
  EXPECT_EQ(h32.Stride(), c.stride32);
  EXPECT_EQ(h32.Bitmap().format(), QImage::Format_ARGB32);
  EXPECT_EQ(h32.PixelCount(), c.width * 3);

  CBitmapHolder h24;
  ASSERT_TRUE(h24.CopyFrom24bpp(source));
  EXPECT_EQ(h24.Stride(), c.stride24);
  EXPECT_EQ(h24.Bitmap().format(), QImage::Format_BGR888);
  const uchar* row = h24.Bitmap().constScanLine(2);
  // Alpha dropped without blending: the stored colour bytes stay, in memory order B, G, R.
  EXPECT_EQ(row[0], 30);
  EXPECT_EQ(row[1], 20);
  EXPECT_EQ(row[2], 10);
}

INSTANTIATE_TEST_SUITE_P(Widths, BitmapHolderStride,
                         ::testing::Values(StrideCase{1, 4, 4}, StrideCase{4, 16, 12}, StrideCase{5, 20, 16},
                                           StrideCase{7, 28, 24}));

TEST(BitmapHolder, ThirtyTwoBitFormKeepsAlphaUnpremultiplied) {
  QImage source(2, 1, QImage::Format_ARGB32);
  source.setPixel(0, 0, qRgba(200, 100, 50, 0));
  source.setPixel(1, 0, qRgba(200, 100, 50, 128));
  CBitmapHolder h(source);
  // Bytes lie in the order B, G, R, A. Premultiplied storage would turn the first pixel to zeros
  // and halve the 200 of the second.
  const uchar* p = h.Bitmap().constBits();
  EXPECT_EQ(p[0], 50);
  EXPECT_EQ(p[1], 100);
  EXPECT_EQ(p[2], 200);
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(p[4 + 2], 200);
  EXPECT_EQ(p[4 + 3], 128);
}

TEST(BitmapHolder, PaletteSourceIsExpanded) {
  QImage source(3, 1, QImage::Format_Indexed8);
  source.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
  source.setPixel(0, 0, 1);
  source.setPixel(1, 0, 0);
  source.setPixel(2, 0, 1);
  CBitmapHolder h(source);
  ASSERT_FALSE(h.IsEmpty());
  EXPECT_EQ(h.Bitmap().pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(h.Bitmap().pixel(1, 0), qRgb(255, 0, 0));
}

TEST(BitmapHolder, CopyDoesNotShareTheSourcePixels) {
  QImage source(2, 2, QImage::Format_ARGB32);
  source.fill(qRgb(1, 2, 3));
  CBitmapHolder h(source);
  h.MutableBitmap().setPixel(0, 0, qRgb(9, 9, 9));
  EXPECT_EQ(source.pixel(0, 0), qRgb(1, 2, 3));
}

TEST(BitmapHolder, EmptyAndOversizedSourcesAreRefused) {
  CBitmapHolder h;
  EXPECT_TRUE(h.IsEmpty());
  EXPECT_FALSE(h.CopyFrom(QImage()));
  EXPECT_FALSE(h.CopyFrom24bpp(QImage()));
  EXPECT_EQ(h.PixelCount(), 0);
  EXPECT_TRUE(h.Bitmap().isNull());

  // The 32-bit buffer must fit a signed 32-bit size.
  EXPECT_TRUE(FitsImageSizeBound(23170, 23170, 4));
  // 23170 * 23170 * 4 is 2147395600, just under the limit of 2147483647; 23171 squared times 4 is
  // 2147580964, just over.
  EXPECT_FALSE(FitsImageSizeBound(23171, 23171, 4));
  EXPECT_FALSE(FitsImageSizeBound(100000, 100000, 4));
  EXPECT_FALSE(FitsImageSizeBound(0, 10, 4));
  // 2^40 * 4 is 2^42, whose low 32 bits are zero, so a product cut to 32 bits would look small.
  EXPECT_FALSE(FitsImageSizeBound(INT64_C(1) << 40, 1, 4));
}

}  // namespace
