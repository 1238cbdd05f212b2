/*
 * Turns a clipboard offer into the document's image, decoding it completely before the present
 * image is put at stake.
 */
#include "exchange/PasteCommand.h"

#include <QClipboard>
#include <QGuiApplication>
#include <memory>

#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "exchange/ImageReader.h"

namespace PasteCommand {

bool PasteFrom(const QMimeData* data, CKestrinDoc& doc) {
  if (!data) return false;
  auto image = std::make_shared<CBitmapHolder>();
  // A large image is decoded off the window's thread.
  if (!ImageReader::ReadImage(*data, image, &doc.Work()) || image->IsEmpty()) return false;
  // Asked only after a successful read, so an unusable offer never raises the question.
  if (!doc.SaveModified()) return false;
  return doc.ReplaceImage(std::move(image));
}

bool PasteFromClipboard(CKestrinDoc& doc) { return PasteFrom(QGuiApplication::clipboard()->mimeData(), doc); }

}  // namespace PasteCommand
