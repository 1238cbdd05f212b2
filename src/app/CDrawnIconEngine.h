#pragma once

#include <QIconEngine>
#include <QSizeF>
#include <functional>

// An icon painted by code at whatever size and pixel ratio is asked for, so that tool-bar
// pictures stay crisp on high-DPI screens. The painter function draws into a `design`-sized
// logical canvas (for tool-bar buttons 16 x 15); the engine scales it to the target.
class CDrawnIconEngine : public QIconEngine {
public:
  using Painter = std::function<void(QPainter&)>;

  CDrawnIconEngine(QSizeF design, Painter painter);

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QIconEngine* clone() const override;
  QString key() const override;

private:
  QSizeF m_design;
  Painter m_painter;
};
