#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "DocumentFakes.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "view/CKestrinView.h"
#include "view/CZoomBar.h"

// A real view on a real document, with its zoom bar, shown on the offscreen platform at an
// exact client size.
class ViewFixture : public ::testing::Test {
protected:
  ViewFixture() : doc(&prompt), view(&doc) {
    view.AttachZoomBar(&bar);
    doc.SetView(&view);
  }

  void SetClientSize(int w, int h) {
    view.resize(w + view.verticalScrollBar()->sizeHint().width(),
                h + view.horizontalScrollBar()->sizeHint().height());
    view.show();
    QApplication::processEvents();
    ASSERT_EQ(view.ClientSize(), QSize(w, h));
  }

  // Makes `image` the document's image as a paste would (fit, centre, starting state).
  void Load(const QImage& image) { ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(image))); }

  static QImage Solid(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
  }

  // The client area as the view paints it.
  QImage Frame() {
    QImage target(view.ClientSize(), QImage::Format_RGB32);
    target.fill(Qt::magenta);
    QPainter painter(&target);
    view.PaintClient(painter, target.rect());
    return target;
  }

  QWidget* Viewport() { return view.viewport(); }
  QPoint Logical(int x, int y) {
    const QPointF p = view.ToLogical({x, y});
    return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
  }

  void Wheel(int x, int y, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF pos = view.ToLogical({x, y});
    QWheelEvent event(pos, Viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(), &event);
  }

  void Press(int x, int y, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(Viewport(), button, Qt::NoModifier, Logical(x, y));
  }
  void Move(int x, int y) { QTest::mouseMove(Viewport(), Logical(x, y)); }
  void Release(int x, int y) {
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, Logical(x, y));
  }
  void Drag(int x0, int y0, int x1, int y1) {
    Press(x0, y0);
    Move((x0 + x1) / 2, (y0 + y1) / 2);
    Move(x1, y1);
    Release(x1, y1);
  }

  const std::vector<EyeRect>& Rects() const { return doc.Rects(); }
  // The rectangles a test starts from, drawn through the document (a step each).
  void SetRects(const std::vector<EyeRect>& rects) {
    doc.ClearRects();
    for (const EyeRect& r : rects) doc.AddRect(r);
  }
  size_t Entries() const { return size_t(doc.History().EntryCount()); }

  docfakes::FakePrompt prompt;
  CKestrinDoc doc;
  CZoomBar bar;
  CKestrinView view;
};
