// The view's zoom and scroll through real events: fitting on open, the wheel, the zoom box, the
// up-down control, and zooms far outside the usual range.
#include <QToolButton>

#include "ViewFixture.h"
#include "ZoomBarWidgets.h"

// Sends wheel, key, mouse and focus events to the view and the zoom bar, then checks the view's
// zoom and scroll offsets, the scroll bars, the box's text and the rendered pixels. The client
// size is set before an image is loaded, because the fitted zoom and the scroll limits follow from
// both. Input from the bar reaches the view as a new zoom, and the view's zoom comes back as text
// in the box. Image points are compared through ClientToImage and ImageToClient, using the mapping
// read from the view before and after an event.
class ViewZoom : public ViewFixture {
protected:
  // `bar` is inherited, and a base class is constructed before its derived class's members, so
  // ZoomBarWidgets receives a bar that already exists.
  ZoomBarWidgets zoom{bar};
};

TEST_F(ViewZoom, OpensFittedAndCentred) {
  // The margins take 8 pixels on each side, so 816 x 616 leaves 800 x 600 and a 4000 x 3000 image
  // opens at 20 %. The 100000 pixel wide image would need 0.8 % and is raised to 5 %: its content
  // is 5000 + 16 = 5016 wide, and half of the 4200 pixels of overflow is the centred scroll.
  struct Case {
    int w, h, clientW, clientH;
    float zoom;
    int scrollX, scrollY;
  } cases[] = {
      {400, 300, 800, 600, 100.0f, 0, 0},
      {4000, 3000, 816, 616, 20.0f, 0, 0},
      {100000, 100, 816, 616, 5.0f, (5016 - 816) / 2, 0},
  };
  for (const Case& c : cases) {
    SetClientSize(c.clientW, c.clientH);
    // The same document is loaded again on each pass, so the single history entry expected below
    // also shows that a load starts the history afresh.
    Load(Solid(c.w, c.h, 0xFF336699));
    EXPECT_FLOAT_EQ(view.Zoom(), c.zoom) << c.w;
    EXPECT_EQ(view.ScrollX(), c.scrollX) << c.w;
    EXPECT_EQ(view.ScrollY(), c.scrollY) << c.w;
    EXPECT_EQ(view.horizontalScrollBar()->isEnabled(), c.scrollX > 0) << c.w;
    EXPECT_FALSE(view.verticalScrollBar()->isEnabled()) << c.w;
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());
    // The starting state is recorded with the view's zoom and scroll, and is the saved one.
    ASSERT_EQ(Entries(), 1u);
    EXPECT_FLOAT_EQ(doc.History().Entry(0).m_fZoom, c.zoom);
    EXPECT_EQ(doc.History().Entry(0).m_nScrollX, c.scrollX);
    EXPECT_EQ(doc.History().SavedIndex(), 0);
  }
}

TEST_F(ViewZoom, SmallImageSitsAtTheMarginOnTheBackground) {
  SetClientSize(800, 600);
  QImage image = Solid(400, 300, 0xFF102030);
  // The one red pixel marks the image's origin, so an offset of a single pixel in either direction
  // shows up.
  image.setPixel(0, 0, 0xFFFF0000);
  Load(image);
  const QImage frame = Frame();
  EXPECT_EQ(frame.pixel(8, 8), 0xFFFF0000u);
  EXPECT_EQ(frame.pixel(9, 9), 0xFF102030u);
  EXPECT_EQ(frame.pixel(407, 307), 0xFF102030u);
  // At 100 % the image covers 8 to 407 across and 8 to 307 down; the first four points lie one
  // pixel beyond each edge.
  for (QPoint p : {QPoint(7, 8), QPoint(8, 7), QPoint(408, 100), QPoint(100, 308), QPoint(799, 599)})
    EXPECT_EQ(frame.pixel(p), qRgb(219, 215, 213)) << p.x() << "," << p.y();
}

