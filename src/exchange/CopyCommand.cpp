#include "exchange/CopyCommand.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "exchange/ClipboardTempFile.h"
#include "exchange/ExchangeFormats.h"
#include "exchange/UriList.h"
#include "platform/CopyTargets.h"
#include "platform/IPrompt.h"
#include "platform/ImageIO.h"
#include "texts/AppTexts.h"

namespace CopyCommand {
namespace {

// Other programs get the image and the file list, never the file's address as text: pasting
// into a text field must not insert a file:// address. On X11 Qt lists text beside every file
// list and answers a request for it with the list turned into text, which it fetches as a list
// of URLs (the list itself goes out as bytes): both are refused here, so that text comes empty.
// A request for image/png is answered with the bytes Copy encoded once, off the window's
// thread; without them Qt would encode the bitmap again, on the window's thread, for every
// program that pastes.
class CCopyData : public QMimeData {
public:
  explicit CCopyData(QByteArray png) : m_png(std::move(png)) {}

  bool hasFormat(const QString& mimeType) const override {
    return !IsText(mimeType) && QMimeData::hasFormat(mimeType);
  }

protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (IsText(mimeType)) return {};
    if (mimeType == ExchangeFormats::kPng && !m_png.isEmpty() && hasImage()) return m_png;
    if (mimeType == ExchangeFormats::kUriList && type.id() == QMetaType::QVariantList &&
        QGuiApplication::platformName() == QLatin1String("xcb"))
      return {};
    return QMimeData::retrieveData(mimeType, type);
  }

private:
  static bool IsText(const QString& mimeType) { return mimeType.startsWith(QLatin1String("text/plain")); }

  const QByteArray m_png;
};

}  // namespace

bool CanCopy(const CKestrinDoc& doc) { return doc.HasImage(); }

CopyForms PrepareCopyForms(const CBitmapHolder& image, const ImageMetadata& metadata) {
  CopyForms forms;
  if (image.IsEmpty()) return forms;

  // The bitmap shows the stored colour of every pixel: alpha is set opaque, never blended.
  forms.bitmap = image.Bitmap().convertToFormat(QImage::Format_RGB32);

  // The PNG keeps alpha when a pixel is transparent, and the colour profile: the pasted picture
  // shows the same colours. What the photograph says about itself stays with Save As.
  const ImageMetadata colour = metadata.ColourOnly();
  const bool transparent = HasTransparentPixel(image.Bitmap());
  const QByteArray png = EncodePng(image.Bitmap(), transparent, colour);
  forms.fileWritten = !png.isEmpty() && ClipboardTempFile::Write(png);
  // The bitmap's own PNG is the file's when no pixel is transparent (the same colours); else
  // the opaque bitmap is encoded once more, here rather than per request.
  if (!forms.bitmap.isNull()) forms.bitmapPng = transparent ? EncodePng(forms.bitmap, false, colour) : png;
  return forms;
}

std::unique_ptr<QMimeData> MakeCopyData(CopyForms forms) {
  std::unique_ptr<QMimeData> data = std::make_unique<CCopyData>(std::move(forms.bitmapPng));
  if (!forms.bitmap.isNull()) data->setImageData(forms.bitmap);
  if (forms.fileWritten) {
    const QString path = ClipboardTempFile::GetClipboardTempFilePath();
    data->setUrls({QUrl::fromLocalFile(path)});
    data->setData(ExchangeFormats::kGnomeCopiedFiles, UriList::GnomeCopiedFiles(path));
  }
  return data;
}

std::unique_ptr<QMimeData> BuildCopyData(const CBitmapHolder& image, const ImageMetadata& metadata) {
  return MakeCopyData(PrepareCopyForms(image, metadata));
}

bool CopyToClipboard(CKestrinDoc& doc) {
  const std::shared_ptr<const CBitmapHolder> image = doc.SharedImage();
  if (!doc.HasImage() || !image) return false;
  CWaitCursor wait;
  // The pixels are only read off the window's thread; nothing changes them while the document
  // is busy.
  const ImageMetadata metadata = doc.Metadata();
  CopyForms forms =
      doc.Work().Run(AppTexts::kBusyCopying, qint64(image->Stride()) * image->Height(),
                     [&image, &metadata](CWorkProgress&) { return PrepareCopyForms(*image, metadata); });
  // The clipboard takes ownership. Placing the data replaces what was there, so a Copy that
  // prepared nothing leaves the clipboard empty.
  QMimeData* data = MakeCopyData(std::move(forms)).release();
  QGuiApplication::clipboard()->setMimeData(data);
  RestrictCopyTargets(data);
  return true;
}

}  // namespace CopyCommand
