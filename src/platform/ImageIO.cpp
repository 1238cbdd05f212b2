#include "platform/ImageIO.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ImageSizeBound.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/BackgroundWork.h"
#include "platform/DibBlock.h"
#include "platform/ImageBuffer.h"
#include "platform/ImageExtensions.h"
#include "platform/ImageMetadata.h"
#include "platform/NativePath.h"
#include "platform/Orientation.h"
#include "platform/PngChunks.h"
#include "platform/PngEncoder.h"
#include "platform/SafeFileWriter.h"
#include "platform/TurboJpeg.h"

namespace {

// Qt's readers refuse images above their allocation limit (128 MB by default, a 32-megapixel
// photograph); ours is the working image's own bound.
// No image file we can hold comes near this size.
constexpr qint64 kMaxFileBytes = 2 * kMaxImageBufferBytes;

constexpr int kAllocationLimitMB = int(kMaxImageBufferBytes / (1024 * 1024)) + 1;

// True when a PNG carries an ICC profile (an iCCP chunk before its pixel data).
bool PngHasIccProfile(const QByteArray& bytes) {
  bool found = false;
  VisitPngHeaderChunks(bytes, [&found](QByteArrayView type, QByteArrayView) {
    found = type == "iCCP";
    return !found;
  });
  return found;
}

// The bytes a Qt reader decodes. It gives no more once the work it belongs to is told to stop,
// so that a long decode (a large PNG, say) ends at its next read instead of finishing a picture
// nobody will see.
class CWorkSource : public QBuffer {
protected:
  qint64 readData(char* data, qint64 length) override {
    if (WorkProgress::Cancelled()) return -1;
    return QBuffer::readData(data, length);
  }
};

// Qt's readers are found through the application object: a decode that starts while it is still
// being made (a file read while Qt starts) waits for it here.
struct QtReadersGate {
  std::mutex mutex;
  std::condition_variable opened;
  bool held = false;
};
QtReadersGate& Gate() {
  static QtReadersGate gate;
  return gate;
}

void WaitForQtReaders() {
  QtReadersGate& gate = Gate();
  std::unique_lock lock(gate.mutex);
  gate.opened.wait(lock, [&] { return !gate.held; });
}

QImage DecodeWithQt(const QByteArray& bytes, const QByteArray& format, IoFailure& failure) {
  failure = IoFailure::NotAnImage;
  WaitForQtReaders();
  CWorkSource buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(false);
  reader.setAllocationLimit(kAllocationLimitMB);
  // Refuse what the header claims to be too large before anything is allocated.
  const QSize claimed = reader.size();
  if (claimed.isValid() && !FitsImageSizeBound(claimed.width(), claimed.height(), 4)) {
    failure = IoFailure::TooLarge;
    return {};
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) return {};
  if (!FitsImageSizeBound(image.width(), image.height(), 4)) {
    failure = IoFailure::TooLarge;
    return {};
  }
  // Only an embedded profile describes the pixels; a PNG's bare gamma and chromaticities (which
  // many writers add to plain sRGB pictures) are not taken as one.
  if (format == "png" && image.colorSpace().isValid() && !PngHasIccProfile(bytes))
    image.setColorSpace(QColorSpace());
  if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) failure = IoFailure::OutOfMemory;
  return image;
}

QImage DecodeJpeg(const QByteArray& bytes, IoFailure& failure, QImage* quarter, int* orientation) {
  QImage image;
  failure = IoFailure::NotAnImage;
  switch (TurboJpeg::Decode(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), image, quarter, orientation)) {
    case TurboJpeg::DecodeResult::Ok:
      return image;
    case TurboJpeg::DecodeResult::Unsupported:
      return DecodeWithQt(bytes, "jpeg", failure);  // CMYK with no profile: Qt's reader's formula
    case TurboJpeg::DecodeResult::TooLarge:
      failure = IoFailure::TooLarge;
      break;
    case TurboJpeg::DecodeResult::OutOfMemory:
      failure = IoFailure::OutOfMemory;
      break;
    case TurboJpeg::DecodeResult::Failed:
      break;
  }
  return {};
}

