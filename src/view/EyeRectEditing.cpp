/*
 * Finds what part of an eye rectangle the mouse is on and computes the rectangle that a drag
 * produces. HitTest projects the rectangles with ToScreen and measures in client pixels, while
 * ResizeRect works in image pixels and takes the handle kind that HitTest reports. The functions
 * share no state, and sums and differences are formed in 64 bits before being narrowed.
 */
#include "view/EyeRectEditing.h"

#include <algorithm>
#include <cstdlib>

ScreenRect ToScreen(const EyeRect& rect, const ViewMapping& m) {
  ScreenRect s;
  s.L = ImageToClient(rect.X, m.scale, m.scrollX);
  s.T = ImageToClient(rect.Y, m.scale, m.scrollY);
  // Widened before the addition, since X + Width can exceed the int32_t range.
  s.R = ImageToClient(static_cast<int64_t>(rect.X) + rect.Width, m.scale, m.scrollX);
  s.B = ImageToClient(static_cast<int64_t>(rect.Y) + rect.Height, m.scale, m.scrollY);
  return s;
}

HitResult HitTest(const std::vector<EyeRect>& rects, const ViewMapping& mapping, QPoint p) {
  HitResult best;
  int64_t bestScore = INT32_MAX;
  const int64_t px = p.x(), py = p.y();
  // Running backwards with a strict comparison below is what lets the later rectangle keep a tie.
  for (int i = static_cast<int>(rects.size()) - 1; i >= 0; --i) {
    const ScreenRect s = ToScreen(rects[static_cast<size_t>(i)], mapping);
    const int64_t dL = std::llabs(px - s.L), dR = std::llabs(px - s.R);
    const int64_t dT = std::llabs(py - s.T), dB = std::llabs(py - s.B);
    const bool nearL = dL <= kHitTolerance;
    const bool nearR = !nearL && dR <= kHitTolerance;  // the left edge wins over the right
    bool nearT = dT <= kHitTolerance;
    bool nearB = dB <= kHitTolerance;
    // On a flat rectangle both edges can be in reach: with T = 10 and B = 14, y = 12 is 2 from
    // each, so the bottom is kept; y = 11 keeps the top.
    if (nearT && nearB) {
      // Keep the edge farther from the point; on a tie the bottom one.
      if (dT > dB)
        nearB = false;
      else
        nearT = false;
    }
    const bool insideX = s.L < px && px < s.R;
    const bool insideY = s.T < py && py < s.B;
    int kind = kHandleNone;
    int64_t score = 0;
    if (nearT) {
      // A corner scores the smaller of its two distances, so a point 3 beside the corner but
      // exactly on the top line scores 0.
      if (nearL)
        kind = kHandleTopLeft, score = std::min(dL, dT);
      else if (nearR)
        kind = kHandleTopRight, score = std::min(dR, dT);
      else if (insideX)
        kind = kHandleTop, score = dT;
    } else if (nearR) {
      if (nearB)
        kind = kHandleBottomRight, score = std::min(dR, dB);
      else if (insideY)
        kind = kHandleRight, score = dR;
    } else if (nearB) {
      if (nearL)
        kind = kHandleBottomLeft, score = std::min(dL, dB);
      else if (insideX)
        kind = kHandleBottom, score = dB;
    } else if (nearL) {
      if (insideY) kind = kHandleLeft, score = dL;
    }
    if (kind == kHandleNone) continue;
    if (score < bestScore) {
      bestScore = score;
      best = {kind, i};
      // Nothing can beat 0, and an equal score would not replace it.
      if (score == 0) break;
    }
  }
  return best;
}

EyeRect RectFromDrag(QPoint anchor, QPoint current) {
  EyeRect r;
  r.X = std::min(anchor.x(), current.x());
  r.Y = std::min(anchor.y(), current.y());
  // The extent is the plain difference: dragging from 10 to 15 gives 5, and a drag that has not
  // moved gives 0.
  r.Width = SaturateToInt32(static_cast<int64_t>(std::llabs(static_cast<int64_t>(current.x()) - anchor.x())));
  r.Height =
      SaturateToInt32(static_cast<int64_t>(std::llabs(static_cast<int64_t>(current.y()) - anchor.y())));
  return r;
}

EyeRect ResizeRect(const EyeRect& rect, int handle, QPoint p) {
  const int64_t oldLeft = rect.X, oldTop = rect.Y;
  const int64_t oldRight = oldLeft + rect.Width, oldBottom = oldTop + rect.Height;
  int64_t left = oldLeft, top = oldTop, right = oldRight, bottom = oldBottom;
  const bool moveLeft = handle == kHandleTopLeft || handle == kHandleBottomLeft || handle == kHandleLeft;
  const bool moveRight = handle == kHandleTopRight || handle == kHandleRight || handle == kHandleBottomRight;
  const bool moveTop = handle == kHandleTopLeft || handle == kHandleTop || handle == kHandleTopRight;
  const bool moveBottom =
      handle == kHandleBottomRight || handle == kHandleBottom || handle == kHandleBottomLeft;
  // With X = 10 and Width = 20, dragging the left edge to 35 stops it at 30 - 2 = 28. A rectangle
  // already narrower than 2 is widened to 2 by the same limit.
  if (moveLeft) left = std::min<int64_t>(p.x(), oldRight - kMinResizeExtent);
  if (moveRight) right = std::max<int64_t>(p.x(), oldLeft + kMinResizeExtent);
  if (moveTop) top = std::min<int64_t>(p.y(), oldBottom - kMinResizeExtent);
  if (moveBottom) bottom = std::max<int64_t>(p.y(), oldTop + kMinResizeExtent);
  EyeRect r;
  r.X = SaturateToInt32(left);
  r.Y = SaturateToInt32(top);
  // Measured from the stored r.X rather than from left, so the right edge stays put even if
  // narrowing changed the left one.
  r.Width = SaturateToInt32(right - r.X);
  r.Height = SaturateToInt32(bottom - r.Y);
  return r;
}
