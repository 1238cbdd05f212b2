#pragma once

class CKestrinDoc;
class IClipboardReader;
class QMimeData;

// Paste: read the clipboard with the image reader, ask whether the present image may go (the
// save-changes question), then make the new image an untitled, modified document.
namespace PasteCommand {

// Enabled exactly when the clipboard offers one of the formats the reader understands, judged
// by format names only (ImageReader::OffersImageFormat); the window keeps that answer per
// clipboard change (CClipboardWatcher).

// Why a paste replaced nothing.
enum class Outcome {
  Replaced,
  Nothing,   // the offer held no usable image, or the user cancelled
  NoAnswer,  // the clipboard's owner did not give what it offers in time
};

// The command on a given offer. True when the image was replaced; false when the offer held no
// usable image or the user cancelled. Nothing is shown either way except the save-changes
// question.
bool PasteFrom(const QMimeData* data, CKestrinDoc& doc);

// The command on the clipboard. Another program's offer is read off the window's thread where
// the platform lets us ask the owner directly (ClipboardReader): the window repaints and says it
// is reading meanwhile, and an owner that keeps it waiting past the bound gives NoAnswer. Our
// own Copy, and platforms where Qt alone can read, go through Qt's clipboard.
Outcome PasteFromClipboard(CKestrinDoc& doc);

// The same through a given reader of another program's clipboard.
Outcome PasteFromReader(IClipboardReader& reader, CKestrinDoc& doc);

}  // namespace PasteCommand
