#include "platform/ImageIO.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <cstdint>
#include <cstring>

#include "document/CBitmapHolder.h"
#include "platform/ImageBuffer.h"
#include "platform/Orientation.h"
#include "platform/TurboJpeg.h"

namespace {

// Qt's readers refuse images above their allocation limit (128 MB by default, a 32-megapixel
// photograph); ours is the working image's own bound.
// No image file we can hold comes near this size.
constexpr qint64 kMaxFileBytes = 2 * CBitmapHolder::kMaxBufferBytes;

constexpr int kAllocationLimitMB = int(CBitmapHolder::kMaxBufferBytes / (1024 * 1024)) + 1;

bool StartsWith(const QByteArray& bytes, const char* magic, qsizetype length, qsizetype at = 0) {
  return bytes.size() >= at + length && std::memcmp(bytes.constData() + at, magic, size_t(length)) == 0;
}

QImage DecodeWithQt(const QByteArray& bytes, const QByteArray& format) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(false);
  reader.setAllocationLimit(kAllocationLimitMB);
  // Refuse what the header claims to be too large before anything is allocated.
  const QSize claimed = reader.size();
  if (claimed.isValid() && !CBitmapHolder::FitsSizeBound(claimed.width(), claimed.height(), 4)) return {};
  QImage image;
  if (!reader.read(&image) || image.isNull()) return {};
  if (!CBitmapHolder::FitsSizeBound(image.width(), image.height(), 4)) return {};
  if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
  return image;
}

QImage DecodeJpeg(const QByteArray& bytes) {
  QImage image;
  switch (TurboJpeg::Decode(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), image)) {
    case TurboJpeg::DecodeResult::Ok:
      return image;
    case TurboJpeg::DecodeResult::Unsupported:
      return DecodeWithQt(bytes, "jpeg");  // CMYK: Qt's reader converts it
    case TurboJpeg::DecodeResult::Failed:
      break;
  }
  return {};
}

// The holder's 32-bit pixels seen as opaque RGB32, without a copy: Qt's writers then store
// colour only (24 bits per pixel), which drops alpha without blending.
QImage OpaqueView(const QImage& argb) {
  return QImage(argb.constBits(), argb.width(), argb.height(), argb.bytesPerLine(), QImage::Format_RGB32);
}

// PNG compression: Qt maps the writer's quality q to zlib level (100 - q) * 9 / 91, so 60 is
// level 3. On photographs that saves 3.5 to 4 times faster than zlib's default level 6, for files
// about a tenth larger: a 24-megapixel PNG takes a second or two instead of six.
constexpr int kPngQuality = 60;

bool WriteWithQt(const QImage& image, QIODevice& device, const char* format, int quality = -1) {
  QImageWriter writer(&device, format);
  if (quality >= 0) writer.setQuality(quality);
  return writer.write(image);
}

bool EncodeTo(const QImage& source, SaveFormat format, std::optional<bool> transparent, QIODevice& device) {
  QImage argb = source;
  if (argb.format() != QImage::Format_ARGB32) argb = argb.convertToFormat(QImage::Format_ARGB32);
  if (argb.isNull()) return false;
  switch (format) {
    case SaveFormat::Jpeg:
      return TurboJpeg::Encode(argb, device);
    case SaveFormat::Bmp:
      return WriteWithQt(OpaqueView(argb), device, "bmp");
    case SaveFormat::Png:
      if (!transparent) transparent = HasTransparentPixel(argb);
      return WriteWithQt(*transparent ? argb : OpaqueView(argb), device, "png", kPngQuality);
  }
  return false;
}

const QList<QByteArray>& EncoderMimeTypes() {
  static const QList<QByteArray> types = [] {
    QList<QByteArray> list = QImageWriter::supportedMimeTypes();
    if (!list.contains("image/jpeg")) list.append("image/jpeg");  // ours, TurboJPEG
    return list;
  }();
  return types;
}

bool AnyTransparent(const uchar* p, qsizetype bytes) {
  // 128-byte blocks: 32 pixels ANDed together, one test per block. The alpha bytes sit in the
  // top byte of each native 32-bit pixel, whatever the byte order.
  constexpr uint64_t kAlpha = 0xFF000000FF000000ULL;
  const qsizetype blocks = bytes / 128;
  for (qsizetype b = 0; b < blocks; ++b, p += 128) {
    uint64_t acc = ~uint64_t(0);
    for (int i = 0; i < 16; ++i) {
      uint64_t v;
      std::memcpy(&v, p + 8 * i, 8);
      acc &= v;
    }
    if ((acc & kAlpha) != kAlpha) return true;
  }
  for (qsizetype rest = bytes % 128; rest >= 4; rest -= 4, p += 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if ((v >> 24) != 0xFF) return true;
  }
  return false;
}

}  // namespace

