/*
 * Checks that colour profiles are honoured without altering the picture. One part writes a flat
 * patch to a file, opens it through a real document and view, and compares three things: the
 * decoded pixels, what the view paints, and what is saved again. Smaller tests follow the profile
 * through bitmap copies and orientation. The last part builds CMYK JPEGs with libjpeg and compares
 * their decoding with Little CMS used directly.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "TestImages.h"
#include "ViewFixture.h"
#include "platform/CmykToRgb.h"
#include "platform/ImageIO.h"
#include "view/ViewGeometry.h"

using namespace TestImages;

namespace {

// --- Display colour: the view shows a profiled image in sRGB, the document keeps its pixels.

constexpr QRgb kPatch = qRgb(200, 60, 40);

QImage Patch(int w, int h, const QColorSpace& space) {
  QImage image(w, h, QImage::Format_RGB32);
  // The fill comes first and setColorSpace only labels the image, so the stored numbers are the
  // same for every profile and only their meaning differs.
  image.fill(kPatch);
  image.setColorSpace(space);
  return image;
}

struct ShownCase {
  friend void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

  const char* name;
  const char* format;
  QColorSpace::NamedColorSpace space;  // 0: no profile
  QSize imageSize;
  QSize clientSize;
};

class ViewColour : public ViewFixture, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ViewColour, ShownInSrgbWhileTheWorkingPixelsStayAsDecoded) {
  const ShownCase& c = GetParam();
  const QColorSpace space = c.space ? QColorSpace(c.space) : QColorSpace();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("patch.") + QLatin1String(c.format));
  {
    // The writer goes out of scope before the file is read back, so its file is closed by then.
    QImageWriter writer(path, c.format);
    writer.setQuality(100);
    ASSERT_TRUE(writer.write(Patch(c.imageSize.width(), c.imageSize.height(), space)));
  }
  const QImage decoded = DecodeImageFile(path);
  ASSERT_FALSE(decoded.isNull());
  EXPECT_EQ(decoded.colorSpace().isValid(), c.space != 0);
  SetClientSize(c.clientSize.width(), c.clientSize.height());
  ASSERT_TRUE(doc.OpenDocumentFile(path));

  const QImage& working = doc.History().Current()->m_pImage->Bitmap();
  // The document's bitmap may have another format than the decoded image, so it is brought to
  // ARGB32 before the two are compared.
  EXPECT_EQ(working.convertToFormat(QImage::Format_ARGB32), decoded);
  // JPEG may shift the colour slightly, so later checks start from the decoded pixel and not from
  // kPatch; only PNG must give kPatch exactly.
  const QRgb stored = decoded.pixel(decoded.width() / 2, decoded.height() / 2);
  if (QByteArray(c.format) == "png") {
    EXPECT_EQ(stored, kPatch);
  }

  // Without a profile, or with sRGB itself, the stored numbers are already what the screen should
  // get.
  const QRgb expected = c.space && c.space != QColorSpace::SRgb
                            ? space.transformationToColorSpace(QColorSpace::SRgb).map(stored)
                            : stored;
  if (c.space == QColorSpace::AdobeRgb) {
    ASSERT_GT(ColourDistance(expected, stored), 10);  // else the case would prove nothing
  }
  const QImage frame = Frame();
  // The image is fitted from the top left corner, inside the margin.
  EXPECT_LE(ColourDistance(frame.pixel(kMargin + 2, kMargin + 2), expected), 2);
  // The background around the image is never converted.
  EXPECT_EQ(frame.pixel(0, 0), qRgb(CSettings::kDefaultBackgroundR, CSettings::kDefaultBackgroundG,
                                    CSettings::kDefaultBackgroundB));

  // Saved, the pixels are the decoded ones (not the shown ones), and the profile goes with them.
  const QString saved = dir.filePath(QStringLiteral("saved.png"));
  prompt.saveAnswers.push_back(saved);
  ASSERT_TRUE(doc.SaveImageAs());
  const QImage back = DecodeImageFile(saved);
  ASSERT_EQ(back.size(), decoded.size());
  // Compared with `stored` and not `expected`: saving converted pixels together with the old
  // profile would have the conversion applied twice when the file is shown again.
  EXPECT_EQ(back.pixel(back.width() / 2, back.height() / 2), stored);
  EXPECT_EQ(back.colorSpace(), decoded.colorSpace());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewColour,
    ::testing::Values(ShownCase{"adobePngFull", "png", QColorSpace::AdobeRgb, {40, 30}, {200, 150}},
                      ShownCase{"adobePngReduced", "png", QColorSpace::AdobeRgb, {400, 300}, {120, 100}},
                      ShownCase{"adobeJpeg", "jpeg", QColorSpace::AdobeRgb, {40, 30}, {200, 150}},
                      ShownCase{"srgbPng", "png", QColorSpace::SRgb, {40, 30}, {200, 150}},
                      ShownCase{"srgbJpeg", "jpeg", QColorSpace::SRgb, {40, 30}, {200, 150}},
                      ShownCase{"noProfilePng", "png", QColorSpace::NamedColorSpace(0), {40, 30}, {200, 150}},
                      ShownCase{
                          "noProfileJpeg", "jpeg", QColorSpace::NamedColorSpace(0), {40, 30}, {200, 150}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitmapHolderColour, CopiesKeepTheColourSpace) {
  const QImage argb = Patch(4, 3, QColorSpace(QColorSpace::AdobeRgb)).convertToFormat(QImage::Format_ARGB32);
  // The first source already has the holder's 32-bit format and the second has to be converted;
  // neither way may lose the colour space.
  for (const QImage& source : {argb, argb.convertToFormat(QImage::Format_RGB888)}) {
    CBitmapHolder holder;
    ASSERT_TRUE(holder.CopyFrom(source));
    EXPECT_EQ(holder.Bitmap().colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
  }
}

// A photograph turned by its orientation tag is a new image: it keeps the file's profile.
TEST(DecodeColourSpace, KeptThroughEveryOrientation) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const QImage image = DecodeImageBytes(
        JpegWithOrientation(Patch(6, 4, QColorSpace(QColorSpace::AdobeRgb)), orientation), true);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
  }
}

// --- CMYK JPEG: converted by its profile, not by formula.

struct Ink {
  uchar c, m, y, k;
};

QByteArray ProfileFile(const char* name) {
  QFile file(QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                    QStringLiteral("color/icc/ghostscript/") + QLatin1String(name)));
  // A profile that is not installed gives an empty path, which fails to open, so the caller gets
  // empty bytes and can skip the test.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A flat 16 x 16 CMYK JPEG of `ink` at quality 100; `adobe` stores it inverted under Adobe's
// marker, as Adobe's writers do.
QByteArray CmykJpeg(Ink ink, const QByteArray& profile, bool adobe) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer itself and leaves it to the caller to free, which is done
  // below once the bytes have been copied.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, JCS_CMYK);
  // Must come after jpeg_set_colorspace, which turns the marker on for CMYK; set any earlier, a
  // false would be lost.
  info.write_Adobe_marker = adobe;
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  // libjpeg takes the profile only between jpeg_start_compress and the first scanline.
  if (!profile.isEmpty())
    jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(profile.constData()),
                           unsigned(profile.size()));
  const uchar v[4] = {ink.c, ink.m, ink.y, ink.k};
  std::vector<uchar> row(16 * 4);
  // An ink of 50 is stored as 205 in the inverted form and as 50 in the plain one. Every pixel is
  // the same, so one row serves for all 16.
  for (size_t i = 0; i < row.size(); ++i) row[i] = adobe ? uchar(255 - v[i % 4]) : v[i % 4];
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
  std::free(out);
  return bytes;
}

// What Little CMS makes of `ink` through `profile` into sRGB, perceptual.
QRgb ThroughProfile(Ink ink, const QByteArray& profile) {
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  const uchar in[4] = {ink.c, ink.m, ink.y, ink.k};
  // Stays black when the profile cannot be read and there is no transform.
  uchar rgb[3] = {0, 0, 0};
  if (transform) cmsDoTransform(transform, in, rgb, 1);
  if (transform) cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  if (cmyk) cmsCloseProfile(cmyk);
  return qRgb(rgb[0], rgb[1], rgb[2]);
}

// The plain formula CMYK readers fall back on.
QRgb Naive(Ink ink) {
  // For the ink 50, 180, 230, 25 this gives 205 * 230 / 255 = 184, 75 * 230 / 255 = 67 and 25 *
  // 230 / 255 = 22.
  auto channel = [&](uchar v) { return (255 - v) * (255 - ink.k) / 255; };
  return qRgb(channel(ink.c), channel(ink.m), channel(ink.y));
}

TEST(CmykJpeg, ConvertedByItsProfileOrTheStandardOne) {
  const QByteArray embedded = ProfileFile("ps_cmyk.icc");
  const QByteArray standard = CCmykToRgb::DefaultProfile();
  // Both profiles come from the system, so where either is missing there is nothing to compare
  // with.
  if (embedded.isEmpty() || standard.isEmpty()) GTEST_SKIP() << "no CMYK profiles on this system";
  const Ink ink{50, 180, 230, 25};
  // The two profiles must disagree, else the file's own could go unused unnoticed.
  ASSERT_GT(ColourDistance(ThroughProfile(ink, embedded), ThroughProfile(ink, standard)), 2);
  // One ink stored four ways. Inverted or plain storage must make no difference to the result;
  // only the profile used for the conversion may.
  const struct {
    const char* name;
    QByteArray profile;  // embedded in the file
    bool adobe;
    QByteArray convertedBy;
  } cases[] = {
      {"embeddedAdobeInverted", embedded, true, embedded},
      {"embeddedPlain", embedded, false, embedded},
      {"noProfileAdobeInverted", {}, true, standard},
      {"noProfilePlain", {}, false, standard},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRgb expected = ThroughProfile(ink, c.convertedBy);
    ASSERT_GT(ColourDistance(expected, Naive(ink)), 10);  // else the case would prove nothing
    // Starts as a failure, so that None below proves the decoder set it.
    IoFailure failure = IoFailure::WriteFailed;
    const QImage image = DecodeImageBytes(CmykJpeg(ink, c.profile, c.adobe), false, &failure);
    ASSERT_EQ(failure, IoFailure::None);
    ASSERT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_LE(ColourDistance(image.pixel(8, 8), expected), 2);
  }
}

}  // namespace
