#include "exchange/FileGroupDescriptor.h"

#include "platform/ByteBlock.h"

namespace FileGroupDescriptor {

std::optional<QString> SingleFileName(QByteArrayView block) {
  const auto count = ByteBlock::U32(block, 0);
  if (!count || *count != 1) return std::nullopt;

  // A source may hand over a block cut short, or a name that fills its buffer without a
  // terminator: look for the NUL only where both the buffer and the block have room.
  QString name;
  for (int i = 0; i < kNameUnits; ++i) {
    const auto unit = ByteBlock::U16(block, kNameOffset + 2 * int64_t(i));
    if (!unit) return std::nullopt;
    if (*unit == 0) return name;
    name.append(QChar(char16_t(*unit)));
  }
  return std::nullopt;
}

}  // namespace FileGroupDescriptor
