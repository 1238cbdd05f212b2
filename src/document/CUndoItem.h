#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "document/CBitmapHolder.h"
#include "redeye/EyeRect.h"

// One complete editing state. Copies share the working image and copy the rectangle list.
class CUndoItem {
public:
  virtual ~CUndoItem() = default;

  std::shared_ptr<const CBitmapHolder> m_pImage;
  std::vector<EyeRect> m_rects;  // the last element is the active rectangle
  int32_t m_nKind = 1;           // 0: starting state, 1: recorded after an edit
  float m_fZoom = 100.0f;        // the view's zoom in percent
  int32_t m_nScrollX = 0;        // the view's scroll position in view pixels
  int32_t m_nScrollY = 0;
};
