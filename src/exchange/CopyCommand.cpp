#include "exchange/CopyCommand.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "exchange/ClipboardTempFile.h"
#include "exchange/ExchangeFormats.h"
#include "exchange/UriList.h"
#include "platform/IPrompt.h"
#include "platform/ImageIO.h"

namespace CopyCommand {

bool CanCopy(const CKestrinDoc& doc) { return doc.HasImage(); }

std::unique_ptr<QMimeData> BuildCopyData(const CBitmapHolder& image) {
  auto data = std::make_unique<QMimeData>();
  if (image.IsEmpty()) return data;

  // The bitmap shows the stored colour of every pixel: alpha is set opaque, never blended.
  const QImage bitmap = image.Bitmap().convertToFormat(QImage::Format_RGB32);
  if (!bitmap.isNull()) data->setImageData(bitmap);

  // The PNG keeps alpha when a pixel is transparent.
  const QByteArray png = EncodePng(image.Bitmap());
  if (!png.isEmpty() && ClipboardTempFile::Write(png)) {
    const QString path = ClipboardTempFile::GetClipboardTempFilePath();
    data->setUrls({QUrl::fromLocalFile(path)});
    data->setData(ExchangeFormats::kGnomeCopiedFiles, UriList::GnomeCopiedFiles(path));
  }
  return data;
}

bool CopyToClipboard(const CKestrinDoc& doc) {
  const CBitmapHolder* image = doc.Image();
  if (!doc.HasImage() || !image) return false;
  CWaitCursor wait;
  std::unique_ptr<QMimeData> data = BuildCopyData(*image);
  // The clipboard takes ownership. Placing the data replaces what was there, so a Copy that
  // prepared nothing leaves the clipboard empty.
  QGuiApplication::clipboard()->setMimeData(data.release());
  return true;
}

}  // namespace CopyCommand
