// Writes the fuzz targets' first inputs into a folder: small JPEG, PNG, TIFF and WebP pictures
// carrying EXIF (orientation, GPS, resolution, a thumbnail), XMP (with a namespace no library
// knows), IPTC and an ICC profile, each part alone and all together, as another program writes
// them (Exiv2), as our own writers do, and as the tests build them by hand. The fuzzer finds its
// way into each structure far sooner from a sound one than from nothing.
//
// Usage: kestrin-fuzz-seeds <folder>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <string>
#include <vector>

#include "TestImages.h"
#include "platform/ImageIO.h"
#include "platform/ImageMetadata.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

// Exiv2 0.27 hands images out in std::auto_ptr, which C++20 still has but deprecates.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace {

// An unknown namespace (myapp) beside the ones Exiv2 knows: it is registered while a packet is
// read, which is where a packet can leave something behind for the next file.
const char kXmpPacket[] = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:tiff="http://ns.adobe.com/tiff/1.0/"
    xmlns:exif="http://ns.adobe.com/exif/1.0/"
    xmlns:myapp="http://ns.example.com/myapp/1.0/"
    tiff:Orientation="6" tiff:ImageWidth="32" tiff:ImageLength="16"
    exif:PixelXDimension="32" exif:PixelYDimension="16"
    myapp:Rating="4">
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Red eyes at dinner</rdf:li></rdf:Alt></dc:title>
   <dc:subject><rdf:Bag><rdf:li>portrait</rdf:li><rdf:li>flash</rdf:li></rdf:Bag></dc:subject>
   <myapp:History><rdf:Seq><rdf:li>opened</rdf:li><rdf:li>corrected</rdf:li></rdf:Seq></myapp:History>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";

enum Part { kExif = 1, kXmp = 2, kIptc = 4, kIcc = 8, kAll = 15 };

const Exiv2::byte* Bytes(const QByteArray& bytes) {
  return reinterpret_cast<const Exiv2::byte*>(bytes.constData());
}

void SetExif(Exiv2::ExifData& exif, const QByteArray& thumbnail) {
  exif["Exif.Image.Make"] = std::string("Canon");
  exif["Exif.Image.Model"] = std::string("EOS Kestrin");
  exif["Exif.Image.Orientation"] = uint16_t(6);
  exif["Exif.Image.XResolution"] = Exiv2::Rational(300, 1);
  exif["Exif.Image.YResolution"] = Exiv2::Rational(300, 1);
  exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
  exif["Exif.Photo.DateTimeOriginal"] = std::string("2021:05:06 07:08:09");
  exif["Exif.Photo.PixelXDimension"] = uint32_t(32);
  exif["Exif.Photo.PixelYDimension"] = uint32_t(16);
  exif["Exif.Photo.UserComment"] = std::string("charset=Ascii flash at dinner");
  exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
  exif["Exif.GPSInfo.GPSLatitude"] = std::string("35/1 30/1 0/1");
  exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string("E");
  exif["Exif.GPSInfo.GPSLongitude"] = std::string("139/1 45/1 0/1");
  if (!thumbnail.isEmpty()) Exiv2::ExifThumb(exif).setJpegThumbnail(Bytes(thumbnail), long(thumbnail.size()));
}

// `file` with the chosen parts written in by Exiv2; empty when it could not write them.
QByteArray WithParts(const QByteArray& file, int parts, const QByteArray& thumbnail, const QByteArray& icc) {
  try {
    const auto image = Exiv2::ImageFactory::open(Bytes(file), long(file.size()));
    image->readMetadata();
    if (parts & kExif) SetExif(image->exifData(), thumbnail);
    if (parts & kXmp) {
      image->setXmpPacket(kXmpPacket);
      image->writeXmpFromPacket(true);
    }
    if (parts & kIptc) {
      Exiv2::IptcData& iptc = image->iptcData();
      iptc["Iptc.Application2.Keywords"] = std::string("portrait");
      iptc["Iptc.Application2.Caption"] = std::string("Red eyes at dinner");
      iptc["Iptc.Application2.City"] = std::string("Tokyo");
    }
    if (parts & kIcc) {
      Exiv2::DataBuf profile(Bytes(icc), long(icc.size()));
      image->setIccProfile(profile, true);
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) return {};
    QByteArray written(qsizetype(io.size()), Qt::Uninitialized);
    const long read = io.read(reinterpret_cast<Exiv2::byte*>(written.data()), long(written.size()));
    io.close();
    return read == written.size() ? written : QByteArray();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exiv2 could not write parts %d: %s\n", parts, e.what());
    return {};
  }
}

QByteArray BigEndian32(quint32 value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  return QByteArray(bytes, 4);
}

// A PNG chunk: length, type, data and the CRC of type and data.
QByteArray Chunk(const char* type, const QByteArray& data) {
  const QByteArray body = QByteArray(type, 4) + data;
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : body) {
    crc ^= uchar(byte);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return BigEndian32(quint32(data.size())) + body + BigEndian32(crc ^ 0xFFFFFFFFu);
}

