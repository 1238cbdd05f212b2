#include "app/DrawnIcons.h"

#include <QPainter>
#include <QPainterPath>

#include "app/CDrawnIconEngine.h"

namespace {

const QSizeF kToolBarDesign(16, 15);

QPen Outline(const QColor& colour) {
  QPen pen(colour, 1.0);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

void DrawOpen(QPainter& p) {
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

void DrawSaveAs(QPainter& p) {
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

void DrawArrow(QPainter& p, bool mirrored) {
  if (mirrored) {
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
  for (qreal y = r.top() + 2.5; y < r.bottom() - 1; y += 2)
    p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

void DrawCopy(QPainter& p) {
  DrawPage(p, QRectF(1.5, 0.5, 8, 10));
  DrawPage(p, QRectF(6.5, 4.5, 8, 10));
}

void DrawPaste(QPainter& p) {
  p.setPen(Outline(QColor(0x5a, 0x3a, 0x18)));
  p.setBrush(QColor(0xc0, 0x8a, 0x48));
  p.drawRoundedRect(QRectF(1.5, 1.5, 10, 12.5), 1, 1);
  p.setBrush(QColor(0xb8, 0xb8, 0xc0));
  p.drawRect(QRectF(4.5, 0.5, 4, 2.5));
  DrawPage(p, QRectF(6.5, 5.5, 8, 9));
}

void DrawApplication(QPainter& p) {
  // An eye on a teal tile: a clean dark pupil with its catch-light.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1d, 0x6f, 0x78));
  p.drawRoundedRect(QRectF(1, 1, 46, 46), 9, 9);
  QPainterPath eye;
  eye.moveTo(5, 24);
  eye.cubicTo(14, 10, 34, 10, 43, 24);
  eye.cubicTo(34, 38, 14, 38, 5, 24);
  p.setBrush(Qt::white);
  p.drawPath(eye);
  p.setBrush(QColor(0x7a, 0x4a, 0x22));
  p.drawEllipse(QPointF(24, 24), 10, 10);
  p.setBrush(QColor(0x14, 0x10, 0x10));
  p.drawEllipse(QPointF(24, 24), 5, 5);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(27, 21), 2, 2);
}

}  // namespace

QIcon ToolBarIcon(Command id) {
  CDrawnIconEngine::Painter painter;
  switch (id) {
    case Command::Open:
      painter = DrawOpen;
      break;
    case Command::SaveAs:
      painter = DrawSaveAs;
      break;
    case Command::Undo:
      painter = [](QPainter& p) { DrawArrow(p, false); };
      break;
    case Command::Redo:
      painter = [](QPainter& p) { DrawArrow(p, true); };
      break;
    case Command::Copy:
      painter = DrawCopy;
      break;
    case Command::Paste:
      painter = DrawPaste;
      break;
    default:
      return QIcon();
  }
  return QIcon(new CDrawnIconEngine(kToolBarDesign, painter));
}

QIcon ApplicationIcon() { return QIcon(new CDrawnIconEngine(QSizeF(48, 48), DrawApplication)); }
