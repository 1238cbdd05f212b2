#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <ostream>

#include "platform/IoFailure.h"

// Failures print as their phrase in test messages.
inline void PrintTo(IoFailure failure, std::ostream* os) { *os << IoFailureText(failure); }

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
// One PNG chunk: length, `type`, `data` and its CRC.
QByteArray PngChunk(const QByteArray& type, const QByteArray& data);
// 52 bytes: the signature and IHDR of an 8 x 8 PNG, then a chunk of `type` claiming `length`
// bytes, 11 of which are there.
QByteArray PngClaimingChunk(const char* type, quint32 length);

// Smooth shading with grain, like a photograph: its JPEG has a long scan.
QImage Photo(int width, int height);
// A JPEG of `image` at quality 95, baseline or progressive.
QByteArray Jpeg(const QImage& image, bool progressive = false);
// `image` through libjpeg's own compressor (quality 90, 4:2:0), its coefficients entropy-coded
// by Huffman or arithmetic coding, sequential or progressive, with a restart marker every
// `restartRows` rows of blocks (none at 0). The same image and settings give the same pixels
// under either coding. Empty when libjpeg fails.
QByteArray LibJpeg(const QImage& image, bool arithmetic, bool progressive = false, int restartRows = 0);
// Where the first marker FF `code` of a JPEG header starts, -1 when there is none.
qsizetype FindMarker(const QByteArray& jpeg, uchar code);
// `jpeg` with its frame header (SOF0, SOF2, SOF9 or SOF10) claiming width x height.
QByteArray WithFrameSize(const QByteArray& jpeg, quint16 width, quint16 height);

// BMP pieces: a BITMAPINFOHEADER (or a larger header, the rest zero) and the 12-byte OS/2
// header; a file of header, colour table (or masks) and bits, whose file header says the bits
// start right after the table.
QByteArray BmpInfoHeader(qint32 width, qint32 height, quint16 bitCount, quint32 compression = 0,
                         quint32 headerSize = 40);
QByteArray BmpCoreHeader(qint16 width, qint16 height, quint16 bitCount);
QByteArray BmpFile(const QByteArray& header, const QByteArray& table, const QByteArray& bits);
bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);
// Largest difference of the four channels.
int ColourDistance(QRgb a, QRgb b);

}  // namespace TestImages
