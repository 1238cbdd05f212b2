#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <span>

#include "platform/ImageFormat.h"
#include "platform/ImageMetadata.h"
#include "platform/IoFailure.h"
#include "platform/JpegPatch.h"

class CPooledBytes;

// --- Decoding. The content decides the decoder, never the file name: JPEG through libjpeg-turbo,
// PNG, GIF, BMP, TIFF, WebP and ICO through Qt's image readers (first frame or page). Anything
// else is refused. The result is QImage::Format_ARGB32 with stride 4 x width, or a null image
// when the data cannot be decoded or is too large for a working image. Every path is bounded
// against damaged or hostile data: the size a header claims, and the length every PNG chunk
// claims, are checked against the bounds and the bytes there before anything is allocated, and
// data that runs out before the picture does is refused, never shown half blank.
// `failure`, when given, says why nothing was decoded (NotAnImage, TooLarge, OutOfMemory; for a
// file also why it could not be read), and None when an image was.

// With `quarter`, a large JPEG also gives the picture halved twice (ImageReduce.h, turned as the
// picture is), made while it decodes, for a first paint that need not read the whole picture;
// else a null image.
QImage DecodeImageBytes(const QByteArray& bytes, bool applyOrientation, IoFailure* failure = nullptr,
                        QImage* quarter = nullptr);
QImage DecodeImageFile(const QString& path, bool applyOrientation = true, IoFailure* failure = nullptr);
// Qt's image readers (every format but JPEG, BMP's plain forms and a CMYK JPEG with a profile)
// need the application object. A program that decodes on another thread before that object is
// made holds them first, and releases them once it is there: a decode that needs them waits.
void HoldQtImageReaders();
void ReleaseQtImageReaders();

// The pixel size that the first bytes of an image file claim: a JPEG's frame, PNG's IHDR, a
// GIF's logical screen, a BMP's header; nothing when they do not say (or claim no size at all).
std::optional<QSize> ClaimedImageSize(const QByteArray& head);

// Reading an image file whole, before decoding. The name reaches the system as NativeFromPath
// gives it back, so names that are not UTF-8 open too. Only regular files are read, so that
// opening never blocks (a pipe) and reading ends (a device). The first bytes are looked at
// before the rest is read: a file in no format we read, larger than any image we can hold,
// whose header claims a picture too large for a working image, a PNG whose chunks there run past
// its end or are no chunks, or a JPEG with no frame header in its first megabyte is refused
// unread.
struct FileBytes {
  // None once read; else NotFound, DanglingLink, PermissionDenied, IsFolder, NotRegularFile,
  // NotAnImage, TooLarge or OutOfMemory.
  IoFailure failure = IoFailure::NotFound;
  std::shared_ptr<CPooledBytes> storage;
  QByteArray bytes;  // a view of `storage`, valid while it lives (a JPEG's document keeps it)
  bool Ok() const { return failure == IoFailure::None; }
};
FileBytes ReadWholeFile(const QString& path);

// --- Encoding (Save As and Copy).

enum class SaveFormat { Png, Jpeg, Bmp };
// ".jpg"/".jpeg" give JPEG, ".bmp" BMP, anything else (also no extension) PNG; case ignored.
SaveFormat SaveFormatForPath(const QString& path);
// "png", "jpeg" or "bmp"; the encoder's MIME type is "image/" followed by it.
QString SaveFormatName(SaveFormat format);

// Writes the image in the format its file name asks for: PNG 32-bit with alpha when a pixel is
// transparent, else 24-bit; JPEG 24-bit (quality 90, 4:2:0); BMP 24-bit. Alpha is dropped
// without blending. Written through a temporary file that replaces `path` only once complete,
// so a failed write leaves an existing file untouched. `transparent` passes a known
// HasTransparentPixel result to spare a second pass.
// `failure`, when given, says why a write failed. The file carries `metadata` as far as its
// format can (ImageMetadata.h; BMP only the resolution) and nothing else of the source's.
// A JPEG with `jpeg`, the file the picture was opened from, is that file patched instead
// (JpegPatch.h): only the MCUs holding a pixel of `changed` (boxes in the image's coordinates)
// are encoded again, and its markers are kept in place of `metadata`; when it cannot be patched,
// the image is encoded in full as above.
bool WriteImageFile(const QImage& image, const QString& path, std::optional<bool> transparent = std::nullopt,
                    IoFailure* failure = nullptr, const ImageMetadata& metadata = ImageMetadata(),
                    const JpegPatch::Source* jpeg = nullptr, std::span<const QRect> changed = {});
// Encodes to an in-memory PNG the same way (Copy's file).
QByteArray EncodePng(const QImage& image, std::optional<bool> transparent = std::nullopt,
                     const ImageMetadata& metadata = ImageMetadata());

// True when at least one pixel has alpha below 255. Reads a Format_ARGB32 image in place, 32
// pixels per step; other formats without an alpha channel answer false at once.
bool HasTransparentPixel(const QImage& image);

// The index of the first encoder whose MIME type equals `mimeType` exactly (case included), or
// -1. The encoders are Qt's image writers plus our JPEG encoder.
int FindEncoderClsid(const QString& mimeType);
