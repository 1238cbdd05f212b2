#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

// CMYK pixels to sRGB through an ICC profile (Little CMS, perceptual intent): the profile the
// file carries when it is a CMYK one, else the standard CMYK profile the system offers
// (Ghostscript's, in the libgs-common package). Without either, IsValid() is false and the
// caller keeps its own conversion.
class CCmykToRgb {
public:
  // `inverted`: 0 means full ink, as Adobe's writers store CMYK in JPEG files.
  CCmykToRgb(const QByteArray& embeddedProfile, bool inverted);
  ~CCmykToRgb();
  CCmykToRgb(const CCmykToRgb&) = delete;
  CCmykToRgb& operator=(const CCmykToRgb&) = delete;

  bool IsValid() const { return m_transform != nullptr; }
  // Converts `width` pixels of 4 bytes (C, M, Y, K) in place into opaque QImage::Format_ARGB32
  // pixels.
  void ConvertRow(uchar* row, int width);

  // The system's standard CMYK profile, empty when there is none.
  static QByteArray DefaultProfile();

private:
  void* m_transform = nullptr;
  std::unique_ptr<uchar[]> m_row;
  int m_rowPixels = 0;
};
