#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

// Small image files made in memory for the image I/O and document tests.
namespace TestImages {

// 32 x 16 with four flat quadrants: red top-left, green top-right, blue bottom-left, white
// bottom-right; large enough for JPEG to keep the colours.
QImage Quadrants();
QByteArray Encode(const QImage& image, const char* format);
// A JPEG of `image` with an EXIF APP1 segment whose IFD0 holds tag 274 of `type` and `value`.
QByteArray JpegWithOrientation(const QImage& image, int value, int type = 3);
// A TIFF of `image` whose IFD0 holds tag 274 of `type` and `value`.
QByteArray TiffWithOrientation(const QImage& image, int value, int type = 3);
// A GIF of `frames` frames, each width x height in one colour of `palette` (up to 4 colours):
// frame i uses palette entry colourIndex[i].
QByteArray AnimatedGif(int width, int height, const QList<QRgb>& palette, const QList<int>& colourIndex);
// A valid PNG signature and IHDR claiming width x height, followed by nothing useful.
QByteArray PngHeaderOnly(quint32 width, quint32 height);
bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);
// Largest difference of the four channels.
int ColourDistance(QRgb a, QRgb b);

}  // namespace TestImages
