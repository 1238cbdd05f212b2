#include "exchange/ImageReader.h"

#include <QFileInfo>
#include <QMimeData>
#include <optional>

#include "document/CBitmapHolder.h"
#include "exchange/ExchangeFormats.h"
#include "exchange/FileGroupDescriptor.h"
#include "exchange/UriList.h"
#include "platform/BackgroundWork.h"
#include "platform/DibBlock.h"
#include "platform/ImageExtensions.h"
#include "platform/ImageIO.h"
#include "texts/AppTexts.h"

namespace ImageReader {
namespace {

// Fills the holder from a decoded image; false when nothing was decoded.
bool Build(const std::shared_ptr<CBitmapHolder>& out, QImage image) {
  if (image.isNull()) return false;
  if (image.format() == QImage::Format_ARGB32) return out->Adopt(std::move(image));
  return out->CopyFrom(image);
}

// A compressed file decodes into about ten times its size.
constexpr qint64 kDecodedPerEncodedByte = 10;

// Runs `build` (a decode into the fresh holder, which nothing else sees yet) through the
// background work when there is one: off the window's thread when `bytes` is large.
template <typename Build>
bool Decoding(CBackgroundWork* work, qint64 bytes, Build build) {
  if (!work) return build();
  return work->Run(
      AppTexts::kBusyLoading, bytes, [&build](CWorkProgress&) { return build(); },
      CBackgroundWork::OnClose::Stop);
}

// What the offer lists, asked once: on X11 every question about formats is a round trip to the
// owning program, which may be slow or never answer.
class Offer {
public:
  explicit Offer(const QMimeData& data) : m_data(data), m_formats(data.formats()) {}