TEST_F(ViewZoom, CtrlWheelStepsAboutThePointerWithinLimits) {
  SetClientSize(800, 600);
  Load(Solid(2000, 1500, 0xFF808080));
  // A delta of 240 counts as two steps: 100 x 1.05 x 1.05 = 110.25. The limits cut 990 x 1.05 =
  // 1039.5 to 1000 and raise 5.1 / 1.05 = 4.86 to 5.
  struct Case {
    float from;
    int delta;
    float expected;
  } cases[] = {{100.0f, 120, 105.0f}, {100.0f, -120, 95.238095f}, {990.0f, 120, 1000.0f},
               {5.1f, -120, 5.0f},    {1000.0f, 120, 1000.0f},    {100.0f, 240, 110.25f}};
  for (const Case& c : cases) {
    view.SetZoom(c.from, -1, -1, true);
    Wheel(300, 200, c.delta, Qt::ControlModifier);
    EXPECT_NEAR(view.Zoom(), c.expected, 1e-3) << c.from << " " << c.delta;
    EXPECT_EQ(zoom.box->currentText(), QString::asprintf("%f", static_cast<double>(view.Zoom())));
  }
  // The image point under the pointer stays under it, away from the scroll limits.
  view.SetZoom(100.0f, -1, -1, true);
  // The limits at 100 % are 1216 and 916, so this position leaves room on both sides; at an end,
  // clamping would move the image under the pointer.
  view.ScrollTo(500, 400);
  const ViewMapping before = view.Mapping();
  // Here ix is 300 - 8 + 500 = 792. At 105 % that point is drawn about 832 pixels into the image,
  // so a scroll near 540 keeps it at client x 300.
  const int ix = ClientToImage(300, before.scale, before.scrollX);
  const int iy = ClientToImage(200, before.scale, before.scrollY);
  Wheel(300, 200, 120, Qt::ControlModifier);
  const ViewMapping after = view.Mapping();
  // Scroll offsets are whole pixels, so the point can move by a rounding step; hence the tolerance
  // of 1.
  EXPECT_NEAR(ClientToImage(300, after.scale, after.scrollX), ix, 1);
  EXPECT_NEAR(ClientToImage(200, after.scale, after.scrollY), iy, 1);
  EXPECT_NEAR(ImageToClient(ix, after.scale, after.scrollX), 300, 1);
}

TEST_F(ViewZoom, WheelScrolls24PixelsANotchVerticallyOnly) {
  SetClientSize(800, 600);
  Load(Solid(2000, 1500, 0xFF808080));
  view.SetZoom(100.0f, -1, -1, true);
  view.ScrollTo(100, 100);
  Wheel(10, 10, -120);
  EXPECT_EQ(view.ScrollY(), 124);
  EXPECT_EQ(view.verticalScrollBar()->value(), 124);
  // Two notches up from 124 take off 48 pixels, leaving 76.
  Wheel(10, 10, 120);
  Wheel(10, 10, 120);
  EXPECT_EQ(view.ScrollY(), 76);
  EXPECT_EQ(view.ScrollX(), 100);
  // Twenty notches ask for 480 pixels where only 76 remain, so this ends at the lower limit.
  for (int i = 0; i < 20; ++i) Wheel(10, 10, 120);
  EXPECT_EQ(view.ScrollY(), 0);
  // An image that fits vertically does not scroll.
  view.SetZoom(20.0f, -1, -1, true);
  // At 20 % the content is 300 + 16 = 316 pixels high in a 600 pixel client, which makes the
  // vertical limit 0.
  Wheel(10, 10, -120);
  EXPECT_EQ(view.ScrollY(), 0);
}

