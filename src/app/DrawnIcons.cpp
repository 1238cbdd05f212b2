/*
 * Draws the tool-bar pictures in fixed coordinates on a 16 x 15 canvas and wraps them as icons.
 * ToolBarIcon hands a painter function, with that canvas size, to a CDrawnIconEngine. Each painter
 * sets its own pen and brush before its first shape, and later shapes cover earlier ones, so the
 * order of drawing is part of the picture.
 */
#include "app/DrawnIcons.h"

#include <QPainter>
#include <QPainterPath>

#include "app/CDrawnIconEngine.h"

namespace {

const QSizeF kToolBarDesign(16, 15);

// One unit wide, so an edge on a half coordinate fills a whole unit: at 1.5 it covers 1 to 2. The
// miter join keeps corners pointed.
QPen Outline(const QColor& colour) {
  QPen pen(colour, 1.0);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

void DrawArrow(QPainter& p, bool mirrored) {
  if (mirrored) {
    // Maps x to 16 - x, so the arrow's tip at x = 1 lands at 15.
    p.translate(16, 0);
    p.scale(-1, 1);
  }
  // A curved arrow turning back to the left.
  QPen pen(QColor(0x1f, 0x5f, 0xbf), 2.0);
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  QPainterPath arc;
  arc.moveTo(4.5, 6);
  arc.cubicTo(9, 2.5, 15, 4.5, 14, 9.5);
  arc.cubicTo(13.5, 12, 11.5, 13, 9.5, 13);
  p.drawPath(arc);
  // The head has no outline and goes over the start of the shaft at (4.5, 6), hiding its flat end.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x5f, 0xbf));
  QPolygonF head;
  head << QPointF(1, 7.5) << QPointF(7, 2) << QPointF(8, 9);
  p.drawPolygon(head);
}

void DrawPage(QPainter& p, const QRectF& r) {
  p.setPen(Outline(QColor(0x50, 0x50, 0x58)));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setPen(Outline(QColor(0x90, 0x98, 0xb0)));
  // The lines stop short of the bottom edge: a page from 0.5 to 10.5 gets them at 3, 5, 7 and 9.
  for (qreal y = r.top() + 2.5; y < r.bottom() - 1; y += 2)
    p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

}  // namespace

void PaintOpenIcon(QPainter& p) {
  // A folder with its flap open.
  p.setPen(Outline(QColor(0x8a, 0x62, 0x10)));
  p.setBrush(QColor(0xf0, 0xc0, 0x50));
  QPainterPath back;
  back.moveTo(1.5, 3.5);
  back.lineTo(5.5, 3.5);
  back.lineTo(7, 5);
  back.lineTo(12.5, 5);
  back.lineTo(12.5, 12.5);
  back.lineTo(1.5, 12.5);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(QColor(0xfa, 0xda, 0x80));
  QPainterPath flap;
  flap.moveTo(1.5, 12.5);
  flap.lineTo(4, 7.5);
  flap.lineTo(15, 7.5);
  flap.lineTo(12.5, 12.5);
  flap.closeSubpath();
  p.drawPath(flap);
}

void PaintSaveAsIcon(QPainter& p) {
  // A diskette with its label and shutter, and a pencil for the new name.
  p.setPen(Outline(QColor(0x1c, 0x3a, 0x78)));
  p.setBrush(QColor(0x3c, 0x6e, 0xc8));
  p.drawRect(QRectF(1.5, 1.5, 11, 12));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(3.5, 2.5, 7, 5));
  p.setBrush(QColor(0x9a, 0xb0, 0xd8));
  p.drawRect(QRectF(4, 10, 6, 3.5));
  p.setPen(Outline(QColor(0x50, 0x30, 0x10)));
  p.setBrush(QColor(0xf2, 0xb8, 0x3c));
  QPainterPath pencil;
  pencil.moveTo(9.5, 13.5);
  pencil.lineTo(10.2, 11.3);
  pencil.lineTo(14.3, 7.2);
  pencil.lineTo(15.8, 8.7);
  pencil.lineTo(11.7, 12.8);
  pencil.closeSubpath();
  p.drawPath(pencil);
}

void PaintUndoIcon(QPainter& p) { DrawArrow(p, false); }

void PaintRedoIcon(QPainter& p) { DrawArrow(p, true); }

void PaintCopyIcon(QPainter& p) {
  DrawPage(p, QRectF(1.5, 0.5, 8, 10));
  DrawPage(p, QRectF(6.5, 4.5, 8, 10));
}

void PaintPasteIcon(QPainter& p) {
  p.setPen(Outline(QColor(0x5a, 0x3a, 0x18)));
  p.setBrush(QColor(0xc0, 0x8a, 0x48));
  p.drawRoundedRect(QRectF(1.5, 1.5, 10, 12.5), 1, 1);
  p.setBrush(QColor(0xb8, 0xb8, 0xc0));
  p.drawRect(QRectF(4.5, 0.5, 4, 2.5));
  DrawPage(p, QRectF(6.5, 5.5, 8, 9));
}

QIcon ToolBarIcon(IconPainter paint) {
  // The QIcon takes ownership of the engine.
  return paint ? QIcon(new CDrawnIconEngine(kToolBarDesign, paint)) : QIcon();
}

QIcon ApplicationIcon() {
  // The resource lives in a static library: nothing else would pull it into the program.
  [[maybe_unused]] static const bool registered = [] {
    // The macro does not work inside a namespace, so this function has to stay at global scope.
    // The static runs it once, on the first call.
    Q_INIT_RESOURCE(kestrin);
    return true;
  }();
  return QIcon(QStringLiteral(":/kestrin.svg"));
}
