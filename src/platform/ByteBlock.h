#pragma once

#include <QByteArrayView>
#include <cstdint>
#include <optional>

// Little-endian reads from a block that came from another program. Every read is checked
// against the block's end: a field past the end yields nothing instead of reading beyond it.
namespace ByteBlock {

inline std::optional<uint32_t> U32(QByteArrayView block, int64_t offset) {
  if (offset < 0 || offset > block.size() - 4) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(block.data()) + offset;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline std::optional<int32_t> I32(QByteArrayView block, int64_t offset) {
  const auto v = U32(block, offset);
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

inline std::optional<uint16_t> U16(QByteArrayView block, int64_t offset) {
  if (offset < 0 || offset > block.size() - 2) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(block.data()) + offset;
  return uint16_t(p[0] | p[1] << 8);
}

}  // namespace ByteBlock