// The holder's 32-bit pixels, without a copy and without what the image object carries besides
// (Qt's text, colour space, resolution): a file keeps the kept metadata and nothing else, however
// its pixels are stored. Opaque, the view is RGB32 and Qt's writers store colour only (24 bits
// per pixel), which drops alpha without blending. The kept resolution reaches Qt's writers
// through the view (BMP's header; our PNG encoder takes the view's for pHYs); setting it on a
// fresh view copies no pixels.
QImage BareView(const QImage& argb, bool opaque, const ImageMetadata& metadata) {
  QImage view(argb.constBits(), argb.width(), argb.height(), argb.bytesPerLine(),
              opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
  if (metadata.HasResolution()) {
    view.setDotsPerMeterX(metadata.dotsPerMeterX);
    view.setDotsPerMeterY(metadata.dotsPerMeterY);
  }
  return view;
}

// PNG compression: zlib level 3 (Qt's writer at quality 60, which maps quality q to level
// (100 - q) * 9 / 91). On photographs that saves 3.5 to 4 times faster than zlib's default level
// 6, for files about a tenth larger; PngEncoder spreads it over the cores.
constexpr int kPngLevel = 3;

// The encoders' output in memory. It refuses further bytes once the work it belongs to is told
// to stop, so that an encoder gives up at its next write instead of finishing a file nobody
// will keep.
class CWorkBuffer : public QBuffer {
public:
  using QBuffer::QBuffer;

protected:
  qint64 writeData(const char* data, qint64 length) override {
    if (WorkProgress::Cancelled()) return -1;
    return QBuffer::writeData(data, length);
  }
};

bool WriteWithQt(const QImage& image, QIODevice& device, const char* format) {
  QImageWriter writer(&device, format);
  return writer.write(image);
}

// The whole file in memory, with the metadata it keeps; empty when encoding failed.
QByteArray Encoded(const QImage& source, SaveFormat format, std::optional<bool> transparent,
                   const ImageMetadata& metadata) {
  QImage argb = source;
  if (argb.format() != QImage::Format_ARGB32) argb = argb.convertToFormat(QImage::Format_ARGB32);
  if (argb.isNull()) return {};
  QByteArray bytes;
  CWorkBuffer device(&bytes);
  if (!device.open(QIODevice::WriteOnly)) return {};
  switch (format) {
    case SaveFormat::Jpeg:
      if (!TurboJpeg::Encode(argb, device)) return {};
      return WithJpegMetadata(std::move(bytes), metadata, argb.size());
    case SaveFormat::Bmp:
      if (!WriteWithQt(BareView(argb, true, metadata), device, "bmp")) return {};
      return bytes;
    case SaveFormat::Png: {
      if (!transparent) transparent = HasTransparentPixel(argb);
      // The resolution Qt's writer put in pHYs: the kept one, else a fresh image's default.
      const QImage view = BareView(argb, !*transparent, metadata);
      PngEncoder::Options options;
      options.level = kPngLevel;
      options.progress = WorkProgress::Current();
      QByteArray png =
          PngEncoder::Encode(argb, *transparent, view.dotsPerMeterX(), view.dotsPerMeterY(), options);
      if (png.isEmpty()) return {};
      return WithPngMetadata(std::move(png), metadata, argb.size());
    }
  }
  return {};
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

// The size a header claims where it sits in the first bytes: a JPEG's frame (libjpeg's header
// reader), PNG's IHDR, a GIF's logical screen, a BMP's DIB header. Nothing when they do not say.
struct Claim {
  int64_t width = 0, height = 0;
};

std::optional<Claim> ClaimedSize(const QByteArray& head, const QByteArray& format) {
  const auto* d = reinterpret_cast<const uchar*>(head.constData());
  const qsizetype n = head.size();
  auto le16 = [&](qsizetype at) { return int64_t(d[at] | d[at + 1] << 8); };
  auto le32 = [&](qsizetype at) { return int32_t(uint32_t(le16(at)) | uint32_t(le16(at + 2)) << 16); };
  auto be32 = [&](qsizetype at) {
    return int64_t(uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3]);
  };
  if (format == "jpeg") {
    if (const auto size = TurboJpeg::ClaimedSize(d, n)) return Claim{size->width(), size->height()};
  } else if (format == "png" && n >= 24 && HasMagicAt(head, "IHDR", 4, 12)) {
    return Claim{be32(16), be32(20)};
  } else if (format == "gif" && n >= 10) {
    return Claim{le16(6), le16(8)};
  } else if (format == "bmp" && n >= 26) {
    const int32_t headerSize = le32(14);
    if (headerSize == DibBlock::kCoreHeaderSize) return Claim{int16_t(le16(18)), int16_t(le16(20))};
    if (headerSize >= DibBlock::kInfoHeaderSize) return Claim{le32(18), std::abs(int64_t(le32(22)))};
  }
  return std::nullopt;
}

// A GIF's first frame, found past the logical screen, its colour table and any extensions.
struct GifFrame {
  int64_t right = 0, bottom = 0;  // where it ends on the screen
  int64_t width = 0, height = 0;  // its own size
  qsizetype dataAt = 0;           // where its image data starts
};

std::optional<GifFrame> FirstGifFrame(const QByteArray& bytes) {
  const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
  const qsizetype n = bytes.size();
  auto le16 = [&](qsizetype at) { return int64_t(d[at] | d[at + 1] << 8); };
  if (n < 13) return std::nullopt;
  qsizetype at = 13;
  if (d[10] & 0x80) at += 3 * (qsizetype(2) << (d[10] & 7));
  while (at < n) {
    if (d[at] == 0x21) {  // an extension: its label, then sub-blocks up to an empty one
      at += 2;
      while (at < n && d[at] != 0) at += 1 + d[at];
      ++at;
    } else if (d[at] == 0x2C && at + 10 <= n) {
      GifFrame frame;
      frame.width = le16(at + 5);
      frame.height = le16(at + 7);
      frame.right = le16(at + 1) + frame.width;
      frame.bottom = le16(at + 3) + frame.height;
      frame.dataAt = at + 10 + ((d[at + 9] & 0x80) ? 3 * (qsizetype(2) << (d[at + 9] & 7)) : 0);
      return frame;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Qt's GIF reader allocates the logical screen, or where that claims nothing, as far as the first
// frame reaches. A frame whose data could not paint it is data that ran out: an LZW code is at
// least 3 bits and stands for at most 4096 pixels, so a 62-byte file cannot fill the
// 49,000 x 4,700 picture that would cost 2 GB.
IoFailure GifRefusal(const QByteArray& bytes) {
  const std::optional<GifFrame> frame = FirstGifFrame(bytes);
  if (!frame) return IoFailure::None;
  if (frame->right > 0 && frame->bottom > 0 && !FitsImageSizeBound(frame->right, frame->bottom, 4))
    return IoFailure::TooLarge;
  const int64_t codes = 8 * int64_t(std::max<qsizetype>(bytes.size() - frame->dataAt, 0)) / 3;
  if (frame->width * frame->height > (codes + 1) * 4096) return IoFailure::NotAnImage;
  return IoFailure::None;
}

bool ClaimsTooLarge(const QByteArray& head, const QByteArray& format) {
  const auto claim = ClaimedSize(head, format);
  return claim && claim->width > 0 && claim->height > 0 &&
         !FitsImageSizeBound(claim->width, claim->height, 4);
}

// `orientation`, when given, is the turn a JPEG is to get, set to 1 when the decoder did it.
QImage Decode(const QByteArray& bytes, const QByteArray& format, IoFailure& failure, QImage* quarter,
              int* orientation = nullptr) {
  failure = IoFailure::NotAnImage;
  if (format.isEmpty()) return {};
  if (format == "jpeg") return DecodeJpeg(bytes, failure, quarter, orientation);
  // Qt's readers do not always tell the size before decoding (a GIF without frames).
  if (ClaimsTooLarge(bytes, format)) {
    failure = IoFailure::TooLarge;
    return {};
  }
  // libpng allocates what a chunk claims before reading it: every chunk must be there first.
  if (format == "png" && !PngChunksFit(bytes, bytes.size())) return {};
  if (format == "gif") {
    failure = GifRefusal(bytes);
    if (failure != IoFailure::None) return {};
    failure = IoFailure::NotAnImage;
  }
  // Qt's reader allocates what the header claims and leaves the rows it cannot read blank: rows
  // that run past the end, or run-length data far too short for the size, are refused first.
  if (format == "bmp") {
    const auto layout = DibBlock::ReadFileLayout(bytes);
    if (!layout) return {};
    // 16-bit pixels are widened as the codecs do not; 24- and 32-bit ones are read in one pass.
    std::optional<QImage> image = DibBlock::Decode16Bit(bytes, *layout);
    if (!image) image = DibBlock::DecodeUncompressed(bytes, *layout);
    if (image) {
      failure = !image->isNull()            ? IoFailure::None
                : WorkProgress::Cancelled() ? IoFailure::Cancelled
                                            : IoFailure::OutOfMemory;
      return *std::move(image);
    }
  }
  return DecodeWithQt(bytes, format, failure);
}

// Enough of a file's start to know its format and, for nearly every JPEG, its whole header.
constexpr qsizetype kHeadBytes = 256 * 1024;
// How far into a JPEG its frame header is looked for. Cameras and editors put large APP
// segments before it (EXIF with a preview, XMP, an ICC profile), but a file whose first
// megabyte holds no frame is no photograph, and is refused before gigabytes are read.
constexpr qsizetype kFrameSearchBytes = 1024 * 1024;
// Beyond that megabyte the search goes on only while the file is an unbroken chain of marker
// segments: a phone's portrait photograph can carry its depth map and the unblurred picture in
// XMP segments before the frame, several megabytes of them.
constexpr qsizetype kChainedFrameSearchBytes = 64 * 1024 * 1024;

bool HasJpegFrame(const QByteArray& head) {
  return TurboJpeg::HasFrameHeader(reinterpret_cast<const uchar*>(head.constData()), head.size());
}

// Where the marker segments that follow SOI in `head` run past its end (the bytes needed to
// follow them further); -1 when they break off, or reach a scan or the end of the picture, first.
qsizetype JpegSegmentChainEnd(const QByteArray& head) {
  const auto* d = reinterpret_cast<const uchar*>(head.constData());
  qsizetype at = 2;
  while (at + 4 <= head.size()) {
    if (d[at] != 0xFF || d[at + 1] == 0xDA || d[at + 1] == 0xD9 || d[at + 1] < 0xC0) return -1;
    const qsizetype length = (d[at + 2] << 8) | d[at + 3];
    if (length < 2) return -1;
    at += 2 + length;
  }
  return at + 4;
}

// Why a file of `fileSize` bytes whose first bytes are `head` is refused unread, or None.
IoFailure RefusalFromHead(const QByteArray& head, qint64 fileSize) {
  const QByteArray format = SniffImageFormat(head);
  if (format.isEmpty()) return IoFailure::NotAnImage;
  if (fileSize > kMaxFileBytes || ClaimsTooLarge(head, format)) return IoFailure::TooLarge;
  if (format == "png" && !PngChunksFit(head, fileSize)) return IoFailure::NotAnImage;
  // A file read whole is judged by the decoder.
  if (format == "jpeg" && fileSize > head.size() && !HasJpegFrame(head)) return IoFailure::NotAnImage;
  return IoFailure::None;
}

// Reads an opened regular file of `size` bytes: the head first (of a JPEG whose frame is not in
// it, up to kFrameSearchBytes), the rest only when the head is not refused. `read(buffer, n)`
// gives the count read (less at the end) or -1 with `readError` set to the reason.
template <typename Read>
FileBytes ReadOpened(qint64 size, Read read, const IoFailure& readError) {
  FileBytes result;
  QByteArray head;
  // Extends the head to `upTo` bytes of the file; false when reading fails.
  auto readHead = [&](qsizetype upTo) {
    const qsizetype from = head.size();
    const qsizetype wanted = qsizetype(std::min<qint64>(size, upTo)) - from;
    head.resize(from + wanted);
    const qint64 got = read(head.data() + from, wanted);
    if (got < 0) return false;
    head.truncate(from + qsizetype(got));
    if (got < wanted) size = head.size();  // it shrank while we read it: take what is there
    return true;
  };
  bool headRead = readHead(kHeadBytes);
  if (headRead && size > head.size() && SniffImageFormat(head) == "jpeg" && !HasJpegFrame(head)) {
    headRead = readHead(kFrameSearchBytes);
    for (qsizetype chain; headRead && size > head.size() && head.size() < kChainedFrameSearchBytes &&
                          !HasJpegFrame(head) && (chain = JpegSegmentChainEnd(head)) > 0;)
      headRead = readHead(std::min(kChainedFrameSearchBytes, std::max(2 * head.size(), chain)));
  }
  if (!headRead) {
    result.failure = readError;
    return result;
  }
  result.failure = RefusalFromHead(head, size);
  if (!result.Ok()) return result;
  // Large files go to pooled memory: fresh pages would cost more than the read itself.
  result.storage = std::make_shared<CPooledBytes>(qsizetype(size));
  if (!result.storage->IsValid()) {
    result.failure = IoFailure::OutOfMemory;
    return result;
  }
  std::memcpy(result.storage->Data(), head.constData(), size_t(head.size()));
  const qint64 rest = read(result.storage->Data() + head.size(), size - head.size());
  if (rest < 0) {
    result.failure = readError;
    return result;
  }
  result.bytes = QByteArray::fromRawData(result.storage->Data(), qsizetype(head.size() + rest));
  return result;
}

#ifdef Q_OS_UNIX

IoFailure FailureFromErrno(int error, const QByteArray& native) {
  if (error == ENOENT) {
    struct stat link;
    if (::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode)) return IoFailure::DanglingLink;
  }
  return IoFailureFromErrno(error, IoDirection::Reading);
}

IoFailure FailureFromType(mode_t mode) {
  if (S_ISDIR(mode)) return IoFailure::IsFolder;
  if (!S_ISREG(mode)) return IoFailure::NotRegularFile;
  return IoFailure::None;
}

struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() { ::close(fd); }
};

#endif

}  // namespace

void HoldQtImageReaders() {
  std::lock_guard lock(Gate().mutex);
  Gate().held = true;
}

void ReleaseQtImageReaders() {
  {
    std::lock_guard lock(Gate().mutex);
    Gate().held = false;
  }
  Gate().opened.notify_all();
}

QImage DecodeImageBytes(const QByteArray& bytes, bool applyOrientation, IoFailure* failure, QImage* quarter) {
  const QByteArray format = SniffImageFormat(bytes);
  IoFailure why = IoFailure::NotAnImage;
  if (quarter) *quarter = QImage();
  const bool turns = applyOrientation && (format == "jpeg" || format == "tiff");
  int orientation = turns ? ReadOrientationTag(bytes) : 1;
  QImage image = Decode(bytes, format, why, quarter, &orientation);  // a JPEG decoder turns as it goes
  if (!image.isNull() && turns && orientation != 1) {
    const QColorSpace space = image.colorSpace();  // a turned copy is a new image
    const QSize stored = image.size();
    image = ApplyOrientation(std::move(image), orientation);
    if (image.isNull()) why = IoFailure::OutOfMemory;
    if (!image.isNull() && image.colorSpace() != space) image.setColorSpace(space);
    // Halving pairs columns and rows from the top-left, a turn moves that corner: the turned
    // quarter is the quarter of the turned picture only when no odd column or row is left over.
    if (quarter && !quarter->isNull() && orientation >= 2 && orientation <= 8) {
      if (image.isNull() || stored.width() % 4 != 0 || stored.height() % 4 != 0)
        *quarter = QImage();
      else
        *quarter = ApplyOrientation(std::move(*quarter), orientation);
    }
  }
  if (quarter && image.isNull()) *quarter = QImage();
  if (failure) *failure = image.isNull() ? why : IoFailure::None;
  return image;
}

FileBytes ReadWholeFile(const QString& path) {
  FileBytes result;
  if (path.isEmpty()) return result;
#ifdef Q_OS_UNIX
  const QByteArray native = NativeFromPath(path);
  if (native.contains('\0')) return result;
  // A look before opening: opening a device may do something of its own.
  struct stat info;
  if (::stat(native.constData(), &info) != 0) {
    result.failure = FailureFromErrno(errno, native);
    return result;
  }
  result.failure = FailureFromType(info.st_mode);
  if (!result.Ok()) return result;
  // Should the name become a pipe after that look, O_NONBLOCK still makes opening return at once;
  // the descriptor's own type then refuses it.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    result.failure = FailureFromErrno(errno, native);
    return result;
  }
  const DescriptorCloser closer{fd};
  if (::fstat(fd, &info) != 0) {
    result.failure = IoFailure::NotRegularFile;
    return result;
  }
  result.failure = FailureFromType(info.st_mode);
  if (!result.Ok()) return result;
  IoFailure readError = IoFailure::ReadFailed;
  auto read = [&](char* out, qint64 wanted) -> qint64 {
    qint64 done = 0;
    while (done < wanted) {
      const ssize_t n = ::read(fd, out + done, size_t(std::min<qint64>(wanted - done, qint64(1) << 30)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (errno == ENOMEM) readError = IoFailure::OutOfMemory;
        return -1;
      }
      if (n == 0) break;  // the file shrank while we read it: take what is there
      done += n;
    }
    return done;
  };
  return ReadOpened(qint64(info.st_size), read, readError);
#else
  const QFileInfo info(path);
  if (!info.exists()) return result;
  if (info.isDir()) {
    result.failure = IoFailure::IsFolder;
    return result;
  }
  if (!info.isFile()) {
    result.failure = IoFailure::NotRegularFile;
    return result;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    result.failure = IoFailure::PermissionDenied;
    return result;
  }
  auto read = [&](char* out, qint64 wanted) -> qint64 {
    qint64 done = 0;
    while (done < wanted) {
      const qint64 n = file.read(out + done, wanted - done);
      if (n < 0) return -1;
      if (n == 0) break;  // the file shrank while we read it: take what is there
      done += n;
    }
    return done;
  };
  return ReadOpened(file.size(), read, IoFailure::ReadFailed);
#endif
}

QImage DecodeImageFile(const QString& path, bool applyOrientation, IoFailure* failure) {
  const FileBytes file = ReadWholeFile(path);
  if (!file.Ok()) {
    if (failure) *failure = file.failure;
    return {};
  }
  return DecodeImageBytes(file.bytes, applyOrientation, failure);
}

SaveFormat SaveFormatForPath(const QString& path) {
  if (HasExtension(path, QLatin1StringView("jpg")) || HasExtension(path, QLatin1StringView("jpeg")))
    return SaveFormat::Jpeg;
  if (HasExtension(path, QLatin1StringView("bmp"))) return SaveFormat::Bmp;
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

bool WriteImageFile(const QImage& image, const QString& path, std::optional<bool> transparent,
                    IoFailure* failure, const ImageMetadata& metadata, const JpegPatch::Source* jpeg,
                    std::span<const QRect> changed) {
  if (failure) *failure = IoFailure::WriteFailed;
  if (image.isNull() || path.isEmpty()) return false;
  const SaveFormat format = SaveFormatForPath(path);
  if (FindEncoderClsid(QStringLiteral("image/") + SaveFormatName(format)) < 0) return false;
  // A JPEG saved as JPEG keeps every block the document did not change, bit for bit.
  if (format == SaveFormat::Jpeg && jpeg && !jpeg->original.isEmpty()) {
    const JpegPatch::Patched patched = JpegPatch::PatchInRuns(*jpeg, image, changed);
    if (!patched.IsEmpty()) return WriteFileSafely(path, patched.Views(), failure);
  }
  // The whole file is encoded before anything is written: an encoder never meets a failing
  // disk half way (Qt's PNG writer, for one, leaks on that path), and the write is one checked
  // step.
  const QByteArray encoded = Encoded(image, format, transparent, metadata);
  if (encoded.isEmpty()) {
    if (failure && WorkProgress::Cancelled()) *failure = IoFailure::Cancelled;
    return false;
  }
  return WriteFileSafely(path, encoded, failure);
}

QByteArray EncodePng(const QImage& image, std::optional<bool> transparent, const ImageMetadata& metadata) {
  if (image.isNull()) return {};
  return Encoded(image, SaveFormat::Png, transparent, metadata);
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

std::optional<QSize> ClaimedImageSize(const QByteArray& head) {
  const auto claim = ClaimedSize(head, SniffImageFormat(head));
  if (!claim || claim->width <= 0 || claim->height <= 0 || claim->width > INT32_MAX ||
      claim->height > INT32_MAX)
    return std::nullopt;
  return QSize(int(claim->width), int(claim->height));
}
