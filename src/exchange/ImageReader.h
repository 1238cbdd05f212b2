#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <memory>

class CBackgroundWork;
class CBitmapHolder;
class QMimeData;

// Turns what another program offers (the clipboard, a drag) into a working image. Four kinds of
// offer are understood, tried in this order, the first usable one winning:
//
//  1. a virtual file: a file without a path on disk, described by a "FileGroupDescriptorW"
//     block and delivered as "FileContents" (Windows sources such as mail clients and browsers;
//     Qt names these formats application/x-qt-windows-mime;value="…"). Orientation applied.
//  2. a file list naming exactly one local file with an image extension: text/uri-list (Qt's
//     form of the Windows drop-file list; file managers everywhere), or GNOME's
//     x-special/gnome-copied-files. Only the extension is checked before decoding. Orientation
//     applied.
//  3. a bitmap: other programs' encoded images (image/png first, then the other types our
//     decoder reads, in the source's order), each decoded by our own bounded decoder, the next
//     tried when one is unusable; or a QImage this process put into the data. Used as it is, no
//     orientation step.
//  4. a DIB: image/bmp bytes that Qt could not use as a bitmap, either a whole BMP file or a
//     header-only DIB. No orientation step.
//
// A step that fails for any reason (not offered, damaged, lying about its sizes, undecodable)
// hands over to the next, so a source that offers a broken file and a bitmap still yields the
// bitmap. Nothing is shown to the user.
//
// `out` is a fresh, empty holder, or null for test mode: then only the cheap preconditions of
// each step are checked (formats, counts, names), nothing is decoded and "FileContents" is not
// fetched. The drop target runs test mode when a drag enters.
namespace ImageReader {

// Encoded files larger than this are refused before decoding (their size must fit 32 bits).
inline constexpr qint64 kMaxEncodedBytes = 0xFFFFFFFFLL;

// With `work`, decoding a large image runs off the window's thread through it (the offer
// itself is read on the calling thread, as the clipboard requires).
bool ReadImage(const QMimeData& data, const std::shared_ptr<CBitmapHolder>& out,
               CBackgroundWork* work = nullptr);

// The last step alone (a DIB), for checking it on its own.
bool ReadDib(const QMimeData& data, const std::shared_ptr<CBitmapHolder>& out);

// Decodes a whole encoded image file held in memory, orientation applied.
bool ReadEncodedMemory(const QByteArray& bytes, const std::shared_ptr<CBitmapHolder>& out);

// True as soon as one of the four kinds of offer is present, by format name only: no item
// count, name or content is looked at. Paste is enabled by this, so it stays looser than test
// mode (a list of two files enables Paste; pasting it then does nothing). Only names the reader
// can use count: a browser's link (text/x-moz-url) or an image type our decoder refuses does not.
bool OffersImageFormat(const QStringList& formats);
bool OffersImageFormat(const QMimeData* data);

}  // namespace ImageReader
