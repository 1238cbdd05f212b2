#pragma once

class CKestrinDoc;
class QMimeData;

// Paste: read the clipboard with the image reader, ask whether the present image may go (the
// save-changes question), then make the new image an untitled, modified document.
namespace PasteCommand {

// Enabled exactly when the clipboard offers one of the formats the reader understands, judged
// by format names only (ImageReader::OffersImageFormat); the window keeps that answer per
// clipboard change (CClipboardWatcher).

// The command on a given offer, and on the clipboard. True when the image was replaced; false
// when the offer held no usable image or the user cancelled. Nothing is shown either way
// except the save-changes question.
bool PasteFrom(const QMimeData* data, CKestrinDoc& doc);
bool PasteFromClipboard(CKestrinDoc& doc);

}  // namespace PasteCommand