  const QMimeData& Data() const { return m_data; }
  const QStringList& Formats() const { return m_formats; }
  bool Has(QLatin1StringView name) const { return m_formats.contains(name); }
  template <typename Names>
  bool HasAny(const Names& names) const {
    for (const auto& name : names)
      if (Has(name)) return true;
    return false;
  }
  QByteArray Bytes(QLatin1StringView name) const { return m_data.data(name); }
  // The first non-empty block among `names`. A virtual file's contents are fetched even when not
  // listed, because on Windows an indexed "FileContents" can be asked for but is not listed.
  template <typename Names>
  QByteArray FirstData(const Names& names, bool listedOnly = true) const {
    for (const auto& name : names) {
      if (listedOnly && !Has(name)) continue;
      QByteArray bytes = m_data.data(name);
      if (!bytes.isEmpty()) return bytes;
    }
    return {};
  }

private:
  const QMimeData& m_data;
  const QStringList m_formats;
};

// The one local file a file list names.
std::optional<QString> SingleListedFile(const Offer& offer) {
  return UriList::SingleLocalFile(UriList::FileListBlock(
      offer.Formats(), [&offer](QLatin1StringView format) { return offer.Bytes(format); }));
}

// The encoded image types of a bitmap offer that our decoder may read, PNG first (lossless, and
// what every toolkit offers), then the others in the order the source lists them. Types our
// decoder refuses (XPM, PPM, SVG, ...) are not even fetched.
QStringList EncodedImageTypes(const QStringList& formats) {
  QStringList types;
  if (formats.contains(ExchangeFormats::kPng)) types << ExchangeFormats::kPng;
  for (const QString& format : formats) {
    if (!types.contains(format) && ExchangeFormats::IsDecodableImageType(format)) types << format;
  }
  return types;
}

// An image that this process put into the data as a QImage (our own or a test's), as opposed to
// a platform's view of another program's offer, which Qt would decode with its own readers; on
// Windows also the system's bitmap of another program.
bool HoldsLocalImage(const Offer& offer) {
  return (ExchangeFormats::kQtImageIsSystemBitmap || offer.Data().metaObject() == &QMimeData::staticMetaObject) &&
         offer.Has(ExchangeFormats::kQtImage);
}

bool ReadVirtualFile(const Offer& offer, const std::shared_ptr<CBitmapHolder>& out, CBackgroundWork* work) {
  const std::optional<QString> name =
      FileGroupDescriptor::SingleFileName(offer.FirstData(ExchangeFormats::kFileGroupDescriptorW));
  if (!name || !HasImageExtension(*name)) return false;
  if (!out) return true;
  const QByteArray bytes = offer.FirstData(ExchangeFormats::kFileContents, false);
  return Decoding(work, bytes.size() * kDecodedPerEncodedByte, [&] { return ReadEncodedMemory(bytes, out); });
}

bool ReadFileList(const Offer& offer, const std::shared_ptr<CBitmapHolder>& out, CBackgroundWork* work) {
  const std::optional<QString> path = SingleListedFile(offer);
  // The extension is the only test before decoding; the content then decides the decoder.
  if (!path || !HasImageExtension(*path)) return false;
  if (!out) return true;
  const qint64 fileBytes = QFileInfo(*path).size();
  return Decoding(work, fileBytes * kDecodedPerEncodedByte,
                  [&] { return Build(out, DecodeImageFile(*path, true)); });
}

bool ReadBitmap(const Offer& offer, const std::shared_ptr<CBitmapHolder>& out, CBackgroundWork* work) {
  const QStringList types = EncodedImageTypes(offer.Formats());
  const bool local = HoldsLocalImage(offer);
  if (types.isEmpty() && !local) return false;
  if (!out) return true;
  // Each offered type through our own bounded decoder, the next when one is unusable. A bitmap
  // is used as it stands: no orientation step.
  for (const QString& type : types) {
    const QByteArray bytes = offer.Bytes(QLatin1StringView(type.toLatin1()));
    if (bytes.isEmpty() || bytes.size() > kMaxEncodedBytes) continue;
    if (Decoding(work, bytes.size() * kDecodedPerEncodedByte,
                 [&] { return Build(out, DecodeImageBytes(bytes, false)); }))
      return true;
  }
  if (!local) return false;
  const QImage image = qvariant_cast<QImage>(offer.Data().imageData());
  return Decoding(work, image.sizeInBytes(), [&] { return Build(out, image); });
}

bool ReadDib(const Offer& offer, const std::shared_ptr<CBitmapHolder>& out, CBackgroundWork* work = nullptr) {
  if (!offer.HasAny(ExchangeFormats::kDib)) return false;
  if (!out) return true;
  const QByteArray bytes = offer.FirstData(ExchangeFormats::kDib);
  if (bytes.size() > kMaxEncodedBytes) return false;
  // A DIB is uncompressed (or run-length coded): its size is about what it decodes into.
  return Decoding(work, bytes.size(), [&] {
    if (DibBlock::IsBmpFile(bytes)) return Build(out, DecodeImageBytes(bytes, false));
    // Plain 24- and 32-bit pixels straight into the working image; the rest through a file
    // copy and the codecs.
    if (const auto layout = DibBlock::ReadLayout(bytes))
      if (std::optional<QImage> image = DibBlock::DecodeUncompressed(bytes, *layout))
        return Build(out, *std::move(image));
    const std::optional<QByteArray> file = DibBlock::ToBmpFile(bytes);
    return file && Build(out, DecodeImageBytes(*file, false));
  });
}

}  // namespace

bool ReadEncodedMemory(const QByteArray& bytes, const std::shared_ptr<CBitmapHolder>& out) {
  if (bytes.isEmpty() || bytes.size() > kMaxEncodedBytes) return false;
  return Build(out, DecodeImageBytes(bytes, true));
}

bool ReadDib(const QMimeData& data, const std::shared_ptr<CBitmapHolder>& out) {
  return ReadDib(Offer(data), out);
}

bool ReadImage(const QMimeData& data, const std::shared_ptr<CBitmapHolder>& out, CBackgroundWork* work) {
  const Offer offer(data);
  // Each step rebuilds the holder from scratch, so a step that failed half way leaves nothing
  // behind for the next.
  return ReadVirtualFile(offer, out, work) || ReadFileList(offer, out, work) ||
         ReadBitmap(offer, out, work) || ReadDib(offer, out, work);
}

bool OffersImageFormat(const QStringList& formats) {
  auto has = [&](QLatin1StringView name) { return formats.contains(name); };
  auto hasAny = [&](const auto& names) {
    for (const auto& name : names)
      if (has(name)) return true;
    return false;
  };
  if (hasAny(ExchangeFormats::kFileGroupDescriptorW) || has(ExchangeFormats::kUriList) ||
      has(ExchangeFormats::kGnomeCopiedFiles) || hasAny(ExchangeFormats::kDib) ||
      has(ExchangeFormats::kQtImage))
    return true;
  for (const QString& format : formats)
    if (ExchangeFormats::IsDecodableImageType(format)) return true;
  return false;
}

bool OffersImageFormat(const QMimeData* data) { return data && OffersImageFormat(data->formats()); }

namespace {

// Fetches listed formats once each and keeps what they gave; after a source's silence it asks
// nothing more.
class CGatherer {
public:
  CGatherer(const QStringList& formats, const FetchBlock& fetch) : m_formats(formats), m_fetch(fetch) {}

