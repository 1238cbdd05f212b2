#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <span>

// Saving a corrected JPEG without compressing it a second time: the original file's quantised
// DCT coefficients are written again as they are, except those of the MCUs that hold a changed
// pixel, which are encoded anew from the corrected picture with the original's quantisation
// tables, sampling factors and colour space. Markers (APPn, COM) are copied as the original has
// them, so the orientation tag still describes the pixels as stored; the baseline or progressive
// mode and arithmetic coding are kept, Huffman tables are optimised.
namespace JpegPatch {

// What a save needs of a JPEG the document was opened from.
struct Source {
  QByteArray original;      // the file's bytes as they were opened
  bool keepMarkers = true;  // false: no APPn or COM of the original (libjpeg writes JFIF itself)
};

// `source.original` patched with the pixels of `upright` (the decoded picture turned upright by
// the file's orientation tag, as the document holds it) in every MCU that holds a pixel of
// `changed` (boxes in `upright`'s coordinates). Empty when the file cannot be patched: not a
// JPEG libjpeg reads without a warning, a colour space other than grey, YCbCr or RGB, sampling
// libjpeg cannot transcode, a picture whose size does not match the file's, or markers to drop
// from a file whose orientation tag turns it (the pixels would lose what turns them upright).
// The caller then encodes the picture in full.
QByteArray Patch(const Source& source, const QImage& upright, std::span<const QRect> changed);

}  // namespace JpegPatch
