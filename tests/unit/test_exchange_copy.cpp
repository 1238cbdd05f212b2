/*
 * Checks what CopyCommand::BuildCopyData offers to other programs: an opaque bitmap, a PNG file
 * that keeps transparency, and links to that file. Each test wraps a small picture in a
 * CBitmapHolder, builds the data and compares it with the file at the fixture's Path(), or checks
 * that the links are absent when the folder is refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "ExchangeTempDir.h"
#include "document/CBitmapHolder.h"
#include "exchange/ClipboardTempFile.h"
#include "exchange/CopyCommand.h"
#include "exchange/UriList.h"

namespace {

// --- What Copy places ------------------------------------------------------------------------

using ExchangeCopyData = ExchangeTempFile;

TEST_F(ExchangeCopyData, BitmapCarriesStoredColoursAndFileKeepsAlpha) {
  QImage source(3, 2, QImage::Format_ARGB32);
  source.fill(qRgba(10, 20, 30, 255));
  // Alpha 0 and 128 with strong colours make a blend visible: over white, this pixel would turn
  // into 255, 255, 255.
  source.setPixel(1, 0, qRgba(200, 100, 50, 0));
  source.setPixel(2, 1, qRgba(5, 250, 5, 128));
  const CBitmapHolder image(source);

  const auto data = CopyCommand::BuildCopyData(image);
  ASSERT_TRUE(data->hasImage());
  const QImage bitmap = qvariant_cast<QImage>(data->imageData());
  ASSERT_EQ(bitmap.size(), QSize(3, 2));
  EXPECT_EQ(bitmap.pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(bitmap.pixel(1, 0), qRgb(200, 100, 50));  // stored colour, not a blend
  EXPECT_EQ(bitmap.pixel(2, 1), qRgb(5, 250, 5));

  ASSERT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(Path())});
  EXPECT_EQ(data->data("x-special/gnome-copied-files"), UriList::GnomeCopiedFiles(Path()));
  QImage png(Path(), "PNG");
  ASSERT_FALSE(png.isNull());
  ASSERT_TRUE(png.hasAlphaChannel());
  // ARGB32 is not premultiplied, so the colour under alpha 0 survives; a premultiplied format
  // would turn it into 0, 0, 0.
  png = png.convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(png.pixel(1, 0), qRgba(200, 100, 50, 0));
  EXPECT_EQ(png.pixel(2, 1), qRgba(5, 250, 5, 128));
  EXPECT_EQ(png.pixel(0, 0), qRgba(10, 20, 30, 255));
}

TEST_F(ExchangeCopyData, OpaqueImageGivesAPngWithoutAlpha) {
  QImage source(4, 4, QImage::Format_ARGB32);
  // qRgb sets alpha to 255. The format has an alpha channel but no pixel uses it, so the result
  // depends on the pixels and not on the format.
  source.fill(qRgb(1, 2, 3));
  const auto data = CopyCommand::BuildCopyData(CBitmapHolder(source));
  const QImage png(Path(), "PNG");
  ASSERT_EQ(png.size(), QSize(4, 4));
  EXPECT_FALSE(png.hasAlphaChannel());
  EXPECT_EQ(png.pixel(3, 3), qRgb(1, 2, 3));
}

TEST_F(ExchangeCopyData, RefusedFolderLeavesOnlyTheBitmap) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "no private folder on Windows: the user's temporary folder is the user's own";
#endif
  // Puts a symbolic link where the private folder belongs. The link leads to a real folder, yet it
  // must not be used.
  ASSERT_TRUE(QFile::link(m_tmp.path(), Folder()));
  QImage source(2, 2, QImage::Format_ARGB32);
  source.fill(qRgb(1, 2, 3));
  const auto data = CopyCommand::BuildCopyData(CBitmapHolder(source));
  EXPECT_TRUE(data->hasImage());
  EXPECT_FALSE(data->hasUrls());
  EXPECT_FALSE(data->hasFormat("x-special/gnome-copied-files"));
}

// Another program asking for image/png gets the bytes Copy encoded once, the bitmap's colours
// opaque: the file's own bytes when no pixel is transparent.
TEST_F(ExchangeCopyData, ImagePngRequestsGetTheEncodedBytes) {
  const struct {
    const char* name;
    int alpha;
  } cases[] = {{"opaque", 255}, {"transparent", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QImage source(5, 3, QImage::Format_ARGB32);
    source.fill(qRgb(40, 50, 60));
    source.setPixel(2, 1, qRgba(200, 100, 50, c.alpha));
    const auto data = CopyCommand::BuildCopyData(CBitmapHolder(source));
    const QByteArray served = data->data("image/png");
    ASSERT_TRUE(served.startsWith("\x89PNG"));
    // With alpha 0 the two must differ: the file keeps the transparent pixel, while the served
    // bytes show its stored colour as opaque.
    EXPECT_EQ(served == ReadFile(Path()), c.alpha == 255);
    const QImage png = QImage::fromData(served, "PNG");
    ASSERT_EQ(png.size(), QSize(5, 3));
    EXPECT_FALSE(png.hasAlphaChannel());
    EXPECT_EQ(png.pixel(2, 1), qRgb(200, 100, 50));
    EXPECT_EQ(png.pixel(0, 0), qRgb(40, 50, 60));
  }
}

}  // namespace
