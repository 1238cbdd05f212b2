#pragma once

#include <cstdint>

// An eye rectangle in image pixels. Not clipped to the image: it may start left of or above
// the image and reach past its right or bottom edge.
struct EyeRect {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;

  friend bool operator==(const EyeRect&, const EyeRect&) = default;
};
