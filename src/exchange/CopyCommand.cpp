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
namespace {

// Other programs get the image and the file list, never the file's address as text: pasting
// into a text field must not insert a file:// address. On X11 Qt lists text beside every file
// list and answers a request for it with the list turned into text, which it fetches as a list
// of URLs (the list itself goes out as bytes): both are refused here, so that text comes empty.
class CCopyData : public QMimeData {
public:
  bool hasFormat(const QString& mimeType) const override {
    return !IsText(mimeType) && QMimeData::hasFormat(mimeType);
  }

protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (IsText(mimeType)) return {};
    if (mimeType == ExchangeFormats::kUriList && type.id() == QMetaType::QVariantList &&
        QGuiApplication::platformName() == QLatin1String("xcb"))
      return {};
    return QMimeData::retrieveData(mimeType, type);
  }

private:
  static bool IsText(const QString& mimeType) { return mimeType.startsWith(QLatin1String("text/plain")); }
};

}  // namespace

bool CanCopy(const CKestrinDoc& doc) { return doc.HasImage(); }

std::unique_ptr<QMimeData> BuildCopyData(const CBitmapHolder& image, const ImageMetadata& metadata) {
  std::unique_ptr<QMimeData> data = std::make_unique<CCopyData>();
  if (image.IsEmpty()) return data;

  // The bitmap shows the stored colour of every pixel: alpha is set opaque, never blended.
  const QImage bitmap = image.Bitmap().convertToFormat(QImage::Format_RGB32);
  if (!bitmap.isNull()) data->setImageData(bitmap);

  // The PNG keeps alpha when a pixel is transparent, and the colour profile: the pasted picture
  // shows the same colours. What the photograph says about itself stays with Save As.
  const QByteArray png = EncodePng(image.Bitmap(), std::nullopt, metadata.ColourOnly());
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
  std::unique_ptr<QMimeData> data = BuildCopyData(*image, doc.Metadata());
  // The clipboard takes ownership. Placing the data replaces what was there, so a Copy that
  // prepared nothing leaves the clipboard empty.
  QGuiApplication::clipboard()->setMimeData(data.release());
  return true;
}

}  // namespace CopyCommand
