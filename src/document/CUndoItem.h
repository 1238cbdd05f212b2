#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "document/CBitmapHolder.h"
#include "redeye/EyeRect.h"

// One editing state: the working image, the eye rectangles, and the view's zoom and scroll when
// it was recorded. Copies share the image and copy the rectangle list. All states of one
// picture share one working image, whose pixels the history moves between states (CPixelPatch).
class CUndoItem {
public:
  virtual ~CUndoItem() = default;

  std::shared_ptr<const CBitmapHolder> m_pImage;
  std::vector<EyeRect> m_rects;  // the last element is the active rectangle
  float m_fZoom = 100.0f;        // the view's zoom in percent
  int32_t m_nScrollX = 0;        // the view's scroll position in view pixels
  int32_t m_nScrollY = 0;
};
