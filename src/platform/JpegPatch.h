#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <memory>
#include <span>

// Saving a corrected JPEG without compressing it a second time: the original file's quantised
// DCT coefficients are written again as they are, except those of the MCUs that hold a changed
// pixel, which are encoded anew from the corrected picture with the original's quantisation
// tables, sampling factors and colour space. Markers (APPn, COM) are copied as the original has
// them, so the orientation tag still describes the pixels as stored.
//
// A baseline Huffman file (one scan) is spliced: its headers and the entropy-coded bits of every
// unchanged MCU are copied, only the changed MCUs (and the one after each run of them, whose DC
// is coded against theirs) are coded again with the file's own Huffman tables, and restart
// intervals without a change are copied byte for byte. Anything else (progressive, arithmetic,
// tables that lack a code the new blocks need, dropped markers) goes through libjpeg's
// transcoder, which keeps the mode and arithmetic coding and writes standard Huffman tables.
namespace JpegPatch {

// What a save needs of a JPEG the document was opened from.
struct Source {
  QByteArray original;      // the file's bytes as they were opened
  bool keepMarkers = true;  // false: no APPn or COM of the original (libjpeg writes JFIF itself)
  // Owns the bytes `original` views, when it is a view of a file read (ReadWholeFile): the
  // document keeps the read's memory rather than a copy of it.
  std::shared_ptr<const void> storage;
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
