/*
 * Turns a drawing function into icon pixmaps, painted anew on each request. The paint and pixmap
 * calls both go through scaledPixmap, paint with its device's pixel ratio and pixmap with 1, so
 * sizing and greying happen in one place.
 */
#include "app/CDrawnIconEngine.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <cmath>

CDrawnIconEngine::CDrawnIconEngine(QSizeF design, Painter painter)
    : m_design(design), m_painter(std::move(painter)) {}

QSize CDrawnIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) { return size; }

QPixmap CDrawnIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) {
  const QSize device(static_cast<int>(std::lround(size.width() * scale)),
                     static_cast<int>(std::lround(size.height() * scale)));
  QPixmap pixmap(device);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Whole device pixels per design unit where possible, so that 1-unit lines stay sharp.
    const qreal sx = device.width() / m_design.width(), sy = device.height() / m_design.height();
    const qreal unit = std::min(sx, sy);
    // Centres the canvas: a 16 x 15 design on 32 x 32 pixels gets unit 2 and a 1-pixel margin
    // above and below.
    p.translate((device.width() - m_design.width() * unit) / 2,
                (device.height() - m_design.height() * unit) / 2);
    p.scale(unit, unit);
    m_painter(p);
  }
  // Set only after the painting: a painter opened on a pixmap with a ratio would scale its
  // coordinates by it again.
  pixmap.setDevicePixelRatio(scale);
  // Greying needs the application's style; without an application object the normal picture is
  // returned.
  if (mode == QIcon::Disabled && qApp) {
    QStyleOption option;
    option.palette = QApplication::palette();
    return QApplication::style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
  }
  return pixmap;
}

QPixmap CDrawnIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
  return scaledPixmap(size, mode, state, 1.0);
}

void CDrawnIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
  const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
}

QIconEngine* CDrawnIconEngine::clone() const { return new CDrawnIconEngine(m_design, m_painter); }

QString CDrawnIconEngine::key() const { return QStringLiteral("CDrawnIconEngine"); }