// A small CMYK JPEG (libjpeg marks it with Adobe's APP14, inverted, as Adobe's writers store
// it): the decoder converts it by the standard CMYK profile, which no other seed reaches.
QByteArray CmykJpeg() {
  constexpr int kWidth = 16, kHeight = 8;
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(kWidth * 4);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < kWidth; ++x) {
      const int ink[4] = {x * 16, 255 - x * 16, int(info.next_scanline) * 32, 40};
      for (int c = 0; c < 4; ++c) row[size_t(x * 4 + c)] = JSAMPLE(255 - ink[c]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
  std::free(out);
  return bytes;
}

int written = 0;

void Write(const QDir& dir, const QString& name, const QByteArray& bytes) {
  if (bytes.isEmpty()) {
    std::fprintf(stderr, "no seed %s\n", qPrintable(name));
    return;
  }
  QFile file(dir.filePath(name));
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) ++written;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(dir.path())) return 1;
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  Exiv2::XmpParser::initialize();

  const QImage picture = TestImages::Quadrants();
  const QByteArray thumbnail = TestImages::Jpeg(picture.scaled(8, 4));
  const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
  const std::pair<const char*, int> partSets[] = {
      {"all", kAll}, {"exif", kExif}, {"xmp", kXmp}, {"iptc", kIptc}, {"icc", kIcc}};
  for (const char* format : {"jpeg", "png", "tiff", "webp"}) {
    const QByteArray plain =
        QByteArray(format) == "jpeg" ? TestImages::Jpeg(picture) : TestImages::Encode(picture, format);
    Write(dir, QStringLiteral("plain.%1").arg(format), plain);
    for (const auto& [name, parts] : partSets) {
      // WebP has no place for IPTC.
      if (QByteArray(format) == "webp" && parts == kIptc) continue;
      const QByteArray thumb = QByteArray(format) == "jpeg" ? thumbnail : QByteArray();
      Write(dir, QStringLiteral("exiv2-%1.%2").arg(name, format), WithParts(plain, parts, thumb, icc));
    }
  }

  // What our own writers make of it: PNG's eXIf chunk and iTXt packet, JPEG segments after the
  // JFIF header, and the resolution in pHYs and the JFIF density.
  ImageMetadata metadata = ReadImageMetadata(WithParts(TestImages::Jpeg(picture), kAll, thumbnail, icc));
  metadata.dotsPerMeterX = 11811;
  metadata.dotsPerMeterY = 5906;
  const QString jpegPath = dir.filePath("ours-unfinished.jpg");  // the extension picks the encoder
  if (WriteImageFile(picture, jpegPath, false, nullptr, metadata)) {
    QFile file(jpegPath);
    if (file.open(QIODevice::ReadOnly)) Write(dir, "ours.jpeg", file.readAll());
    file.remove();
  }
  Write(dir, "ours.png", EncodePng(picture, false, metadata));

  // A part too large for one JPEG segment, beside the others: a saved JPEG then takes Exiv2's
  // way of laying them out. Padding would not do: the writers serialise each part anew.
  const QByteArray note(70000, 'n');
  std::string large = kXmpPacket;
  large.insert(large.rfind("  </rdf:Description>"), "<myapp:Note>" + note.toStdString() + "</myapp:Note>\n");
  ImageMetadata largeXmp = metadata;
  largeXmp.xmp = QByteArray::fromStdString(large);
  Write(dir, "large-xmp.png", EncodePng(picture, false, largeXmp));
  // A large EXIF in a PNG's eXIf chunk, built by hand (Exiv2 shortens a large EXIF as it encodes
  // it). Big-endian IFD0: ImageDescription (ASCII, the note), then orientation 6.
  QByteArray tiff("MM\0*\0\0\0\x08\0\x02", 10);
  tiff += QByteArray("\x01\x0e\0\x02", 4) + BigEndian32(quint32(note.size())) + BigEndian32(8 + 2 + 24 + 4);
  tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + BigEndian32(0) + note;
  ImageMetadata others = metadata;
  others.exif.clear();
  QByteArray png = EncodePng(picture, false, others);
  png.insert(8 + 25, Chunk("eXIf", tiff));  // after IHDR
  Write(dir, "large-exif.png", png);

  // The orientation tag as the tests build it by hand, as a SHORT and as a LONG.
  for (int type : {3, 4}) {
    Write(dir, QStringLiteral("orientation%1.jpeg").arg(type),
          TestImages::JpegWithOrientation(picture, 6, type));
    Write(dir, QStringLiteral("orientation%1.tiff").arg(type),
          TestImages::TiffWithOrientation(picture, 6, type));
  }
  // The other formats the decoder takes.
  Write(dir, "plain.bmp", TestImages::Encode(picture, "bmp"));
  Write(dir, "two-frames.gif", TestImages::AnimatedGif(4, 4, {qRgb(200, 30, 30), qRgb(20, 20, 200)}, {0, 1}));
  Write(dir, "plain.ico", TestImages::Encode(picture.scaled(16, 16), "ico"));
  Write(dir, "progressive.jpeg", TestImages::Jpeg(picture, true));
  Write(dir, "cmyk.jpeg", CmykJpeg());
  Write(dir, "rgb555.bmp",
        TestImages::BmpFile(TestImages::BmpInfoHeader(2, 2, 16), {},
                            QByteArray("\x1f\x00\xe0\x03\x00\x7c\xff\x7f", 8)));

  std::printf("%d seeds in %s\n", written, qPrintable(dir.path()));
  return written > 0 ? 0 : 1;
}
