#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// The wide-character file group descriptor that a source offers with a virtual file
// ("FileGroupDescriptorW"): a 32-bit item count, then one 592-byte descriptor per item whose
// file name (a NUL-terminated UTF-16 string in a buffer of 260 units) starts 72 bytes in, so
// at byte 76 of the block for the first item.
namespace FileGroupDescriptor {

inline constexpr int kNameOffset = 76;
inline constexpr int kNameUnits = 260;

// The first item's file name when the block counts exactly one item and the name is
// terminated inside both its buffer and the block; nothing otherwise. Only the count and the
// name are read; the rest of the descriptor is ignored.
std::optional<QString> SingleFileName(QByteArrayView block);

}  // namespace FileGroupDescriptor
