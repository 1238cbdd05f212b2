#pragma once

#include <QByteArray>
#include <QSize>

// What a saved photograph keeps of the file it was opened from: EXIF, XMP, IPTC, the ICC profile
// and the resolution. Each part is held as bytes, so that the value copies cheaply and no caller
// sees the metadata library. A part that is damaged is left out; the rest is still kept.
struct ImageMetadata {
  QByteArray exif;                           // a TIFF structure, as in a JPEG's Exif segment after "Exif\0\0"
  QByteArray xmp;                            // the XMP packet
  QByteArray iptc;                           // IPTC datasets
  QByteArray icc;                            // the ICC profile
  int dotsPerMeterX = 0, dotsPerMeterY = 0;  // 0 when the file does not say
  // The pixels were turned upright by the orientation tag when opened (JPEG and TIFF): the saved
  // file says orientation 1. Otherwise the tag is kept as it was, for the pixels as stored.
  bool orientationApplied = true;

  bool HasResolution() const { return dotsPerMeterX > 0 && dotsPerMeterY > 0; }
  bool IsEmpty() const {
    return exif.isEmpty() && xmp.isEmpty() && iptc.isEmpty() && icc.isEmpty() && !HasResolution();
  }
  // The colour profile alone (Copy's file keeps the colours and nothing about the photograph).
  ImageMetadata ColourOnly() const {
    ImageMetadata colour;
    colour.icc = icc;
    return colour;
  }
};

// The metadata of an encoded JPEG, PNG, TIFF or WebP file; nothing for other content. Reads the
// headers only, never the pixels, and never throws: damaged metadata gives what could be read.
ImageMetadata ReadImageMetadata(const QByteArray& bytes);

// `jpeg` or `png` (encoded by us, of a `size` picture stored upright) with `metadata` put in:
// JPEG as APP1 Exif, APP1 XMP, APP13 IPTC and APP2 ICC segments and the JFIF density; PNG as
// eXIf, iTXt XMP, zTXt IPTC and iCCP chunks after IHDR (its pHYs chunk is the encoder's, from
// the image's resolution). On the way the orientation becomes 1 (when it was applied), the pixel dimensions
// become `size` and the EXIF thumbnail is dropped, so that no reader shows the picture as it was before it
// was turned or corrected. A part that cannot be written is left out; the picture always is.
QByteArray WithJpegMetadata(QByteArray jpeg, const ImageMetadata& metadata, QSize size);
QByteArray WithPngMetadata(QByteArray png, const ImageMetadata& metadata, QSize size);
