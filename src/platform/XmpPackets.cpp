#include "platform/XmpPackets.h"

#include <zlib.h>

#include <QByteArrayView>
#include <QtEndian>
#include <cstring>

#include "platform/PngChunks.h"

namespace {

const QByteArrayView kJpegXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const QByteArrayView kPngXmpKeyword("XML:com.adobe.xmp");
const QByteArrayView kPngRawXmpKeyword("Raw profile type xmp");

// Inflates a zlib stream, giving up past `limit` bytes of output: nullopt then, or on damage.
std::optional<QByteArray> Inflated(QByteArrayView compressed, qsizetype limit) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  QByteArray out;
  char piece[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = uInt(compressed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(piece);
    stream.avail_out = sizeof piece;
    status = inflate(&stream, Z_NO_FLUSH);
    const qsizetype produced = qsizetype(sizeof piece - stream.avail_out);
    if (out.size() + produced > limit)
      status = Z_MEM_ERROR;
    else
      out.append(piece, produced);
    if (status == Z_OK && produced == 0 && stream.avail_in == 0) status = Z_DATA_ERROR;  // cut short
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

XmpPacketPlace Plain(QByteArrayView packet, qsizetype hideAt, char hideAs) {
  XmpPacketPlace place;
  place.packet = packet.toByteArray();
  place.oversized = packet.size() > kMaxDecodedXmpBytes;
  place.hideAt = hideAt;
  place.hideAs = hideAs;
  return place;
}

// APP1 segments with the XMP signature, among the markers before the first scan.
void FindInJpeg(const QByteArray& bytes, std::vector<XmpPacketPlace>& found) {
  const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
  const qsizetype n = bytes.size();
  qsizetype at = 2;
  while (at + 4 <= n) {
    if (d[at] != 0xFF) return;
    const uchar marker = d[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return;
    const qsizetype length = (d[at + 2] << 8) | d[at + 3];
    if (length < 2 || at + 2 + length > n) return;
    const QByteArrayView payload(bytes.constData() + at + 4, length - 2);
    if (marker == 0xE1 && payload.startsWith(kJpegXmpSignature))
      found.push_back(Plain(payload.sliced(kJpegXmpSignature.size()), at + 4, 'H'));
    at += 2 + length;
  }
}

// iTXt "XML:com.adobe.xmp" (plain or compressed) and the hex "raw profile type xmp" that some
// tools write as tEXt, zTXt or iTXt.
void FindInPng(const QByteArray& bytes, std::vector<XmpPacketPlace>& found) {
  const char* base = bytes.constData();
  VisitPngHeaderChunks(bytes, [&](QByteArrayView type, QByteArrayView data) {
    if (type != "iTXt" && type != "tEXt" && type != "zTXt") return true;
    const qsizetype keyEnd = data.indexOf('\0');
    if (keyEnd < 0) return true;
    const QByteArrayView keyword = data.first(keyEnd);
    const bool packet = type == "iTXt" && keyword == kPngXmpKeyword;
    if (!packet && keyword != kPngRawXmpKeyword) return true;
    const qsizetype hideAt = data.data() - base;  // the keyword's first letter
    // Where the text starts, and whether it is compressed.
    QByteArrayView text;
    bool compressed = false;
    if (type == "tEXt") {
      text = data.sliced(keyEnd + 1);
    } else if (type == "zTXt") {
      if (keyEnd + 2 > data.size()) return true;
      compressed = true;
      text = data.sliced(keyEnd + 2);
    } else {
      if (keyEnd + 3 > data.size()) return true;
      compressed = data[keyEnd + 1] != 0;
      qsizetype at = keyEnd + 3;
      for (int field = 0; field < 2; ++field) {  // the language tag, the translated keyword
        const qsizetype end = data.indexOf('\0', at);
        if (end < 0) return true;
        at = end + 1;
      }
      text = data.sliced(at);
    }
    XmpPacketPlace place;
    place.hideAt = hideAt;
    place.hideAs = 'x';
    // A raw profile is hex, two characters a byte, with a short header.
    const qsizetype limit =
        packet ? kMaxKeptXmpBytes : 2 * kMaxDecodedXmpBytes + 2 * (kMaxDecodedXmpBytes / 36) + 64;
    if (!compressed) {
      if (packet) place.packet = text.toByteArray();
      place.oversized = text.size() > (packet ? kMaxDecodedXmpBytes : limit);
    } else if (const std::optional<QByteArray> inflated = Inflated(text, limit)) {
      if (packet) place.packet = *inflated;
      place.oversized = inflated->size() > (packet ? kMaxDecodedXmpBytes : limit);
    } else {
      place.oversized = true;  // too large to keep, or damaged: exiv2 need not look either
    }
    found.push_back(std::move(place));
    return true;
  });
}

// Tag 700 of the first image directory.
void FindInTiff(const QByteArray& bytes, std::vector<XmpPacketPlace>& found) {
  const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
  const qsizetype n = bytes.size();
  if (n < 8) return;
  const bool little = d[0] == 'I';
  auto u16 = [&](qsizetype at) {
    return little ? qFromLittleEndian<quint16>(d + at) : qFromBigEndian<quint16>(d + at);
  };
  auto u32 = [&](qsizetype at) {
    return little ? qFromLittleEndian<quint32>(d + at) : qFromBigEndian<quint32>(d + at);
  };
  const quint32 ifd = u32(4);
  if (ifd > quint32(n - 2)) return;
  const quint32 entries = u16(ifd);
  for (quint32 i = 0; i < entries; ++i) {
    const qsizetype entry = qsizetype(ifd) + 2 + 12 * qsizetype(i);
    if (entry + 12 > n) return;
    if (u16(entry) != 700) continue;
    const quint32 count = u32(entry + 4);
    const qsizetype at = count <= 4 ? entry + 8 : qsizetype(u32(entry + 8));
    if (at > n || count > quint64(n - at)) return;
    // A tag number no reader knows: the tag's first byte is 0x02 in either order.
    found.push_back(Plain(QByteArrayView(bytes.constData() + at, qsizetype(count)), entry + (little ? 1 : 0),
                          char(0xFE)));
    return;
  }
}

// The "XMP " chunk of a RIFF WebP file.
void FindInWebp(const QByteArray& bytes, std::vector<XmpPacketPlace>& found) {
  const qsizetype n = bytes.size();
  for (qsizetype at = 12; at + 8 <= n;) {
    const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    if (size > quint64(n - at - 8)) return;
    if (std::memcmp(bytes.constData() + at, "XMP ", 4) == 0)
      found.push_back(Plain(QByteArrayView(bytes.constData() + at + 8, qsizetype(size)), at + 3, 'x'));
    at += 8 + qsizetype(size) + (size & 1);
  }
}

}  // namespace

std::vector<XmpPacketPlace> FindXmpPackets(const QByteArray& bytes, const QByteArray& format) {
  std::vector<XmpPacketPlace> found;
  if (format == "jpeg")
    FindInJpeg(bytes, found);
  else if (format == "png")
    FindInPng(bytes, found);
  else if (format == "tiff")
    FindInTiff(bytes, found);
  else if (format == "webp")
    FindInWebp(bytes, found);
  return found;
}
