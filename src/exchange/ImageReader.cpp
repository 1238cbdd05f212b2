#include "exchange/ImageReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <optional>

#include "document/CBitmapHolder.h"
#include "exchange/DibBlock.h"
#include "exchange/ExchangeFormats.h"
#include "exchange/FileGroupDescriptor.h"
#include "exchange/UriList.h"
#include "platform/ImageExtensions.h"
#include "platform/ImageIO.h"

namespace ImageReader {
namespace {

// Fills the holder from a decoded image; false when nothing was decoded.
bool Build(const std::shared_ptr<CBitmapHolder>& out, QImage image) {
  if (image.isNull()) return false;
  if (image.format() == QImage::Format_ARGB32) return out->Adopt(std::move(image));
  return out->CopyFrom(image);
}

template <typename Names>
bool HasAny(const QMimeData& data, const Names& names) {
  for (const auto& name : names) {
    if (data.hasFormat(name)) return true;
  }
  return false;
}

// The first non-empty block among `names`. Formats are fetched, not just listed, because on
// Windows a format Qt does not list (an indexed "FileContents") can still be asked for.
template <typename Names>
QByteArray FirstData(const QMimeData& data, const Names& names) {
  for (const auto& name : names) {
    QByteArray bytes = data.data(name);
    if (!bytes.isEmpty()) return bytes;
  }
  return {};
}

// The one local file a file list names, from text/uri-list or else from GNOME's copied-files
// list ("copy" or "cut", then the URIs).
std::optional<QString> SingleListedFile(const QMimeData& data) {
  if (data.hasFormat(ExchangeFormats::kUriList)) {
    return UriList::SingleLocalFile(data.data(ExchangeFormats::kUriList));
  }
  if (data.hasFormat(ExchangeFormats::kGnomeCopiedFiles)) {
    const QByteArray block = data.data(ExchangeFormats::kGnomeCopiedFiles);
    const qsizetype firstBreak = block.indexOf('\n');
    if (firstBreak < 0) return std::nullopt;
    return UriList::SingleLocalFile(QByteArrayView(block).sliced(firstBreak + 1));
  }
  return std::nullopt;
}

}  // namespace

bool ReadEncodedMemory(const QByteArray& bytes, const std::shared_ptr<CBitmapHolder>& out) {
  if (bytes.isEmpty() || bytes.size() > kMaxEncodedBytes) return false;
  return Build(out, DecodeImageBytes(bytes, true));
}

bool ReadVirtualFile(const QMimeData& data, const std::shared_ptr<CBitmapHolder>& out) {
  const std::optional<QString> name =
      FileGroupDescriptor::SingleFileName(FirstData(data, ExchangeFormats::kFileGroupDescriptorW));
  if (!name || !HasImageExtension(*name)) return false;
  if (!out) return true;
  return ReadEncodedMemory(FirstData(data, ExchangeFormats::kFileContents), out);
}

bool ReadFileList(const QMimeData& data, const std::shared_ptr<CBitmapHolder>& out) {
  const std::optional<QString> path = SingleListedFile(data);
  // The extension is the only test before decoding; the content then decides the decoder.
  if (!path || !HasImageExtension(*path)) return false;
  if (!out) return true;
  return Build(out, DecodeImageFile(*path, true));
}

bool ReadBitmap(const QMimeData& data, const std::shared_ptr<CBitmapHolder>& out) {
  if (!data.hasImage()) return false;
  if (!out) return true;
  return Build(out, qvariant_cast<QImage>(data.imageData()));
}

bool ReadDib(const QMimeData& data, const std::shared_ptr<CBitmapHolder>& out) {
  if (!HasAny(data, ExchangeFormats::kDib)) return false;
  if (!out) return true;
  const QByteArray bytes = FirstData(data, ExchangeFormats::kDib);
  if (bytes.size() > kMaxEncodedBytes) return false;
  if (DibBlock::IsBmpFile(bytes)) return Build(out, DecodeImageBytes(bytes, false));
  const std::optional<QByteArray> file = DibBlock::ToBmpFile(bytes);
  return file && Build(out, DecodeImageBytes(*file, false));
}

bool ReadImage(const QMimeData& data, const std::shared_ptr<CBitmapHolder>& out) {
  // Each step rebuilds the holder from scratch, so a step that failed half way leaves nothing
  // behind for the next.
  return ReadVirtualFile(data, out) || ReadFileList(data, out) || ReadBitmap(data, out) || ReadDib(data, out);
}

bool OffersImageFormat(const QMimeData* data) {
  if (!data) return false;
  return HasAny(*data, ExchangeFormats::kFileGroupDescriptorW) ||
         data->hasFormat(ExchangeFormats::kUriList) || data->hasFormat(ExchangeFormats::kGnomeCopiedFiles) ||
         HasAny(*data, ExchangeFormats::kDib) || data->hasImage();
}

bool ReadClipboardImage(const std::shared_ptr<CBitmapHolder>& out) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!out) return OffersImageFormat(data);
  return data && ReadImage(*data, out);
}

}  // namespace ImageReader
