// Eye-rectangle editing through real mouse events on the view, the history steps each edit
// records, and how the rectangles are drawn.
#include <functional>

#include "ViewFixture.h"

using ViewEditing = ViewFixture;

namespace {
bool IsGrey(QRgb c, int level, int tolerance = 0) {
  return std::abs(qRed(c) - level) <= tolerance && std::abs(qGreen(c) - level) <= tolerance &&
         std::abs(qBlue(c) - level) <= tolerance;
}
// True when the pixels from..to (inclusive) on row y alternate between `a` and `b` in runs of
// exactly 4, the runs at either end allowed to be shorter.
bool AlternatesInFours(const QImage& frame, int y, int from, int to, const std::function<int(QRgb)>& kind) {
  std::vector<int> runs;
  int previous = -1;
  for (int x = from; x <= to; ++x) {
    const int k = kind(frame.pixel(x, y));
    if (k < 0) return false;
    if (k == previous)
      ++runs.back();
    else
      runs.push_back(1);
    previous = k;
  }
  if (runs.size() < 3) return false;
  for (size_t i = 1; i + 1 < runs.size(); ++i)
    if (runs[i] != 4) return false;
  return runs.front() <= 4 && runs.back() <= 4;
}

// The row as letters, for failure messages: 1 -> W, 0 -> B, other -> '.'.
std::string RowKinds(const QImage& frame, int y, int from, int to, const std::function<int(QRgb)>& kind) {
  std::string row;
  for (int x = from; x <= to; ++x) {
    const int k = kind(frame.pixel(x, y));
    row += k == 1 ? 'W' : k == 0 ? 'B' : '.';
  }
  return row;
}

int Opaque(QRgb c) { return c == 0xFFFFFFFFu ? 1 : c == 0xFF000000u ? 0 : -1; }
int FaintOverGrey(QRgb c) { return IsGrey(c, 192, 2) ? 1 : IsGrey(c, 64, 2) ? 0 : -1; }

}  // namespace

// At 100% with no scroll, image point (x, y) is client (x + 8, y + 8).
class ViewEditingAt100 : public ViewFixture {
protected:
  void SetUp() override {
    SetClientSize(800, 600);
    Load(Solid(400, 300, 0xFF808080));
    ASSERT_FLOAT_EQ(view.Zoom(), 100.0f);
  }
};

TEST_F(ViewEditingAt100, DrawingRecordsOneStepPerRelease) {
  Drag(58, 58, 108, 88);
  ASSERT_EQ(Rects().size(), 1u);
  EXPECT_EQ(Rects()[0], (EyeRect{50, 50, 50, 30}));
  EXPECT_EQ(Entries(), 2u);
  EXPECT_EQ(doc.History().Entry(1).m_rects, Rects());
  // Dragged up and to the left: the same rectangle, normalised.
  Drag(208, 188, 158, 158);
  EXPECT_EQ(Rects().back(), (EyeRect{150, 150, 50, 30}));
  EXPECT_EQ(Entries(), 3u);
}

