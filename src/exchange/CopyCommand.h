#pragma once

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

// The data Copy places: writes the PNG file first; a form that cannot be prepared is left out.
// The PNG carries the colour profile of `metadata`.
std::unique_ptr<QMimeData> BuildCopyData(const CBitmapHolder& image,
                                         const ImageMetadata& metadata = ImageMetadata());

// The command. False when there was nothing to copy.
bool CopyToClipboard(const CKestrinDoc& doc);

}  // namespace CopyCommand
