// The hit test, drag and resize rules of eye-rectangle editing, as tables.
#include <gtest/gtest.h>

#include <QImage>

#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "view/EyeRectEditing.h"
#include "view/ViewCursors.h"

namespace {
const ViewMapping kIdentity{1.0f, 0, 0};  // image x lands at client x + 8
}

TEST(EyeRectHitTest, KindsOfOneRectangle) {
  // Client edges: L 108, T 108, R 158, B 148.
  const std::vector<EyeRect> rects = {{100, 100, 50, 40}};
  struct Case {
    int x, y, kind;
  } cases[] = {
      {108, 108, kHandleTopLeft},  {105, 111, kHandleTopLeft},    {130, 106, kHandleTop},
      {161, 105, kHandleTopRight}, {156, 130, kHandleRight},      {158, 148, kHandleBottomRight},
      {130, 151, kHandleBottom},   {111, 145, kHandleBottomLeft}, {105, 130, kHandleLeft},
      {130, 130, kHandleNone},  // inside, away from the outline: no handle (a new rectangle)
      {104, 104, kHandleNone},  // 4 pixels off the corner
      {200, 108, kHandleNone},  // on the top edge's line but beyond the corner
      {108, 100, kHandleNone},  // on the left edge's line above the rectangle
  };
  for (const Case& c : cases) {
    const HitResult hit = HitTest(rects, kIdentity, {c.x, c.y});
    EXPECT_EQ(hit.kind, c.kind) << c.x << "," << c.y;
    EXPECT_EQ(hit.index, c.kind == kHandleNone ? -1 : 0) << c.x << "," << c.y;
  }
}

TEST(EyeRectHitTest, TieRulesOfNarrowAndFlatRectangles) {
  // Narrow: L 108, R 112 over T 108 .. B 158. Flat: L 208 .. R 258 over T 108, B 112.
  const std::vector<EyeRect> narrow = {{100, 100, 4, 50}};
  const std::vector<EyeRect> flat = {{200, 100, 50, 4}};
  struct Case {
    const std::vector<EyeRect>* rects;
    int x, y, kind;
  } cases[] = {
      {&narrow, 110, 130, kHandleLeft},   // both sides within 3: the left edge wins
      {&narrow, 111, 130, kHandleLeft},   // nearer the right, still left
      {&narrow, 114, 130, kHandleRight},  // only the right edge is near
      {&flat, 230, 109, kHandleBottom},   // nearer the top: the farther (bottom) edge is kept
      {&flat, 230, 111, kHandleTop},      // nearer the bottom: the top is kept
      {&flat, 230, 110, kHandleBottom},   // equal distances: the bottom
      {&flat, 207, 110, kHandleBottomLeft},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HitTest(*c.rects, kIdentity, {c.x, c.y}).kind, c.kind) << c.x << "," << c.y;
}

TEST(EyeRectHitTest, ChoiceBetweenRectangles) {
  struct Case {
    std::vector<EyeRect> rects;
    QPoint p;
    int index, kind;
  } cases[] = {
      // Equal distance (2) to the right edge of #0 and the left edge of #1: the later one.
      {{{0, 0, 20, 40}, {24, 0, 20, 40}}, {30, 20}, 1, kHandleLeft},
      // Same, listed the other way round: still the later one.
      {{{24, 0, 20, 40}, {0, 0, 20, 40}}, {30, 20}, 1, kHandleRight},
      // A smaller distance wins over the later rectangle.
      {{{0, 0, 20, 40}, {23, 0, 20, 40}}, {29, 20}, 0, kHandleRight},
      // Exactly on an earlier rectangle's outline beats a later one at distance 1.
      {{{0, 0, 20, 40}, {21, 0, 20, 40}}, {28, 20}, 0, kHandleRight},
      // Nothing near.
      {{{0, 0, 20, 40}, {100, 0, 20, 40}}, {60, 20}, -1, kHandleNone},
  };
  for (const Case& c : cases) {
    const HitResult hit = HitTest(c.rects, kIdentity, c.p);
    EXPECT_EQ(hit.index, c.index) << c.p.x();
    EXPECT_EQ(hit.kind, c.kind) << c.p.x();
  }
}

TEST(EyeRectHitTest, ToleranceIsInClientPixelsAtEveryZoom) {
  // At 5% a 40 x 40 rectangle is 2 x 2 client pixels: every edge is within reach at once.
  const std::vector<EyeRect> rects = {{200, 200, 40, 40}};  // client 18 .. 20
  const ViewMapping small{0.05f, 0, 0};
  EXPECT_EQ(HitTest(rects, small, {19, 19}).kind, kHandleBottomLeft);
  EXPECT_EQ(HitTest(rects, small, {23, 23}).kind, kHandleBottomRight);
  EXPECT_EQ(HitTest(rects, small, {24, 24}).kind, kHandleNone);
  // At 400% the same tolerance is under one image pixel.
  const ViewMapping large{4.0f, 0, 0};
  const std::vector<EyeRect> one = {{10, 10, 10, 10}};  // client 48 .. 88
  EXPECT_EQ(HitTest(one, large, {45, 60}).kind, kHandleLeft);
  EXPECT_EQ(HitTest(one, large, {44, 60}).kind, kHandleNone);
  // Scrolling moves the outline with the image.
  const ViewMapping scrolled{1.0f, 30, 5};
  EXPECT_EQ(HitTest(one, scrolled, {18 - 30, 18}).kind, kHandleLeft);
}