TEST_F(ViewEditingAt100, DegenerateDragsLeaveNothingButStillRecord) {
  struct Case {
    int x0, y0, x1, y1;
    size_t rects;
  } cases[] = {{50, 50, 50, 50, 0}, {50, 50, 90, 50, 0}, {50, 50, 50, 90, 0}, {50, 50, 51, 51, 1}};
  for (const Case& c : cases) {
    SetRects({});
    const size_t before = Entries();
    Drag(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(Rects().size(), c.rects) << c.x1 << "," << c.y1;
    EXPECT_EQ(Entries(), before + 1) << c.x1 << "," << c.y1;
  }
  EXPECT_EQ(Rects().back(), (EyeRect{42, 42, 1, 1}));
}

TEST_F(ViewEditingAt100, DrawingInTheMarginAndPastTheImage) {
  Drag(2, 3, 30, 30);
  EXPECT_EQ(Rects().back(), (EyeRect{-5, -4, 27, 26}));  // negative halves round toward zero
  Drag(400, 300, 450, 350);
  EXPECT_EQ(Rects().back(), (EyeRect{392, 292, 50, 50}));
}

TEST_F(ViewEditingAt100, ResizingByEdgesAndCorners) {
  SetRects({{100, 100, 10, 40}});  // client L 108, T 108, R 118, B 148
  const size_t before = Entries();
  // The left edge dragged far to the right stops 2 pixels short of the right edge.
  Drag(108, 128, 400, 128);
  EXPECT_EQ(Rects().back(), (EyeRect{108, 100, 2, 40}));
  EXPECT_EQ(Entries(), before + 1);
  // The bottom-right corner outwards.
  SetRects({{100, 100, 10, 40}});
  Drag(118, 148, 160, 170);
  EXPECT_EQ(Rects().back(), (EyeRect{100, 100, 52, 62}));
  // The top edge, grabbed 2 pixels off the line.
  SetRects({{100, 100, 10, 40}});
  Drag(113, 106, 113, 90);
  EXPECT_EQ(Rects().back(), (EyeRect{100, 82, 10, 58}));
}

TEST_F(ViewEditingAt100, HoverMakesARectangleActiveAndSetsTheCursor) {
  SetRects({{10, 10, 40, 40}, {100, 10, 40, 40}, {200, 10, 40, 40}});
  const size_t entries = Entries();
  Move(60, 300);  // nowhere near
  EXPECT_EQ(Rects().back().X, 200);
  EXPECT_EQ(Viewport()->cursor().shape(), Qt::BitmapCursor);  // our crosshair
  Move(18, 40);                                               // left edge of the first
  ASSERT_EQ(Rects().size(), 3u);
  EXPECT_EQ(Rects()[0].X, 100);
  EXPECT_EQ(Rects()[1].X, 200);
  EXPECT_EQ(Rects()[2].X, 10);
  EXPECT_EQ(Viewport()->cursor().shape(), Qt::SizeHorCursor);
  struct Case {
    int x, y;
    Qt::CursorShape shape;
  } cases[] = {{18, 18, Qt::SizeFDiagCursor}, {30, 18, Qt::SizeVerCursor},   {58, 18, Qt::SizeBDiagCursor},
               {58, 30, Qt::SizeHorCursor},   {58, 58, Qt::SizeFDiagCursor}, {30, 58, Qt::SizeVerCursor},
               {18, 58, Qt::SizeBDiagCursor}};
  for (const Case& c : cases) {
    Move(c.x, c.y);
    EXPECT_EQ(Viewport()->cursor().shape(), c.shape) << c.x << "," << c.y;
  }
  // Hovering records nothing.
  EXPECT_EQ(Entries(), entries);
}

TEST_F(ViewEditingAt100, RightClickOnAnOutlineDeletesThatRectangle) {
  SetRects({{10, 10, 40, 40}, {100, 10, 40, 40}});
  const size_t before = Entries();
  Press(30, 30, Qt::RightButton);  // inside the first, away from its outline
  EXPECT_EQ(Rects().size(), 2u);
  EXPECT_EQ(Entries(), before);
  Press(18, 30, Qt::RightButton);  // on the first one's left edge
  ASSERT_EQ(Rects().size(), 1u);
  EXPECT_EQ(Rects()[0].X, 100);
  EXPECT_EQ(Entries(), before + 1);
  EXPECT_TRUE(view.HasRects());
  Press(148, 30, Qt::RightButton);
  EXPECT_TRUE(Rects().empty());
  EXPECT_FALSE(view.HasRects());
  EXPECT_EQ(Entries(), before + 2);
}

TEST_F(ViewEditingAt100, ClearAllRecordsOnlyWhenThereIsSomethingToClear) {
  const size_t before = Entries();
  view.OnClearRects();
  EXPECT_EQ(Entries(), before);
  Drag(20, 20, 60, 60);
  Drag(120, 20, 160, 60);
  ASSERT_EQ(Rects().size(), 2u);
  view.OnClearRects();
  EXPECT_TRUE(Rects().empty());
  EXPECT_EQ(Entries(), before + 3);
  view.OnEditUndo();
  EXPECT_EQ(Rects().size(), 2u);
}

TEST_F(ViewEditingAt100, OutlinesAlternateDashesActiveOpaqueOthersFaint) {
  SetRects({{20, 20, 60, 40}, {120, 20, 60, 40}, {220, 20, 60, 40}});
  const QImage frame = Frame();
  // Top edge of the active (last) rectangle: opaque 4-pixel white and black dashes; the same
  // edge of a faint one: grey 128 mixed half with white or black.
  EXPECT_TRUE(AlternatesInFours(frame, 28, 228, 288, Opaque));
  EXPECT_TRUE(AlternatesInFours(frame, 68, 228, 288, Opaque));
  EXPECT_TRUE(AlternatesInFours(frame, 28, 128, 188, FaintOverGrey));
  EXPECT_TRUE(AlternatesInFours(frame, 28, 28, 88, FaintOverGrey));
  // Far edges come from the far image coordinates: right edge at 288, bottom at 68.
  EXPECT_FALSE(IsGrey(frame.pixel(288, 40), 128));
  EXPECT_TRUE(IsGrey(frame.pixel(289, 40), 128));
  EXPECT_FALSE(IsGrey(frame.pixel(240, 68), 128));
  EXPECT_TRUE(IsGrey(frame.pixel(240, 69), 128));
  // Inside stays the image.
  EXPECT_TRUE(IsGrey(frame.pixel(250, 40), 128));
  // Rectangle edits repaint over the valid image layer.
  EXPECT_TRUE(view.IsImageLayerValid());
  Move(28, 40);  // hover the first one's left edge: it becomes the opaque one
  EXPECT_TRUE(view.IsImageLayerValid());
  const QImage after = Frame();
  EXPECT_TRUE(AlternatesInFours(after, 28, 28, 88, Opaque));
  EXPECT_TRUE(AlternatesInFours(after, 28, 228, 288, FaintOverGrey));
}

TEST_F(ViewEditing, OutlineInTheMarginIsDrawnOverTheBackground) {
  SetClientSize(400, 300);
  Load(Solid(100, 100, 0xFF000000));
  SetRects({{-6, 20, 200, 40}});
  const QImage frame = Frame();
  // The left edge is at 3: Snap(-6) rounds -5.5 toward zero.
  EXPECT_TRUE(AlternatesInFours(frame, 28, 3, 201, Opaque))
      << RowKinds(frame, 28, 0, 205, Opaque);            // from the left margin across the image
  EXPECT_EQ(frame.pixel(208, 29), qRgb(219, 215, 213));  // inside, past the image
}

TEST(ViewScaling, OnePixelLinesAt20PercentAreAnEvenGrey) {
  for (bool vertical : {true, false}) {
    docfakes::FakePrompt prompt;
    CKestrinDoc doc(&prompt);
    CKestrinView view(&doc);
    doc.SetView(&view);
    view.resize(1000, 800);
    view.show();
    QImage lines(2000, 1500, QImage::Format_ARGB32);
    for (int y = 0; y < lines.height(); ++y)
      for (int x = 0; x < lines.width(); ++x)
        lines.setPixel(x, y, ((vertical ? x : y) % 2) ? 0xFFFFFFFF : 0xFF000000);
    ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(lines)));
    view.SetZoom(20.0f, -1, -1, true);
    view.ScrollTo(0, 0);
    QImage frame(view.ClientSize(), QImage::Format_RGB32);
    QPainter painter(&frame);
    view.PaintClient(painter, frame.rect());
    // 400 x 300 client pixels of image from (8, 8); leave the edge pixels, which mix with the
    // background.
    int lowest = 255, highest = 0;
    for (int y = 9; y < 8 + 299; ++y)
      for (int x = 9; x < 8 + 399; ++x) {
        const QRgb c = frame.pixel(x, y);
        lowest = std::min({lowest, qRed(c), qGreen(c), qBlue(c)});
        highest = std::max({highest, qRed(c), qGreen(c), qBlue(c)});
      }
    EXPECT_LE(highest - lowest, 4) << vertical;
    EXPECT_NEAR((lowest + highest) / 2, 128, 3) << vertical;
    // Between levels (60%), lines still average out without strong beats.
    view.SetZoom(60.0f, -1, -1, true);
    view.ScrollTo(0, 0);
    view.PaintClient(painter, frame.rect());
    lowest = 255, highest = 0;
    for (int y = 9; y < frame.height() - 1; ++y)
      for (int x = 9; x < frame.width() - 1; ++x) {
        const QRgb c = frame.pixel(x, y);
        lowest = std::min(lowest, qGreen(c));
        highest = std::max(highest, qGreen(c));
      }
    EXPECT_LE(highest - lowest, 70) << vertical;  // plain point sampling swings 0 .. 255
  }
}

