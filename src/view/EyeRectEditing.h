#pragma once

#include <QPoint>
#include <cstdint>
#include <vector>

#include "redeye/EyeRect.h"
#include "view/ViewGeometry.h"

// Mouse editing of eye rectangles as plain functions: the hit test with its tolerance and tie
// rules, the new rectangle of a drag, and a resize that never turns a rectangle inside out.

// What a point is near: 0 none, 1 top-left, 2 top, 3 top-right, 4 right, 5 bottom-right,
// 6 bottom, 7 bottom-left, 8 left. In a drag, 0 means a new rectangle.
enum HandleKind : int {
  kHandleNone = 0,
  kHandleTopLeft = 1,
  kHandleTop = 2,
  kHandleTopRight = 3,
  kHandleRight = 4,
  kHandleBottomRight = 5,
  kHandleBottom = 6,
  kHandleBottomLeft = 7,
  kHandleLeft = 8,
};

// A point this close to an edge (in client pixels, at any zoom) is on it.
constexpr int32_t kHitTolerance = 3;
// A resized edge stops this many image pixels short of the opposite edge.
constexpr int32_t kMinResizeExtent = 2;

// A rectangle's edges in client pixels; the far edges come from the far image coordinates.
struct ScreenRect {
  int32_t L = 0, T = 0, R = 0, B = 0;
};
ScreenRect ToScreen(const EyeRect& rect, const ViewMapping& mapping);

struct HitResult {
  int kind = kHandleNone;
  int index = -1;  // the rectangle hit, -1 for none
};

// The edge or corner at point `p`. Later rectangles are visited first; a smaller distance wins,
// on equal distance the later rectangle; distance 0 ends the search.
HitResult HitTest(const std::vector<EyeRect>& rects, const ViewMapping& mapping, QPoint p);

// The rectangle spanned by the start and the present point of a new drag.
EyeRect RectFromDrag(QPoint anchor, QPoint current);

// `rect` with the edges of `handle` moved to image point `p`, each stopping kMinResizeExtent
// short of the opposite edge.
EyeRect ResizeRect(const EyeRect& rect, int handle, QPoint p);
