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
