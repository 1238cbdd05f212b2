#pragma once

#include <QByteArray>
#include <vector>

// Where an encoded file keeps its XMP, found without parsing any of it.
//
// exiv2 decodes (and encodes) an XMP packet in time that grows with the square of its property
// count: a 7 MB packet takes twenty minutes. So a packet above kMaxDecodedXmpBytes is never
// handed to it. This finds every packet of a JPEG (APP1 segments), PNG (iTXt, and the "raw
// profile" text chunks image tools write), TIFF (tag 700 of the first directory) or WebP ("XMP "
// chunk), tells its size, and says which byte to change in a copy of the file so that exiv2
// passes over it as something else.

// The largest packet exiv2 is given: all one JPEG APP1 segment can hold (65,535 less the length
// field and the 29-byte signature), so no standard JPEG is affected. At this size, with the
// densest properties (a one-digit attribute each), exiv2 takes 0.13 s to read a packet and 0.18 s
// to prepare it for saving on the machine where it was measured; at four times the size, 14 times
// as long.
inline constexpr qsizetype kMaxDecodedXmpBytes = 65535 - 2 - 29;

// A packet kept as bytes without being decoded may be up to this large (a compressed one is
// inflated up to it); beyond, it is left out.
inline constexpr qsizetype kMaxKeptXmpBytes = 16 * 1024 * 1024;

struct XmpPacketPlace {
  // The packet as the file holds it: its text, inflated when the file compresses it. Empty when
  // it was compressed and would inflate past kMaxKeptXmpBytes (or is damaged), or when it is
  // a legacy hex "raw profile" (which is only ever decoded, never kept whole).
  QByteArray packet;
  // True when the packet would be larger than kMaxDecodedXmpBytes, whether or not it is kept.
  bool oversized = false;
  // The byte of the file to change, and its new value, so that exiv2 no longer sees a packet
  // there.
  qsizetype hideAt = -1;
  char hideAs = 0;
};

// Every XMP packet in `bytes` of the given format ("jpeg", "png", "tiff", "webp"), in file order.
std::vector<XmpPacketPlace> FindXmpPackets(const QByteArray& bytes, const QByteArray& format);
