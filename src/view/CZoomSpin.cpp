/*
 * Builds two stacked arrow buttons and turns their clicks, their auto-repeat and the up and down
 * keys into one signal, Stepped, with +1 or -1. No value or limit is kept here.
 */
#include "view/CZoomSpin.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

CZoomSpin::CZoomSpin(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::TabFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto makeButton = [this, layout](Qt::ArrowType arrow, int delta) {
    auto* button = new QToolButton(this);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    // Two half-height arrows, together no taller than the zoom box beside them.
    button->setMinimumSize(0, 0);
    // With Ignored the layout disregards the buttons' own size hints and shares the height between
    // them, so sizeHint below speaks for the whole control.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    connect(button, &QToolButton::clicked, this, [this, delta] { emit Stepped(delta); });
    layout->addWidget(button);
    return button;
  };
  m_pUp = makeButton(Qt::UpArrow, +1);
  m_pDown = makeButton(Qt::DownArrow, -1);
}

QSize CZoomSpin::sizeHint() const { return {16, 24}; }

QSize CZoomSpin::minimumSizeHint() const { return {12, 16}; }

void CZoomSpin::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) {
    emit Stepped(+1);
  } else if (event->key() == Qt::Key_Down) {
    emit Stepped(-1);
  } else {
    // The base class ignores keys it has no use for, which lets them travel on to the parent.
    QWidget::keyPressEvent(event);
  }
}