TEST(ViewScaling, At400PercentEachImagePixelIsASolidBlock) {
  docfakes::FakePrompt prompt;
  CKestrinDoc doc(&prompt);
  CKestrinView view(&doc);
  doc.SetView(&view);
  view.resize(600, 500);
  view.show();
  QImage image(200, 150, QImage::Format_ARGB32);
  uint32_t seed = 12345;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      image.setPixel(x, y, 0xFF000000u | (seed >> 8));
    }
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(image)));
  view.SetZoom(400.0f, -1, -1, true);
  view.ScrollTo(13, 7);
  QImage frame(view.ClientSize(), QImage::Format_RGB32);
  QPainter painter(&frame);
  view.PaintClient(painter, frame.rect());
  int checked = 0;
  for (int iy = 0; iy < image.height(); ++iy)
    for (int ix = 0; ix < image.width(); ++ix) {
      const int x0 = ix * 4 + 8 - 13, y0 = iy * 4 + 8 - 7;
      if (x0 < 0 || y0 < 0 || x0 + 4 > frame.width() || y0 + 4 > frame.height()) continue;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx)
          ASSERT_EQ(frame.pixel(x0 + dx, y0 + dy), image.pixel(ix, iy)) << ix << "," << iy;
      ++checked;
    }
  EXPECT_GT(checked, 1000);
}

TEST(ViewScaling, TransparentPixelsShowTheBackground) {
  docfakes::FakePrompt prompt;
  CKestrinDoc doc(&prompt);
  CKestrinView view(&doc);
  doc.SetView(&view);
  view.SetBackground(300, 215, 213);  // red taken modulo 256: 44
  view.resize(400, 300);
  view.show();
  QImage image(200, 100, QImage::Format_ARGB32);
  image.fill(0x00FF0000);  // fully transparent red
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(image)));
  for (float zoom : {100.0f, 50.0f, 200.0f}) {
    view.SetZoom(zoom, -1, -1, true);
    QImage frame(view.ClientSize(), QImage::Format_RGB32);
    QPainter painter(&frame);
    view.PaintClient(painter, frame.rect());
    EXPECT_EQ(frame.pixel(20, 20), qRgb(44, 215, 213)) << zoom;
  }
}