QByteArray SniffImageFormat(const QByteArray& bytes) {
  if (StartsWith(bytes, "\xFF\xD8\xFF", 3)) return "jpeg";
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n", 8)) return "png";
  if (StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6)) return "gif";
  if (StartsWith(bytes, "BM", 2) && bytes.size() >= 26) return "bmp";
  if (StartsWith(bytes, "II*\0", 4) || StartsWith(bytes, "MM\0*", 4)) return "tiff";
  if (StartsWith(bytes, "RIFF", 4) && StartsWith(bytes, "WEBP", 4, 8)) return "webp";
  if (StartsWith(bytes, "\0\0\1\0", 4) && bytes.size() >= 22) return "ico";
  return {};
}

QImage DecodeImageBytes(const QByteArray& bytes, bool applyOrientation) {
  const QByteArray format = SniffImageFormat(bytes);
  if (format.isEmpty()) return {};
  QImage image = format == "jpeg" ? DecodeJpeg(bytes) : DecodeWithQt(bytes, format);
  if (image.isNull()) return {};
  if (applyOrientation && (format == "jpeg" || format == "tiff"))
    image = ApplyOrientation(std::move(image), ReadOrientationTag(bytes));
  return image;
}

FileBytes ReadWholeFile(const QString& path) {
  FileBytes result;
  QFile file(path);
  if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return result;
  const qint64 size = file.size();
  if (size > kMaxFileBytes) {
    result.status = FileReadStatus::TooLarge;
    return result;
  }
  // Large files go to pooled memory: fresh pages would cost more than the read itself.
  result.storage = std::make_unique<CPooledBytes>(qsizetype(size));
  if (size > 0 && !result.storage->IsValid()) {
    result.status = FileReadStatus::TooLarge;
    return result;
  }
  qint64 done = 0;
  while (done < size) {
    const qint64 n = file.read(result.storage->Data() + done, size - done);
    if (n < 0) return result;
    if (n == 0) break;  // the file shrank while we read it: take what is there
    done += n;
  }
  result.bytes = QByteArray::fromRawData(result.storage->Data(), qsizetype(done));
  result.status = FileReadStatus::Ok;
  return result;
}

QImage DecodeImageFile(const QString& path, bool applyOrientation) {
  const FileBytes file = ReadWholeFile(path);
  if (file.status != FileReadStatus::Ok) return {};
  return DecodeImageBytes(file.bytes, applyOrientation);
}

SaveFormat SaveFormatForPath(const QString& path) {
  if (path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
      path.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive))
    return SaveFormat::Jpeg;
  if (path.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive)) return SaveFormat::Bmp;
  return SaveFormat::Png;
}

QString SaveFormatName(SaveFormat format) {
  switch (format) {
    case SaveFormat::Jpeg:
      return QStringLiteral("jpeg");
    case SaveFormat::Bmp:
      return QStringLiteral("bmp");
    case SaveFormat::Png:
      break;
  }
  return QStringLiteral("png");
}

bool WriteImageFile(const CBitmapHolder& image, const QString& path, std::optional<bool> transparent) {
  if (image.IsEmpty() || path.isEmpty()) return false;
  const SaveFormat format = SaveFormatForPath(path);
  if (FindEncoderClsid(QStringLiteral("image/") + SaveFormatName(format)) < 0) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!EncodeTo(image.Bitmap(), format, transparent, file)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

QByteArray EncodePng(const QImage& image, std::optional<bool> transparent) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly)) return {};
  if (!EncodeTo(image, SaveFormat::Png, transparent, buffer)) return {};
  return bytes;
}

bool HasTransparentPixel(const QImage& image) {
  if (image.isNull() || !image.hasAlphaChannel()) return false;
  if (image.format() != QImage::Format_ARGB32) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    return !argb.isNull() && HasTransparentPixel(argb);
  }
  const qsizetype rowBytes = 4 * qsizetype(image.width());
  if (image.bytesPerLine() == rowBytes) return AnyTransparent(image.constBits(), rowBytes * image.height());
  for (int y = 0; y < image.height(); ++y)
    if (AnyTransparent(image.constScanLine(y), rowBytes)) return true;
  return false;
}

int FindEncoderClsid(const QString& mimeType) {
  const QByteArray wanted = mimeType.toUtf8();
  const QList<QByteArray>& types = EncoderMimeTypes();
  for (qsizetype i = 0; i < types.size(); ++i)
    if (types[i] == wanted) return int(i);
  return -1;
}
