/*
 * Tells an image's format by comparing its leading bytes with known signatures; a signature that
 * runs past the input does not match.
 */
#include "platform/ImageFormat.h"

#include <cstring>

bool HasMagicAt(const QByteArray& bytes, const char* magic, qsizetype length, qsizetype at) {
  return bytes.size() >= at + length && std::memcmp(bytes.constData() + at, magic, size_t(length)) == 0;
}

QByteArray SniffImageFormat(const QByteArray& bytes) {
  if (HasMagicAt(bytes, "\xFF\xD8\xFF", 3)) return "jpeg";
  if (HasMagicAt(bytes, "\x89PNG\r\n\x1A\n", 8)) return "png";
  if (HasMagicAt(bytes, "GIF87a", 6) || HasMagicAt(bytes, "GIF89a", 6)) return "gif";
  // Two letters prove little, so the 14-byte file header and the smallest, 12-byte DIB header must
  // fit too.
  if (HasMagicAt(bytes, "BM", 2) && bytes.size() >= 26) return "bmp";
  if (HasMagicAt(bytes, "II*\0", 4) || HasMagicAt(bytes, "MM\0*", 4)) return "tiff";
  if (HasMagicAt(bytes, "RIFF", 4) && HasMagicAt(bytes, "WEBP", 4, 8)) return "webp";
  // Room for the 6-byte header and one 16-byte directory entry.
  if (HasMagicAt(bytes, "\0\0\1\0", 4) && bytes.size() >= 22) return "ico";
  return {};
}
