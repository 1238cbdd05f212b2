/*
 * Converts file names between the system's bytes and QString without losing bytes that are not
 * UTF-8. Outside Windows, the way in tries a sequence at each position and escapes one byte when
 * there is none; the way out walks the UTF-16 units and undoes this. Both directions must agree on
 * the escape range, or a name would not come back as the same bytes.
 */
#include "platform/NativePath.h"

#include <QCoreApplication>
#include <cstdint>

#ifndef Q_OS_WIN
namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + byte 0x80..0xFF

void AppendCodePoint(QString& out, char32_t c) {
  if (c < 0x10000) {
    out.append(QChar(char16_t(c)));
  } else {
    out.append(QChar(QChar::highSurrogate(c)));
    out.append(QChar(QChar::lowSurrogate(c)));
  }
}

// The length of the well-formed UTF-8 sequence at `p` (at most `left` bytes), 0 when there is
// none: no overlong forms, no surrogates, nothing above U+10FFFF.
int SequenceLength(const uint8_t* p, qsizetype left, char32_t& c) {
  // Reads a byte at once, so `left` must be at least 1. `c` may hold a partial value when the
  // answer is 0.
  const uint8_t b = p[0];
  int length;
  char32_t min;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    length = 2, min = 0x80, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, min = 0x800, c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, min = 0x10000, c = b & 0x07;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // ED B2 80 would decode to U+DC80, which is an escape here. Refusing it makes each of its three
  // bytes an escape of its own, so all three come back instead of the single byte 80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(QByteArray& out, char32_t c) {
  if (c < 0x80) {
    out.append(char(c));
  } else if (c < 0x800) {
    out.append(char(0xC0 | (c >> 6))).append(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.append(char(0xE0 | (c >> 12))).append(char(0x80 | ((c >> 6) & 0x3F))).append(char(0x80 | (c & 0x3F)));
  } else {
    out.append(char(0xF0 | (c >> 18)))
        .append(char(0x80 | ((c >> 12) & 0x3F)))
        .append(char(0x80 | ((c >> 6) & 0x3F)))
        .append(char(0x80 | (c & 0x3F)));
  }
}

}  // namespace
#endif

QString PathFromNative(const QByteArray& bytes) {
#ifdef Q_OS_WIN
  return QString::fromLocal8Bit(bytes);
#else
  QString out;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
  const qsizetype size = bytes.size();
  for (qsizetype i = 0; i < size;) {
    char32_t c = 0;
    const int length = SequenceLength(p + i, size - i, c);
    if (length == 0) {
      // Only bytes 0x80 and above can start or break a sequence.
      out.append(QChar(char16_t(kEscapeBase + p[i])));
      // Steps over one byte only, since the next may start a valid sequence: E3 41 becomes U+DCE3
      // and then "A".
      ++i;
    } else {
      AppendCodePoint(out, c);
      i += length;
    }
  }
  return out;
#endif
}

// A null pointer gives a null string.
QString PathFromNative(const char* bytes) { return bytes ? PathFromNative(QByteArray(bytes)) : QString(); }

QByteArray NativeFromPath(const QString& path) {
#ifdef Q_OS_WIN
  return path.toLocal8Bit();
#else
  QByteArray out;
  out.reserve(path.size());
  const qsizetype size = path.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t u = path[i].unicode();
    // Pairs must be tested before escapes, because the low half of a real pair can lie in the
    // escape range: U+1F480 is D83D DC80, and its DC80 is not an escaped byte 80.
    if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(path[i + 1].unicode())) {
      AppendUtf8(out, QChar::surrogateToUcs4(u, path[i + 1].unicode()));
      ++i;
    } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
      out.append(char(u - kEscapeBase));
    } else if (QChar::isSurrogate(u)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
#endif
}

QStringList ArgumentsFromNative(int argc, char** argv) {
#if defined(_WIN32)
  (void)argc;
  (void)argv;
  return QCoreApplication::arguments().mid(1);
#else
  QStringList args;
  // Starts at 1 to pass over the program name; an `argc` of 0 gives an empty list.
  for (int i = 1; i < argc; ++i) args << PathFromNative(argv[i]);
  return args;
#endif
}