TEST_F(ViewZoom, WheelOverTheScrollBarsActsAsOverTheImage) {
  SetClientSize(800, 600);
  Load(Solid(2000, 1500, 0xFF808080));
  // The wheel is delivered to the widget under the pointer: here, a scroll bar.
  auto wheelOver = [](QScrollBar* bar, int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF pos(bar->width() / 2.0, bar->height() / 2.0);
    // The pixel delta is left null, so the angle delta alone carries the movement. The local and
    // global positions must name the same point, whichever of them the receiver uses.
    QWheelEvent event(pos, bar->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers at once and does not take ownership, so an event on the stack is enough.
    QApplication::sendEvent(bar, &event);
  };
  for (QScrollBar* bar : {view.horizontalScrollBar(), view.verticalScrollBar()}) {
    const bool horizontal = bar == view.horizontalScrollBar();
    // Zoom and scroll are reset for each bar because the Ctrl step at the end of a pass changes
    // both.
    view.SetZoom(100.0f, -1, -1, true);
    view.ScrollTo(100, 100);
    wheelOver(bar, -120, Qt::NoModifier);  // 24 pixels down, never sideways
    EXPECT_EQ(view.ScrollY(), 124) << horizontal;
    EXPECT_EQ(view.ScrollX(), 100) << horizontal;
    // Ctrl zooms by one step about the pointer instead of paging.
    const QPointF pointer =
        view.viewport()->mapFromGlobal(bar->mapToGlobal(QPointF(bar->width() / 2.0, bar->height() / 2.0)));
    // A scroll bar lies beside the viewport, so this point is past the client area on one axis.
    // The mapping is linear and still gives an image point there.
    const QPoint at = view.ToDevice(pointer);
    const ViewMapping before = view.Mapping();
    const int ix = ClientToImage(at.x(), before.scale, before.scrollX);
    const int iy = ClientToImage(at.y(), before.scale, before.scrollY);
    wheelOver(bar, 120, Qt::ControlModifier);
    EXPECT_NEAR(view.Zoom(), 105.0f, 1e-3) << horizontal;
    const ViewMapping after = view.Mapping();
    EXPECT_NEAR(ClientToImage(at.x(), after.scale, after.scrollX), ix, 1) << horizontal;
    EXPECT_NEAR(ClientToImage(at.y(), after.scale, after.scrollY), iy, 1) << horizontal;
  }
}

TEST_F(ViewZoom, ScrollBarsPageAndClampAtTheEnds) {
  SetClientSize(800, 600);
  Load(Solid(2000, 1500, 0xFF808080));
  view.SetZoom(100.0f, -1, -1, true);
  EXPECT_EQ(view.MaxScrollX(), 2016 - 800);
  // Stopping 10 pixels short makes the page step overshoot, so the clamp is what gets tested.
  view.ScrollTo(view.MaxScrollX() - 10, 0);
  view.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(view.ScrollX(), view.MaxScrollX());
  view.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(view.ScrollX(), view.MaxScrollX() - 8);
  view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(view.ScrollY(), 1516 - 600);
}

TEST_F(ViewZoom, TypedZoomAppliesEachKeystrokeUnbounded) {
  SetClientSize(800, 600);
  Load(Solid(400, 300, 0xFF808080));
  QLineEdit* edit = zoom.field;
  struct Case {
    const char* typed;
    float expected;  // 0: unchanged
  } cases[] = {{"250", 250.0f}, {"5000", 5000.0f}, {"0", 0.0f}, {"abc", 0.0f}, {"12.5", 12.5f}};
  for (const Case& c : cases) {
    view.SetZoom(100.0f, -1, -1, true);
    edit->setFocus();
    // With the old text selected, the first key replaces it; otherwise the digits would be added
    // to the number already shown.
    edit->selectAll();
    std::vector<float> seen;
    // Qt calls slots in the order they were connected, so this late connection reads the zoom
    // after the bar's earlier handlers have run for the same keystroke.
    const auto connection =
        QObject::connect(edit, &QLineEdit::textEdited, [&] { seen.push_back(view.Zoom()); });
    QTest::keyClicks(edit, QString::fromUtf8(c.typed));
    // The lambda holds a reference to `seen`, which ends with this pass, so it must be
    // disconnected first.
    QObject::disconnect(connection);
    EXPECT_FLOAT_EQ(view.Zoom(), c.expected == 0.0f ? 100.0f : c.expected) << c.typed;
    EXPECT_EQ(edit->text(), QString::fromUtf8(c.typed));  // the text stays as typed
    if (std::string(c.typed) == "250") {
      EXPECT_EQ(seen, (std::vector<float>{2.0f, 25.0f, 250.0f}));
    }
  }
  // Leaving the field writes the number in full.
  view.SetZoom(100.0f, -1, -1, true);
  edit->selectAll();
  QTest::keyClicks(edit, "250");
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(zoom.box, &out);  // the box gets the focus events, not its field
  EXPECT_EQ(edit->text(), QStringLiteral("250.000000"));
}

TEST_F(ViewZoom, HugeAndTinyTypedZoomsStayUsable) {
  SetClientSize(800, 600);
  Load(Solid(400, 300, 0xFF406080));
  QLineEdit* edit = zoom.field;
  // At 3e38 % the 400 pixel width scales to 1.2e39, beyond single precision, so the extent has to
  // saturate; the tiny zooms test the opposite end, where the content is no wider than the client.
  for (const char* typed : {"1e9", "3e38", "1e-30", "0.001"}) {
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    EXPECT_GT(view.Zoom(), 0.0f) << typed;
    EXPECT_GE(view.ContentWidth(), 800) << typed;
    EXPECT_LE(view.ContentWidth(), kMaxExtent) << typed;
    EXPECT_GE(view.MaxScrollX(), 0) << typed;
    view.ScrollTo(INT32_MAX, INT32_MAX);
    EXPECT_EQ(view.ScrollX(), view.MaxScrollX()) << typed;
    view.ScrollTo(view.MaxScrollX() / 2, view.MaxScrollY() / 2);
    const QImage frame = Frame();
    // Neither the image nor the background is magenta, so that colour would mean the pixel was
    // painted from neither.
    EXPECT_NE(frame.pixel(400, 300), qRgb(255, 0, 255)) << typed;
  }
  // At 1e9 % the whole view is one image pixel's colour, away from the corner.
  edit->selectAll();
  QTest::keyClicks(edit, "1e9");
  // One image pixel now spans ten million client pixels; scrolling by 1000 moves the 8 pixel
  // margin out of sight and leaves the first image pixel under the tested point.
  view.ScrollTo(1000, 1000);
  EXPECT_EQ(Frame().pixel(400, 300), 0xFF406080u);
  // "inf" and "nan" are not zooms; "1e39" overflows single precision, so the last zoom applied
  // is that of "1e3", typed on the way.
  const float before = view.Zoom();
  for (const char* typed : {"inf", "nan"}) {
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    EXPECT_FLOAT_EQ(view.Zoom(), before) << typed;
  }
  edit->selectAll();
  QTest::keyClicks(edit, "1e39");
  EXPECT_FLOAT_EQ(view.Zoom(), 1000.0f);
  // The wheel brings a typed zoom back into its range.
  edit->selectAll();
  QTest::keyClicks(edit, "5000");
  // One step down gives 5000 / 1.05 = 4762, still above the range, so the result is the limit of
  // 1000.
  Wheel(100, 100, -120, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(view.Zoom(), 1000.0f);
}

TEST_F(ViewZoom, ListEntriesAndUpDownControl) {
  SetClientSize(816, 616);
  Load(Solid(4000, 3000, 0xFF808080));
  QComboBox* combo = zoom.box;
  combo->setFocus();
  // A choice made by the program is not reported, so only the key press that follows asks for a
  // zoom.
  combo->setCurrentIndex(1);
  QTest::keyClick(combo, Qt::Key_Up);  // selects "等倍"
  // The box writes the entry's name into its field after reporting the choice; the number replaces
  // it only once pending events have run.
  QApplication::processEvents();
  EXPECT_FLOAT_EQ(view.Zoom(), 100.0f);
  EXPECT_EQ(combo->currentText(), QStringLiteral("100.000000"));
  QTest::keyClick(combo, Qt::Key_Down);  // "自動"
  QApplication::processEvents();
  EXPECT_FLOAT_EQ(view.Zoom(), 20.0f);
  EXPECT_EQ(combo->currentText(), QStringLiteral("20.000000"));

  // The up-down control steps by 1.05 however often it is pressed in one direction.
  CZoomSpin* spin = zoom.spin;
  QTest::mouseClick(spin->UpButton(), Qt::LeftButton);
  EXPECT_FLOAT_EQ(view.Zoom(), 21.0f);
  // From 21 %, about 80 presses reach 1000; the others check that the control still accepts
  // presses at the limit without going past it.
  for (int i = 0; i < 200; ++i) QTest::mouseClick(spin->UpButton(), Qt::LeftButton);
  EXPECT_FLOAT_EQ(view.Zoom(), 1000.0f);
  QTest::mouseClick(spin->DownButton(), Qt::LeftButton);
  EXPECT_NEAR(view.Zoom(), 952.381f, 1e-2);
}

TEST_F(ViewZoom, ControlsFollowTheDocument) {
  SetClientSize(400, 300);
  doc.NewDocument();
  EXPECT_FALSE(zoom.box->isEnabled());
  EXPECT_FALSE(zoom.spin->isEnabled());
  EXPECT_FLOAT_EQ(view.Zoom(), 100.0f);
  // The zoom stays at 100 because there is no image for it to apply to.
  view.SetZoom(300.0f, -1, -1, true);  // no image: nothing happens
  EXPECT_FLOAT_EQ(view.Zoom(), 100.0f);
  const QImage empty = Frame();
  for (QPoint p : {QPoint(0, 0), QPoint(200, 150), QPoint(399, 299)})
    EXPECT_EQ(empty.pixel(p), qRgb(219, 215, 213));
  Load(Solid(100, 100, 0xFF000000));
  EXPECT_TRUE(zoom.box->isEnabled());
  EXPECT_TRUE(zoom.label->isEnabled());
  EXPECT_TRUE(zoom.percent->isEnabled());
}

TEST_F(ViewZoom, UndoRestoresZoomAndScrollOfTheStep) {
  SetClientSize(800, 600);
  Load(Solid(2000, 1500, 0xFF808080));
  const float startZoom = view.Zoom();
  const int startX = view.ScrollX(), startY = view.ScrollY();
  view.SetZoom(150.0f, -1, -1, true);
  view.ScrollTo(300, 200);
  // The drag adds the second history entry, which carries the zoom and scroll in force at that
  // time: 150 % at (300, 200).
  Drag(100, 100, 140, 130);
  ASSERT_EQ(Entries(), 2u);
  // This zoom adds no step of its own: undo goes straight to the opening state, and redo brings
  // back 150 %, not 50 %.
  view.SetZoom(50.0f, -1, -1, true);
  view.OnEditUndo();
  EXPECT_FLOAT_EQ(view.Zoom(), startZoom);
  EXPECT_EQ(view.ScrollX(), startX);
  EXPECT_EQ(view.ScrollY(), startY);
  EXPECT_TRUE(Rects().empty());
  EXPECT_EQ(zoom.box->currentText(), QString::asprintf("%f", static_cast<double>(startZoom)));
  view.OnEditRedo();
  EXPECT_FLOAT_EQ(view.Zoom(), 150.0f);
  EXPECT_EQ(view.ScrollX(), 300);
  EXPECT_EQ(view.ScrollY(), 200);
  EXPECT_EQ(Rects().size(), 1u);
}
