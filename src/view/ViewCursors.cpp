#include "view/ViewCursors.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cmath>

#include "view/EyeRectEditing.h"

namespace {
constexpr int kCursorSize = 32;
// The cross spans 1 .. 19, one pixel in from the edge, so that the left and top arms get their
// white tips as the right and bottom do.
constexpr int kCrossCentre = 10;
constexpr int kCrossHalf = 9;
constexpr int kHollow = 1;  // pixels left open on each side of the centre
}  // namespace

QImage CrosshairImage(qreal dpr) {
  const int scale = std::max(1, static_cast<int>(std::lround(dpr)));
  QImage image(kCursorSize * scale, kCursorSize * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // The four arms in logical pixels, from the centre outwards, leaving the centre open.
  const QRect arms[] = {
      QRect(kCrossCentre - kCrossHalf, kCrossCentre, kCrossHalf - kHollow, 1),   // left
      QRect(kCrossCentre + kHollow + 1, kCrossCentre, kCrossHalf - kHollow, 1),  // right
      QRect(kCrossCentre, kCrossCentre - kCrossHalf, 1, kCrossHalf - kHollow),   // top
      QRect(kCrossCentre, kCrossCentre + kHollow + 1, 1, kCrossHalf - kHollow),  // bottom
  };
  auto device = [scale](const QRect& r) {
    return QRect(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
  };
  for (const QRect& arm : arms) p.fillRect(device(arm).adjusted(-1, -1, 1, 1), Qt::white);
  for (const QRect& arm : arms) p.fillRect(device(arm), Qt::black);
  // The centre stays open, so the pixel under the hot spot remains visible.
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.fillRect(device(QRect(kCrossCentre - kHollow, kCrossCentre - kHollow, 2 * kHollow + 1, 2 * kHollow + 1)),
             Qt::transparent);
  p.end();
  image.setDevicePixelRatio(scale);
  return image;
}

QCursor CrosshairCursor(qreal dpr) {
  const QPixmap pixmap = QPixmap::fromImage(CrosshairImage(dpr));
  return QCursor(pixmap, kCrossCentre, kCrossCentre);
}

QCursor CursorForHandle(int kind, qreal dpr) {
  switch (kind) {
    case kHandleTopLeft:
    case kHandleBottomRight:
      return QCursor(Qt::SizeFDiagCursor);
    case kHandleTop:
    case kHandleBottom:
      return QCursor(Qt::SizeVerCursor);
    case kHandleTopRight:
    case kHandleBottomLeft:
      return QCursor(Qt::SizeBDiagCursor);
    case kHandleRight:
    case kHandleLeft:
      return QCursor(Qt::SizeHorCursor);
    default:
      return CrosshairCursor(dpr);
  }
}
