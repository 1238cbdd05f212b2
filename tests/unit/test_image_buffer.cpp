#include <gtest/gtest.h>

#include <QTransform>

#include "TestImages.h"
#include "document/CBitmapHolder.h"
#include "platform/ImageBuffer.h"
#include "platform/ImageIO.h"
#include "platform/Orientation.h"

namespace {

// Large enough for the pooled path (4 MB and more).
constexpr int kW = 1500, kH = 1000;

TEST(ImageBuffer, LargeImagesAreUsableAndTheirMemoryIsReused) {
  ReleaseSpareImageBuffers();
  const uchar* first = nullptr;
  {
    QImage a = AllocateImage(kW, kH, QImage::Format_ARGB32);
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.bytesPerLine(), 4 * kW);
    a.fill(qRgba(1, 2, 3, 4));
    EXPECT_EQ(a.pixel(kW - 1, kH - 1), qRgba(1, 2, 3, 4));
    first = a.constBits();
    QImage shared = a;  // the memory goes back only when the last copy goes
    a = QImage();
    EXPECT_EQ(shared.pixel(0, 0), qRgba(1, 2, 3, 4));
  }
  QImage b = AllocateImage(kW, kH - 10, QImage::Format_ARGB32);
  EXPECT_EQ(b.constBits(), first);
  // A much smaller image does not take a large kept block.
  QImage small = AllocateImage(kW, kH / 3, QImage::Format_ARGB32);
  EXPECT_NE(small.constBits(), first);
  // 24-bit rows are padded to four bytes.
  QImage rgb = AllocateImage(kW + 1, kH, QImage::Format_BGR888);
  EXPECT_EQ(rgb.bytesPerLine(), (3 * (kW + 1) + 3) / 4 * 4);
  EXPECT_TRUE(AllocateImage(0, 5, QImage::Format_ARGB32).isNull());
  ReleaseSpareImageBuffers();
}

// Released memory kept for reuse stays bounded: the buffers of a photograph are kept, those of a
// 150-megapixel image go back to the system.
TEST(ImageBuffer, KeptMemoryIsBounded) {
#ifndef Q_OS_LINUX
  GTEST_SKIP() << "spare image buffers are kept on Linux only; elsewhere they go back to the heap";
#endif
  ReleaseSpareImageBuffers();
  ASSERT_EQ(SpareImageBufferBytes(), 0);
  { const QImage photo = AllocateImage(kW, kH, QImage::Format_ARGB32); }
  const qsizetype photoBytes = SpareImageBufferBytes();
  EXPECT_GE(photoBytes, qsizetype(4) * kW * kH);
  {
    // Never written, so its pages are never really taken.
    const QImage huge = AllocateImage(15000, 10000, QImage::Format_ARGB32);
    ASSERT_FALSE(huge.isNull());
  }
  EXPECT_EQ(SpareImageBufferBytes(), photoBytes);
  for (int i = 0; i < 5; ++i) {
    QImage a = AllocateImage(kW, kH, QImage::Format_ARGB32);
    QImage b = AllocateImage(kW, kH, QImage::Format_ARGB32);
    QImage c = AllocateImage(kW, kH, QImage::Format_ARGB32);
    QImage d = AllocateImage(kW, kH, QImage::Format_ARGB32);
  }
  EXPECT_LE(SpareImageBufferBytes(), 3 * photoBytes);
  ReleaseSpareImageBuffers();
  EXPECT_EQ(SpareImageBufferBytes(), 0);
}

// Once an image is shown, kept buffers that could hold another such image go back (the one a
// turned photograph was decoded into); the smaller one a file read reuses stays.
TEST(ImageBuffer, TrimmingAfterAnImageKeepsOnlyFileSizedBuffers) {
#ifndef Q_OS_LINUX
  GTEST_SKIP() << "spare image buffers are kept on Linux only; elsewhere they go back to the heap";
#endif
  ReleaseSpareImageBuffers();
  constexpr int kPhotoW = 4000, kPhotoH = 3000;  // never written: its pages are never really taken
  const qsizetype imageBytes = qsizetype(4) * kPhotoW * kPhotoH;
  {
    const QImage decoded = AllocateImage(kPhotoW, kPhotoH, QImage::Format_ARGB32);
    const CPooledBytes file(imageBytes / 8);
    ASSERT_FALSE(decoded.isNull());
    ASSERT_TRUE(file.IsValid());
  }
  const qsizetype both = SpareImageBufferBytes();
  ASSERT_GT(both, imageBytes);
  TrimSpareImageBuffers(imageBytes);
  const qsizetype left = SpareImageBufferBytes();
  EXPECT_GT(left, 0);
  EXPECT_LT(left, imageBytes / 2);
  ReleaseSpareImageBuffers();
}

TEST(ImageBuffer, HolderCopiesOfLargeImagesAreIndependent) {
  QImage source(kW, kH, QImage::Format_ARGB32);
  source.fill(qRgba(10, 20, 30, 40));
  CBitmapHolder a(source);
  ASSERT_FALSE(a.IsEmpty());
  EXPECT_NE(a.Bitmap().constBits(), source.constBits());
  a.MutableBitmap().setPixel(0, 0, qRgba(0, 0, 0, 0));
  EXPECT_EQ(source.pixel(0, 0), qRgba(10, 20, 30, 40));

  CBitmapHolder b(a.Bitmap());
  EXPECT_EQ(b.Bitmap().pixel(0, 0), qRgba(0, 0, 0, 0));
  EXPECT_EQ(b.Bitmap().pixel(kW - 1, kH - 1), qRgba(10, 20, 30, 40));
  // A holder rebuilt from its own image keeps the pixels.
  ASSERT_TRUE(b.CopyFrom(b.Bitmap()));
  EXPECT_EQ(b.Bitmap().pixel(kW - 1, kH - 1), qRgba(10, 20, 30, 40));
  ASSERT_TRUE(b.CopyFrom24bpp(b.Bitmap()));
  EXPECT_EQ(b.Bitmap().pixel(kW - 1, kH - 1), qRgb(10, 20, 30));
}

// The decoder turns a large JPEG's rows as they come: every orientation, at sizes whose rows end
// within a batch and whose columns are odd, must give the stored picture turned after decoding.
TEST(ImageBuffer, LargeTurnedJpegMatchesTheStoredPictureTurned) {
  for (const QSize size : {QSize(kW, kH), QSize(kW + 3, kH + 17)}) {
    QImage photo(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        photo.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x / 64 + y / 64) % 2 ? 200 : 40));
    for (int value = 2; value <= 8; ++value) {
      SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " orientation " << value);
      const QByteArray tagged = TestImages::JpegWithOrientation(photo, value);
      const QImage stored = DecodeImageBytes(tagged, false);
      const QImage upright = DecodeImageBytes(tagged, true);
      ASSERT_FALSE(stored.isNull());
      ASSERT_FALSE(upright.isNull());
      EXPECT_EQ(upright, ApplyOrientation(stored, value));
    }
    // Orientation 6 is a quarter turn clockwise.
    const QImage stored = DecodeImageBytes(TestImages::JpegWithOrientation(photo, 6), false);
    EXPECT_EQ(DecodeImageBytes(TestImages::JpegWithOrientation(photo, 6), true),
              stored.transformed(QTransform().rotate(90)));
  }
}

}  // namespace
