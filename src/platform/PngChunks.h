#pragma once

#include <QByteArrayView>
#include <QtEndian>

// Calls `visit(type, data)` for each chunk of a PNG file that comes before its image data and
// lies whole inside `png`, in order; stops early when `visit` answers false.
template <typename Visit>
void VisitPngHeaderChunks(QByteArrayView png, Visit&& visit) {
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const quint32 length = qFromBigEndian<quint32>(png.data() + at);
    const QByteArrayView type = png.sliced(at + 4, 4);
    if (type == "IDAT" || type == "IEND" || length > quint32(png.size() - at - 12)) return;
    if (!visit(type, png.sliced(at + 8, qsizetype(length)))) return;
    at += 12 + qsizetype(length);
  }
}

// Whether the chunks of a PNG file of `fileSize` bytes, whose first bytes are `png`, are laid
// out soundly as far as those bytes show: each has a type of four letters and a length a chunk
// may have, and ends (CRC included) within the file. libpng allocates what a chunk claims before
// it reads it, so a few bytes claiming 2 GB would cost that much; a chunk cut short is data that
// ran out, which is refused. The walk ends at IEND (what follows is not the picture's, and a
// missing CRC there takes nothing from it), at the end of the file after a whole chunk (the
// decoder judges a missing IEND), or where `png` ends inside a longer file.
inline bool PngChunksFit(QByteArrayView png, qint64 fileSize) {
  constexpr quint32 kMaxChunkLength = 0x7FFFFFFF;
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  for (qint64 at = 8;;) {
    if (at == fileSize) return true;
    if (fileSize - at < 8) return false;
    if (at + 8 > png.size()) return true;
    const quint32 length = qFromBigEndian<quint32>(png.data() + at);
    const QByteArrayView type = png.sliced(qsizetype(at) + 4, 4);
    for (char c : type)
      if (!isLetter(c)) return false;
    if (type == "IEND") return true;
    if (length > kMaxChunkLength || qint64(length) > fileSize - at - 12) return false;
    at += 12 + qint64(length);
  }
}
