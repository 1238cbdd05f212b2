#pragma once

#include <QByteArray>

// The decoder that would be used for `bytes`, told from their first bytes, never from a file
// name: "jpeg", "png", "gif", "bmp", "tiff", "webp" or "ico"; empty when none. Both the image
// reader and the metadata reader go by it.
QByteArray SniffImageFormat(const QByteArray& bytes);

// True when `bytes` hold the `length` bytes of `magic` at `at`.
bool HasMagicAt(const QByteArray& bytes, const char* magic, qsizetype length, qsizetype at = 0);
