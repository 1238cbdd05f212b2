/*
 * Builds one Little CMS transform from CMYK to sRGB and runs pixel rows through it. The
 * constructor tries the embedded profile, then the system's, and leaves m_transform null when
 * neither opens, which turns ConvertRow into a no-op. Rows share one scratch buffer, so an object
 * serves one thread at a time.
 */
#include "platform/CmykToRgb.h"

#include <lcms2.h>

#include <QFile>
#include <QStandardPaths>
#include <cstring>

namespace {

// Where Debian's libgs-common puts Ghostscript's default CMYK profile, below a data folder.
constexpr const char* kDefaultCmykProfile = "color/icc/ghostscript/default_cmyk.icc";

// Format_ARGB32 is 0xAARRGGBB in native order.
constexpr cmsUInt32Number kOutputFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TYPE_BGRA_8 : TYPE_ARGB_8;
constexpr int kAlphaByte = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0;

cmsHPROFILE OpenCmykProfile(const QByteArray& bytes) {
  if (bytes.isEmpty()) return nullptr;
  cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
  // An embedded profile may describe RGB or grey, which does not fit the four-channel input; null
  // makes the constructor fall back.
  if (profile && cmsGetColorSpace(profile) != cmsSigCmykData) {
    cmsCloseProfile(profile);
    return nullptr;
  }
  return profile;
}

}  // namespace

CCmykToRgb::CCmykToRgb(const QByteArray& embeddedProfile, bool inverted) {
  cmsHPROFILE cmyk = OpenCmykProfile(embeddedProfile);
  if (!cmyk) cmyk = OpenCmykProfile(DefaultProfile());
  if (!cmyk) return;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  if (srgb) {
    m_transform = cmsCreateTransform(cmyk, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb, kOutputFormat,
                                     INTENT_PERCEPTUAL, 0);
    // The finished transform no longer needs its profiles, so both are closed here.
    cmsCloseProfile(srgb);
  }
  cmsCloseProfile(cmyk);
}

CCmykToRgb::~CCmykToRgb() {
  if (m_transform) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_transform));
}

void CCmykToRgb::ConvertRow(uchar* row, int width) {
  if (!m_transform || width <= 0) return;
  // From a copy: Little CMS does not promise to work in place.
  if (width > m_rowPixels) {
    // The buffer only grows: a row of 100 pixels takes 400 bytes, and narrower rows reuse it.
    m_row = std::make_unique<uchar[]>(size_t(width) * 4);
    m_rowPixels = width;
  }
  std::memcpy(m_row.get(), row, size_t(width) * 4);
  cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), m_row.get(), row, cmsUInt32Number(width));
  // The transform leaves the output's fourth byte alone.
  for (int x = 0; x < width; ++x) row[4 * x + kAlphaByte] = 0xFF;
}

QByteArray CCmykToRgb::DefaultProfile() {
  // Read once per process; a missing file gives an empty array, and that result is kept too.
  static const QByteArray profile = [] {
    QFile file(
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QLatin1String(kDefaultCmykProfile)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return profile;
}
