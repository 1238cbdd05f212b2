#pragma once

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

// The EXIF/TIFF orientation tag (274). We read it ourselves rather than let a decoder apply it,
// so that every format follows the same rules: the tag counts only when stored as 16-bit
// unsigned integers (type 3); its first value, read as signed, must be 1 to 8; anything else
// leaves the image as stored.

// The orientation value of an encoded file: the first EXIF APP1 segment of a JPEG, IFD0 of a
// TIFF. 0 when there is no usable tag (absent, wrong type, damaged structure) or the content
// is neither. Bounded: never reads outside `bytes`.
int ReadOrientationTag(const QByteArray& bytes);
// The same for a bare TIFF structure (a TIFF file, or the payload of an EXIF segment after its
// "Exif\0\0" header).
int ReadTiffOrientation(const uchar* tiff, qsizetype size);

// Turns and mirrors `image` so that a picture stored with orientation `value` stands upright:
// 2 mirror left-right, 3 turn 180°, 4 mirror top-bottom, 5 transpose, 6 turn 90° clockwise,
// 7 transverse, 8 turn 270° clockwise. Other values return the image unchanged. 32-bit images
// are turned without converting; flips work in place when the image is not shared.
QImage ApplyOrientation(QImage image, int value);

// The size a picture stored at `stored` has once turned by `value`.
QSize OrientedSize(QSize stored, int value);
// Copies rows [y0, y1) of a w x h 32-bit picture (`rows` holds row y0, rows `stride` bytes
// apart) to their places in `dst`, the picture turned by `value` (2 to 8, dst of OrientedSize):
// a decoder turns its rows as they come, while they are in the cache, into the upright picture.
void TurnRowsInto(const uchar* rows, qsizetype stride, int w, int h, int y0, int y1, QImage& dst, int value);
