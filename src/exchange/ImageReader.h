#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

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

// Another program's drag, read ahead of the drop from its source, which may answer slowly or
// never: the drop then reads these blocks alone and asks the source nothing.
enum class Gathered {
  Usable,    // a read of the blocks may yield an image (what test mode would say, with data)
  Unusable,  // nothing the reader can use was offered or given
  NoAnswer,  // the source did not answer; it was asked nothing more
};
struct GatheredOffer {
  Gathered verdict = Gathered::Unusable;
  // The non-empty blocks fetched, in the order fetched.
  QList<std::pair<QString, QByteArray>> blocks;
};
// Fetches a format's bytes: empty when the source has none, nothing when it did not answer.
using FetchBlock = std::function<std::optional<QByteArray>(const QString& format)>;

// Fetches, of the formats listed, what a read takes, in the reader's order, and stops at the
// first kind that is usable: a virtual file's descriptor and contents, a file list naming one
// image file, or the bytes of one image type (PNG first) whose content our decoder knows, or a
// DIB. Usable only with data in hand, so a source that lists an image and then gives nothing
// is refused. Runs on any thread.
GatheredOffer GatherOffer(const QStringList& formats, const FetchBlock& fetch);

// The blocks as data for ReadImage.
std::unique_ptr<QMimeData> GatheredData(const GatheredOffer& offer);

}  // namespace ImageReader