  bool Silent() const { return m_bSilent; }
  QByteArray Get(const QString& format) {
    if (m_bSilent || !m_formats.contains(format)) return {};
    for (const auto& [name, bytes] : m_offer.blocks)
      if (name == format) return bytes;
    if (m_asked.contains(format)) return {};
    m_asked << format;
    const std::optional<QByteArray> bytes = m_fetch(format);
    if (!bytes) {
      m_bSilent = true;
      return {};
    }
    if (!bytes->isEmpty()) m_offer.blocks.emplace_back(format, *bytes);
    return *bytes;
  }
  template <typename Names>
  QByteArray FirstOf(const Names& names) {
    for (const auto& name : names) {
      QByteArray bytes = Get(QString(name));
      if (!bytes.isEmpty()) return bytes;
    }
    return {};
  }
  GatheredOffer Finish(bool usable) {
    m_offer.verdict = m_bSilent ? Gathered::NoAnswer : usable ? Gathered::Usable : Gathered::Unusable;
    if (m_offer.verdict != Gathered::Usable) m_offer.blocks.clear();
    return std::move(m_offer);
  }

private:
  const QStringList& m_formats;
  const FetchBlock& m_fetch;
  QStringList m_asked;
  GatheredOffer m_offer;
  bool m_bSilent = false;
};

bool GatherKinds(const QStringList& formats, CGatherer& gather) {
  // 1. A virtual file, with its contents (on X11 only a listed "FileContents" can be asked for).
  const std::optional<QString> name =
      FileGroupDescriptor::SingleFileName(gather.FirstOf(ExchangeFormats::kFileGroupDescriptorW));
  if (name && HasImageExtension(*name) && !gather.FirstOf(ExchangeFormats::kFileContents).isEmpty())
    return true;
  if (gather.Silent()) return false;
  // 2. A file list naming one image file.
  const std::optional<QString> path = UriList::SingleLocalFile(UriList::FileListBlock(
      formats, [&gather](QLatin1StringView format) { return gather.Get(QString(format)); }));
  if (path && HasImageExtension(*path)) return true;
  if (gather.Silent()) return false;
  // 3. An image type, PNG first, whose bytes our decoder recognises; a block it does not is
  // passed over as the reader would pass over it.
  for (const QString& type : EncodedImageTypes(formats)) {
    const QByteArray bytes = gather.Get(type);
    if (gather.Silent()) return false;
    if (!bytes.isEmpty() && bytes.size() <= kMaxEncodedBytes && !SniffImageFormat(bytes).isEmpty())
      return true;
  }
  // 4. A DIB.
  return !gather.FirstOf(ExchangeFormats::kDib).isEmpty();
}

}  // namespace

GatheredOffer GatherOffer(const QStringList& formats, const FetchBlock& fetch) {
  CGatherer gather(formats, fetch);
  const bool usable = GatherKinds(formats, gather);
  return gather.Finish(usable);
}

std::unique_ptr<QMimeData> GatheredData(const GatheredOffer& offer) {
  auto data = std::make_unique<QMimeData>();
  for (const auto& [format, bytes] : offer.blocks) data->setData(format, bytes);
  return data;
}

}  // namespace ImageReader
