#include "platform/ImageMetadata.h"

#include <QtEndian>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ImageFormat.h"
#include "platform/PngChunks.h"
#include "platform/XmpPackets.h"

// Exiv2 0.27 hands images out in std::auto_ptr, which C++20 still has but deprecates.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
#include <exiv2/exiv2.hpp>

namespace {

constexpr double kMetresPerInch = 0.0254;

// exiv2's XMP namespace registry, and the XMP toolkit under it, are one for the process and not
// safe to use from two threads at once (a batch saves on every core): every use of exiv2 here
// holds this session. It also keeps the registry clean: exiv2 registers every namespace a packet
// declares, and a damaged packet that binds "dc" to another address would make every later
// file's title unreadable, so each session forgets them when it ends (the built-in ones stay),
// before another can start.
class CExiv2Session {
public:
  CExiv2Session() : m_lock(Mutex()) {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // Damaged data is reported in exceptions, which we handle; not on stderr.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  }
  ~CExiv2Session() {
    try {
      Exiv2::XmpProperties::unregisterNs();
    } catch (...) {
    }
  }
  CExiv2Session(const CExiv2Session&) = delete;
  CExiv2Session& operator=(const CExiv2Session&) = delete;

private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  std::lock_guard<std::mutex> m_lock;
};

const Exiv2::byte* Bytes(const QByteArray& bytes) {
  return reinterpret_cast<const Exiv2::byte*>(bytes.constData());
}

QByteArray ToBytes(const Exiv2::byte* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

void SetResolution(ImageMetadata& metadata, double dotsPerMetreX, double dotsPerMetreY) {
  if (!(dotsPerMetreX >= 1 && dotsPerMetreY >= 1 && dotsPerMetreX < 1e7 && dotsPerMetreY < 1e7)) return;
  metadata.dotsPerMeterX = int(std::lround(dotsPerMetreX));
  metadata.dotsPerMeterY = int(std::lround(dotsPerMetreY));
}

// --- Reading.

// The APP0 segment our own encoder and most cameras put right after SOI.
bool HasJfifHeader(const QByteArray& jpeg) {
  return jpeg.size() >= 18 && jpeg.startsWith("\xFF\xD8\xFF\xE0") &&
         jpeg.mid(6, 5) == QByteArray("JFIF\0", 5);
}

void ReadJfifDensity(const QByteArray& jpeg, ImageMetadata& metadata) {
  if (!HasJfifHeader(jpeg)) return;
  const auto* d = reinterpret_cast<const uchar*>(jpeg.constData());
  const double perMetre = d[13] == 1 ? 1 / kMetresPerInch : d[13] == 2 ? 100 : 0;  // 0: an aspect ratio only
  SetResolution(metadata, perMetre * (d[14] << 8 | d[15]), perMetre * (d[16] << 8 | d[17]));
}

// Exiv2 0.27 reads neither pHYs nor eXIf: both are looked for here, among the chunks before the
// image data.
void ReadPngChunks(const QByteArray& png, ImageMetadata& metadata) {
  VisitPngHeaderChunks(png, [&metadata](QByteArrayView type, QByteArrayView data) {
    if (type == "pHYs" && data.size() == 9 && data[8] == 1)
      SetResolution(metadata, qFromBigEndian<quint32>(data.data()), qFromBigEndian<quint32>(data.data() + 4));
    else if (type == "eXIf" && metadata.exif.isEmpty())
      metadata.exif = data.toByteArray();
    return true;
  });
}

// The resolution EXIF states, for files that say it nowhere else.
void ReadExifResolution(const Exiv2::ExifData& exif, ImageMetadata& metadata) {
  const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
  const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
  if (x == exif.end() || y == exif.end()) return;
  const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
  const long unitValue = unit == exif.end() ? 2 : unit->toLong();
  const double perMetre = unitValue == 2 ? 1 / kMetresPerInch : unitValue == 3 ? 100 : 0;
  SetResolution(metadata, perMetre * x->toFloat(), perMetre * y->toFloat());
}

QByteArray EncodeExif(const Exiv2::ExifData& exif, Exiv2::ByteOrder order) {
  if (exif.empty()) return {};
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, nullptr, 0, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order,
                            exif);
  return blob.empty() ? QByteArray() : ToBytes(blob.data(), blob.size());
}

// --- What a saved file keeps.

// Tags that describe how a TIFF stores its pixels (or hold what is kept elsewhere: the profile,
// XMP, IPTC): none of them is true of the file we write.
constexpr std::array kStorageTags = {
    "Exif.Image.NewSubfileType",
    "Exif.Image.SubfileType",
    "Exif.Image.BitsPerSample",
    "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation",
    "Exif.Image.FillOrder",
    "Exif.Image.StripOffsets",
    "Exif.Image.SamplesPerPixel",
    "Exif.Image.RowsPerStrip",
    "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration",
    "Exif.Image.Predictor",
    "Exif.Image.ColorMap",
    "Exif.Image.TileWidth",
    "Exif.Image.TileLength",
    "Exif.Image.TileOffsets",
    "Exif.Image.TileByteCounts",
    "Exif.Image.ExtraSamples",
    "Exif.Image.SampleFormat",
    "Exif.Image.SubIFDs",
    "Exif.Image.JPEGTables",
    "Exif.Image.InterColorProfile",
    "Exif.Image.XMLPacket",
    "Exif.Image.IPTCNAA",
    "Exif.Image.ImageResources",
};

template <typename Data, typename Key, typename Value>
void SetIfPresent(Data& data, const char* key, const Value& value) {
  const auto it = data.findKey(Key(key));
  if (it != data.end()) *it = value;
}

// The EXIF of a picture now stored upright at `size`, without the thumbnail (it would show the
// picture unturned and uncorrected). False when there is none or it cannot be read.
bool PreparedExif(const QByteArray& raw, QSize size, bool turned, Exiv2::ExifData& exif,
                  Exiv2::ByteOrder& order) {
  if (raw.isEmpty()) return false;
  try {
    order = Exiv2::ExifParser::decode(exif, Bytes(raw), uint32_t(raw.size()));
    Exiv2::ExifThumb(exif).erase();
    for (const char* key : kStorageTags) {
      const auto it = exif.findKey(Exiv2::ExifKey(key));
      if (it != exif.end()) exif.erase(it);
    }
    using Key = Exiv2::ExifKey;
    if (turned) SetIfPresent<Exiv2::ExifData, Key>(exif, "Exif.Image.Orientation", uint16_t(1));
    SetIfPresent<Exiv2::ExifData, Key>(exif, "Exif.Image.ImageWidth", uint32_t(size.width()));
    SetIfPresent<Exiv2::ExifData, Key>(exif, "Exif.Image.ImageLength", uint32_t(size.height()));
    SetIfPresent<Exiv2::ExifData, Key>(exif, "Exif.Photo.PixelXDimension", uint32_t(size.width()));
    SetIfPresent<Exiv2::ExifData, Key>(exif, "Exif.Photo.PixelYDimension", uint32_t(size.height()));
    if (order == Exiv2::invalidByteOrder) order = Exiv2::littleEndian;
    return !exif.empty();
  } catch (...) {
    exif.clear();
    return false;
  }
}

bool PreparedXmp(const QByteArray& packet, QSize size, bool turned, Exiv2::XmpData& xmp) {
  if (packet.isEmpty() || packet.size() > kMaxDecodedXmpBytes) return false;
  try {
    if (Exiv2::XmpParser::decode(xmp, packet.toStdString()) != 0) return false;
    using Key = Exiv2::XmpKey;
    const std::string width = std::to_string(size.width()), height = std::to_string(size.height());
    if (turned) SetIfPresent<Exiv2::XmpData, Key>(xmp, "Xmp.tiff.Orientation", std::string("1"));
    SetIfPresent<Exiv2::XmpData, Key>(xmp, "Xmp.tiff.ImageWidth", width);
    SetIfPresent<Exiv2::XmpData, Key>(xmp, "Xmp.tiff.ImageLength", height);
    SetIfPresent<Exiv2::XmpData, Key>(xmp, "Xmp.exif.PixelXDimension", width);
    SetIfPresent<Exiv2::XmpData, Key>(xmp, "Xmp.exif.PixelYDimension", height);
    return !xmp.empty();
  } catch (...) {
    xmp.clear();
    return false;
  }
}

// The packet a saved file carries. One small enough is decoded, brought up to date and encoded
// again; a larger one goes as it stands where nothing in it can be out of date: the picture was
// not turned (so its size is as it was too), or the packet says nothing of orientation or size.
QByteArray XmpToWrite(const ImageMetadata& metadata, QSize size) {
  if (metadata.xmp.size() > kMaxDecodedXmpBytes) {
    if (!metadata.orientationApplied) return metadata.xmp;
    for (const char* word :
         {"Orientation", "ImageWidth", "ImageLength", "PixelXDimension", "PixelYDimension"})
      if (metadata.xmp.contains(word)) return {};
    return metadata.xmp;
  }
  Exiv2::XmpData xmp;
  std::string packet;
  if (!PreparedXmp(metadata.xmp, size, metadata.orientationApplied, xmp) ||
      Exiv2::XmpParser::encode(packet, xmp) != 0)
    return {};
  // The library's layout takes more room than most writers': a packet that would then outgrow one
  // JPEG segment (and be left out of a JPEG, or never decoded again) is written without it.
  if (packet.size() > size_t(kMaxDecodedXmpBytes) &&
      Exiv2::XmpParser::encode(packet, xmp,
                               Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting) != 0)
    return {};
  return QByteArray::fromStdString(packet);
}

bool DecodedIptc(const QByteArray& raw, Exiv2::IptcData& iptc) {
  if (raw.isEmpty()) return false;
  try {
    return Exiv2::IptcParser::decode(iptc, Bytes(raw), uint32_t(raw.size())) == 0 && !iptc.empty();
  } catch (...) {
    iptc.clear();
    return false;
  }
}

// We write RGB only: a CMYK photograph was converted on the way in, and a grey or CMYK profile
// would tell readers to take our pixels for something they are not.
QByteArray RgbProfile(const QByteArray& icc) { return icc.mid(16, 4) == "RGB " ? icc : QByteArray(); }

// --- PNG chunks.

quint32 Crc32(const QByteArray& bytes) {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  quint32 c = 0xFFFFFFFFu;
  for (const char byte : bytes) c = table[(c ^ uchar(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void AppendBe32(QByteArray& out, quint32 value) {
  char be[4];
  qToBigEndian(value, be);
  out.append(be, 4);
}

void AppendChunk(QByteArray& out, const char* type, const QByteArray& data) {
  const QByteArray body = QByteArray(type, 4) + data;
  AppendBe32(out, quint32(data.size()));
  out.append(body);
  AppendBe32(out, Crc32(body));
}

// A zlib stream, as iCCP and zTXt hold it (qCompress puts the length in front of one).
QByteArray Deflated(const QByteArray& bytes) { return qCompress(bytes).mid(4); }

// IPTC has no chunk of its own in PNG: readers take it from the hex "raw profile" text that
// image tools write.
QByteArray RawProfile(const char* name, const QByteArray& bytes) {
  QByteArray text =
      QByteArray("\n") + name + '\n' + QByteArray::number(bytes.size()).rightJustified(8, ' ') + '\n';
  for (qsizetype at = 0; at < bytes.size(); at += 36) text += bytes.mid(at, 36).toHex() + '\n';
  return text;
}

QByteArray MetadataChunks(const ImageMetadata& metadata, QSize size) {
  QByteArray chunks;
  if (const QByteArray profile = RgbProfile(metadata.icc); !profile.isEmpty())
    AppendChunk(chunks, "iCCP", QByteArray("ICC profile\0\0", 13) + Deflated(profile));
  Exiv2::ExifData exif;
  Exiv2::ByteOrder order = Exiv2::littleEndian;
  if (PreparedExif(metadata.exif, size, metadata.orientationApplied, exif, order)) {
    try {
      AppendChunk(chunks, "eXIf", EncodeExif(exif, order));
    } catch (...) {
    }
  }
  try {
    if (const QByteArray packet = XmpToWrite(metadata, size); !packet.isEmpty())
      AppendChunk(chunks, "iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + packet);
  } catch (...) {
  }
  Exiv2::IptcData iptc;
  if (DecodedIptc(metadata.iptc, iptc)) {
    try {
      const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
      const QByteArray profile = RawProfile("iptc", ToBytes(irb.pData_, size_t(irb.size_)));
      AppendChunk(chunks, "zTXt", QByteArray("Raw profile type iptc\0\0", 23) + Deflated(profile));
    } catch (...) {
    }
  }
  return chunks;
}

}  // namespace

ImageMetadata ReadImageMetadata(const QByteArray& bytes) {
  ImageMetadata metadata;
  const QByteArray format = SniffImageFormat(bytes);
  if (format == "jpeg")
    ReadJfifDensity(bytes, metadata);
  else if (format == "png")
    ReadPngChunks(bytes, metadata);
  else if (format != "tiff" && format != "webp")
    return metadata;
  // Only JPEG and TIFF pictures are turned upright when opened; the others keep their tag.
  metadata.orientationApplied = format == "jpeg" || format == "tiff";
  // A packet too large for exiv2 to decode in bounded time is hidden from it, in a copy of the
  // file, and kept as it stands; the first packet is the one kept, as exiv2 would.
  QByteArray forExiv2 = bytes;
  std::optional<QByteArray> keptXmp;
  const std::vector<XmpPacketPlace> places = FindXmpPackets(bytes, format);
  for (const XmpPacketPlace& place : places) {
    if (!place.oversized) continue;
    if (&place == &places.front()) keptXmp = place.packet;
    forExiv2.data()[place.hideAt] = place.hideAs;  // the first change detaches the copy
  }
  const CExiv2Session session;
  try {
    // Over the bytes already in memory, not a copy; Exiv2 reads the headers only.
    const auto image = Exiv2::ImageFactory::open(Bytes(forExiv2), long(forExiv2.size()));
    if (!image.get()) return metadata;
    // The packet as the file has it: exiv2 would otherwise encode its decoded properties again.
    image->writeXmpFromPacket(true);
    image->readMetadata();
    if (!image->exifData().empty()) metadata.exif = EncodeExif(image->exifData(), image->byteOrder());
    if (!metadata.HasResolution()) ReadExifResolution(image->exifData(), metadata);
    metadata.xmp = keptXmp ? *keptXmp : QByteArray::fromStdString(image->xmpPacket());
    if (!image->iptcData().empty()) {
      const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image->iptcData());
      metadata.iptc = ToBytes(iptc.pData_, size_t(iptc.size_));
    }
    if (image->iccProfileDefined())
      metadata.icc = ToBytes(image->iccProfile()->pData_, size_t(image->iccProfile()->size_));
  } catch (...) {
    // Damaged metadata: the picture opens all the same, without what Exiv2 could not read.
  }
  return metadata;
}

namespace {

// One JPEG marker segment; false when the payload does not fit one.
bool AppendSegment(QByteArray& out, uchar marker, const QByteArray& payload) {
  if (payload.size() > 0xFFFF - 2) return false;
  const qsizetype length = payload.size() + 2;
  out += char(0xFF);
  out += char(marker);
  out += char(length >> 8);
  out += char(length & 0xFF);
  out += payload;
  return true;
}

// The segments that carry the metadata, as they go after SOI (and the JFIF header): APP1 Exif,
// APP1 XMP, APP13 IPTC, APP2 ICC in as many pieces as it needs. Nothing when a part is too large
// for one segment (then the library lays them out instead).
std::optional<QByteArray> JpegSegments(const ImageMetadata& metadata, QSize size) {
  QByteArray segments;
  try {
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::littleEndian;
    if (PreparedExif(metadata.exif, size, metadata.orientationApplied, exif, order) &&
        !AppendSegment(segments, 0xE1, QByteArray("Exif\0\0", 6) + EncodeExif(exif, order)))
      return std::nullopt;
    // A packet too large for one segment is left out; the rest is kept.
    if (const QByteArray packet = XmpToWrite(metadata, size); !packet.isEmpty())
      AppendSegment(segments, 0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
    Exiv2::IptcData iptc;
    if (DecodedIptc(metadata.iptc, iptc)) {
      const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
      if (!AppendSegment(segments, 0xED,
                         QByteArray("Photoshop 3.0\0", 14) + ToBytes(irb.pData_, size_t(irb.size_))))
        return std::nullopt;
    }
  } catch (...) {
    return std::nullopt;
  }
  if (const QByteArray profile = RgbProfile(metadata.icc); !profile.isEmpty()) {
    constexpr qsizetype kPiece = 0xFFFF - 2 - 14;
    const qsizetype pieces = (profile.size() + kPiece - 1) / kPiece;
    if (pieces > 255) return std::nullopt;
    for (qsizetype i = 0; i < pieces; ++i) {
      const QByteArray head = QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(pieces);
      AppendSegment(segments, 0xE2, head + profile.mid(i * kPiece, kPiece));
    }
  }
  return segments;
}

}  // namespace

QByteArray WithJpegMetadata(QByteArray jpeg, const ImageMetadata& metadata, QSize size) {
  if (metadata.HasResolution() && HasJfifHeader(jpeg)) {
    const long x = std::lround(metadata.dotsPerMeterX * kMetresPerInch);
    const long y = std::lround(metadata.dotsPerMeterY * kMetresPerInch);
    if (x >= 1 && y >= 1 && x <= 0xFFFF && y <= 0xFFFF) {
      const char density[5] = {1, char(x >> 8), char(x), char(y >> 8), char(y)};  // dots per inch
      jpeg.replace(13, 5, density, 5);
    }
  }
  if (metadata.exif.isEmpty() && metadata.xmp.isEmpty() && metadata.iptc.isEmpty() && metadata.icc.isEmpty())
    return jpeg;
  const CExiv2Session session;
  // Our encoder's output has no metadata of its own: the segments go in after its header in one
  // copy, where the library would rewrite the whole file more than once.
  if (const std::optional<QByteArray> segments = JpegSegments(metadata, size); segments && jpeg.size() >= 2) {
    const qsizetype at = HasJfifHeader(jpeg) ? 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5])) : 2;
    QByteArray out;
    out.reserve(jpeg.size() + segments->size());
    out.append(jpeg.constData(), at).append(*segments).append(jpeg.constData() + at, jpeg.size() - at);
    return out;
  }
  try {
    const auto image = Exiv2::ImageFactory::open(Bytes(jpeg), long(jpeg.size()));
    if (!image.get()) return jpeg;
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::littleEndian;
    if (PreparedExif(metadata.exif, size, metadata.orientationApplied, exif, order)) {
      image->setByteOrder(order);
      image->setExifData(exif);
    }
    Exiv2::XmpData xmp;
    if (PreparedXmp(metadata.xmp, size, metadata.orientationApplied, xmp)) image->setXmpData(xmp);
    Exiv2::IptcData iptc;
    if (DecodedIptc(metadata.iptc, iptc)) image->setIptcData(iptc);
    if (const QByteArray profile = RgbProfile(metadata.icc); !profile.isEmpty()) {
      Exiv2::DataBuf icc(Bytes(profile), long(profile.size()));
      image->setIccProfile(icc, false);
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) return jpeg;
    QByteArray written(qsizetype(io.size()), Qt::Uninitialized);
    const bool complete =
        io.read(reinterpret_cast<Exiv2::byte*>(written.data()), long(written.size())) == written.size();
    io.close();
    return complete ? written : jpeg;
  } catch (...) {
    return jpeg;  // the picture without what could not be written
  }
}

QByteArray WithPngMetadata(QByteArray png, const ImageMetadata& metadata, QSize size) {
  // Signature, then IHDR (13 bytes of data): the chunks go right after it.
  constexpr qsizetype kAfterHeader = 8 + 12 + 13;
  if (png.size() < kAfterHeader || png.mid(12, 4) != "IHDR") return png;
  const CExiv2Session session;
  const QByteArray chunks = MetadataChunks(metadata, size);
  if (!chunks.isEmpty()) png.insert(kAfterHeader, chunks);
  return png;
}