TEST(EyeRectHitTest, ActivatingMovesToTheEndKeepsTheOthersInOrderAndRecordsNothing) {
  CKestrinDoc doc(nullptr);
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(QImage(20, 20, QImage::Format_ARGB32))));
  for (int x : {1, 2, 3}) doc.AddRect({x, 0, 5, 5});
  const int entries = doc.History().EntryCount();
  EXPECT_FALSE(doc.ActivateRect(2));
  EXPECT_FALSE(doc.ActivateRect(3));
  EXPECT_FALSE(doc.ActivateRect(-1));
  EXPECT_TRUE(doc.ActivateRect(0));
  ASSERT_EQ(doc.Rects().size(), 3u);
  EXPECT_EQ(doc.Rects()[0].X, 2);
  EXPECT_EQ(doc.Rects()[1].X, 3);
  EXPECT_EQ(doc.Rects()[2].X, 1);
  EXPECT_EQ(doc.History().EntryCount(), entries);
}

TEST(EyeRectDrag, NewRectangleSpansAnchorAndPointer) {
  struct Case {
    QPoint anchor, current;
    EyeRect expected;
  } cases[] = {
      {{10, 10}, {30, 25}, {10, 10, 20, 15}}, {{30, 25}, {10, 10}, {10, 10, 20, 15}},
      {{10, 10}, {10, 40}, {10, 10, 0, 30}},  {{-5, -6}, {3, 4}, {-5, -6, 8, 10}},
      {{10, 10}, {11, 11}, {10, 10, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(RectFromDrag(c.anchor, c.current), c.expected);
}

TEST(EyeRectDrag, ResizeMovesTheHandlesEdgesAndStopsTwoPixelsShort) {
  const EyeRect r{100, 100, 10, 20};  // right 110, bottom 120
  struct Case {
    int handle;
    QPoint p;
    EyeRect expected;
  } cases[] = {
      {kHandleLeft, {90, 0}, {90, 100, 20, 20}},
      {kHandleLeft, {500, 0}, {108, 100, 2, 20}},  // far to the right: 2 short of the right edge
      {kHandleRight, {130, 0}, {100, 100, 30, 20}},
      {kHandleRight, {0, 0}, {100, 100, 2, 20}},
      {kHandleTop, {0, 90}, {100, 90, 10, 30}},
      {kHandleTop, {0, 300}, {100, 118, 10, 2}},
      {kHandleBottom, {0, 50}, {100, 100, 10, 2}},
      {kHandleTopLeft, {95, 95}, {95, 95, 15, 25}},
      {kHandleTopRight, {200, 200}, {100, 118, 100, 2}},
      {kHandleBottomRight, {105, 110}, {100, 100, 5, 10}},
      {kHandleBottomLeft, {-10, 400}, {-10, 100, 120, 300}},
  };
  for (const Case& c : cases) EXPECT_EQ(ResizeRect(r, c.handle, c.p), c.expected) << c.handle;
}

TEST(ViewCursors, CrosshairHasAHollowCentreAtItsHotSpot) {
  const QCursor cursor = CrosshairCursor(1.0);
  EXPECT_EQ(cursor.hotSpot(), QPoint(10, 10));
  const QImage image = CrosshairImage(1.0);
  EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0);  // the 3 x 3 centre is open
  EXPECT_EQ(qAlpha(image.pixel(11, 11)), 0);
  EXPECT_EQ(image.pixel(12, 10), 0xFF000000u);  // arms of one-pixel black lines ...
  EXPECT_EQ(image.pixel(9, 6), 0xFFFFFFFFu);    // white outline next to the black line
  EXPECT_EQ(qAlpha(image.pixel(21, 10)), 0);
  // Each arm, 19 pixels across in all, ends in black with a white tip beyond it.
  const struct {
    QPoint end, tip;
  } arms[] = {{{1, 10}, {0, 10}}, {{19, 10}, {20, 10}}, {{10, 1}, {10, 0}}, {{10, 19}, {10, 20}}};
  for (const auto& arm : arms) {
    EXPECT_EQ(image.pixel(arm.end), 0xFF000000u) << arm.end.x() << "," << arm.end.y();
    EXPECT_EQ(image.pixel(arm.tip), 0xFFFFFFFFu) << arm.tip.x() << "," << arm.tip.y();
  }
  EXPECT_EQ(CursorForHandle(kHandleTopLeft, 1.0).shape(), Qt::SizeFDiagCursor);
  EXPECT_EQ(CursorForHandle(kHandleTopRight, 1.0).shape(), Qt::SizeBDiagCursor);
  EXPECT_EQ(CrosshairImage(2.0).size(), QSize(64, 64));  // drawn for the screen's pixel ratio
}
