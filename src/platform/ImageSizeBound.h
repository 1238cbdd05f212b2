#pragma once

#include <cstdint>

// The largest pixel buffer (stride x height) a working image may have: it must fit a signed
// 32-bit integer. Decoders check what a file claims against it before allocating anything.
inline constexpr int64_t kMaxImageBufferBytes = INT32_MAX;

// True when a width x height image of `bytesPerPixel`, rows padded to 4 bytes, fits the bound.
constexpr bool FitsImageSizeBound(int64_t width, int64_t height, int bytesPerPixel) {
  if (width <= 0 || height <= 0) return false;
  if (width > kMaxImageBufferBytes || height > kMaxImageBufferBytes) return false;
  const int64_t stride = (width * bytesPerPixel + 3) / 4 * 4;
  return stride <= kMaxImageBufferBytes / height;
}
