#include "exchange/PasteCommand.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <limits>
#include <memory>

#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "exchange/ClipboardReader.h"
#include "exchange/ImageReader.h"
#include "platform/BackgroundWork.h"
#include "texts/AppTexts.h"

namespace PasteCommand {

namespace {

Outcome PasteGathered(const ImageReader::GatheredOffer& offer, CKestrinDoc& doc) {
  if (offer.verdict == ImageReader::Gathered::NoAnswer) return Outcome::NoAnswer;
  if (offer.verdict != ImageReader::Gathered::Usable) return Outcome::Nothing;
  const std::unique_ptr<QMimeData> data = ImageReader::GatheredData(offer);
  return PasteFrom(data.get(), doc) ? Outcome::Replaced : Outcome::Nothing;
}

}  // namespace

// Another program's offer, asked of its owner on a worker while the window waits in its own
// loop (CBackgroundWork): painting goes on, the user's input waits.
Outcome PasteFromReader(IClipboardReader& reader, CKestrinDoc& doc) {
  // However small the offer, the owner may take its time: the work never runs inline.
  constexpr qint64 kAlwaysInBackground = std::numeric_limits<qint64>::max();
  const ImageReader::GatheredOffer offer = doc.Work().Run(
      AppTexts::kBusyLoading, kAlwaysInBackground,
      [&reader](CWorkProgress& progress) {
        const std::atomic<bool>& cancel = progress.CancelledFlag();
        const std::optional<QStringList> formats = reader.Formats(cancel);
        if (!formats) return ImageReader::GatheredOffer{ImageReader::Gathered::NoAnswer, {}};
        return ImageReader::GatherOffer(*formats, [&reader, &cancel](const QString& format) {
          return reader.Read(format, cancel);
        });
      },
      CBackgroundWork::OnClose::Stop);
  return PasteGathered(offer, doc);
}

bool PasteFrom(const QMimeData* data, CKestrinDoc& doc) {
  if (!data) return false;
  auto image = std::make_shared<CBitmapHolder>();
  // A large image is decoded off the window's thread.
  if (!ImageReader::ReadImage(*data, image, &doc.Work()) || image->IsEmpty()) return false;
  // Asked only after a successful read, so an unusable offer never raises the question.
  if (!doc.SaveModified()) return false;
  return doc.ReplaceImage(std::move(image));
}

Outcome PasteFromClipboard(CKestrinDoc& doc) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return Outcome::Nothing;
  if (!clipboard->ownsClipboard()) {
    if (const std::unique_ptr<IClipboardReader> reader = ClipboardReader::Make())
      return PasteFromReader(*reader, doc);
    // On Wayland Qt reads each format on this thread and gives up after a second of silence,
    // with empty bytes: for a format the owner lists, that is an owner that did not answer.
    // Gathering first asks it once, in the reader's order, and stops at the first silence.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
      const ImageReader::GatheredOffer offer = doc.Work().RunHere(AppTexts::kBusyLoading, [clipboard] {
        // Taken after the window painted its busy state: the clipboard may have changed meanwhile.
        const QMimeData* data = clipboard->mimeData();
        if (!data) return ImageReader::GatheredOffer{};
        return ImageReader::GatherOffer(data->formats(), [data](const QString& format) -> std::optional<QByteArray> {
          QByteArray bytes = data->data(format);
          if (bytes.isEmpty()) return std::nullopt;
          return bytes;
        });
      });
      return PasteGathered(offer, doc);
    }
  }
  return PasteFrom(clipboard->mimeData(), doc) ? Outcome::Replaced : Outcome::Nothing;
}

}  // namespace PasteCommand
