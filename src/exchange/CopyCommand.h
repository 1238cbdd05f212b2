#pragma once

#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <memory>

#include "platform/ImageMetadata.h"

class CBitmapHolder;
class CKestrinDoc;

// Copy puts the current image on the clipboard twice: as a bitmap (Qt offers it to other
// programs as image/png, image/bmp, … on X11 and Wayland, and as a device bitmap and DIB on
// Windows), carrying each pixel's stored colour whatever its alpha; and as a file list naming
// a PNG file written for the purpose, which keeps transparency (text/uri-list, Qt's form of
// the Windows drop-file list, plus GNOME's copied-files list so that file managers paste the
// file). The document is not changed.
namespace CopyCommand {

// Enabled exactly when the document has an image.
bool CanCopy(const CKestrinDoc& doc);

// What Copy prepares before it touches the clipboard: the bitmap, the PNG file (written), and
// the PNG bytes that other programs get when they ask for image/png. Safe to make on any thread.
struct CopyForms {
  QImage bitmap;        // the stored colour of every pixel, opaque; null when it could not be made
  QByteArray bitmapPng;  // the bitmap as PNG: the file's bytes when the image is opaque
  bool fileWritten = false;
};
// Encodes and writes the PNG file; a form that cannot be prepared is left out. The PNG carries
// the colour profile of `metadata`.
CopyForms PrepareCopyForms(const CBitmapHolder& image, const ImageMetadata& metadata = ImageMetadata());
// The data placed on the clipboard, made from the prepared forms (on the window's thread).
// Asked for image/png, it answers with the prepared bytes instead of encoding the bitmap again.
std::unique_ptr<QMimeData> MakeCopyData(CopyForms forms);

// The data Copy places: both steps at once.
std::unique_ptr<QMimeData> BuildCopyData(const CBitmapHolder& image,
                                         const ImageMetadata& metadata = ImageMetadata());

// The command. The preparation runs off the window's thread for a large image. False when there
// was nothing to copy.
bool CopyToClipboard(CKestrinDoc& doc);

}  // namespace CopyCommand
