#include <gtest/gtest.h>

#include <QRect>
#include <memory>
#include <optional>
#include <vector>

#include "DocumentFakes.h"
#include "RedEyeFixtures.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"

using namespace redeyefixtures;

namespace {

class CorrectRedEyeCommand : public ::testing::Test {
protected:
  void SetUp() override {
    doc.SetView(&view);
    QImage image = MakeSkin(100, 60, QColor(225, 185, 160));
    DrawEye(image, Eye(25, 30, 7));
    DrawEye(image, Eye(75, 30, 7).Pupil(QColor(230, 60, 60)));
    original = image;
    ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(image)));
  }

  // What the view does when a rectangle has been drawn: the live list grows, a step is recorded.
  void DrawRect(const EyeRect& r) { doc.AddRect(r); }
  const QImage& LiveImage() const { return doc.History().Current()->m_pImage->Bitmap(); }
  const std::vector<EyeRect>& LiveRects() const { return doc.Rects(); }
  size_t Entries() const { return size_t(doc.History().EntryCount()); }

  docfakes::FakePrompt prompt;
  CKestrinDoc doc{&prompt};
  docfakes::FakeView view{doc};
  QImage original;
};

TEST_F(CorrectRedEyeCommand, OneUndoBringsBackImageAndRectangles) {
  DrawRect({15, 20, 21, 21});
  DrawRect({65, 20, 21, 21});
  const size_t entries = Entries();

  ASSERT_TRUE(doc.CorrectRedEye());
  EXPECT_TRUE(LiveRects().empty());
  EXPECT_EQ(Entries(), entries + 1);
  EXPECT_LT(MeanOver(LiveImage(), 25, 30, 5).Redness(), 10.0);
  EXPECT_LT(MeanOver(LiveImage(), 75, 30, 5).Redness(), 10.0);
  EXPECT_EQ(view.hints.back(), IDocumentView::HINT_REFRESH);
  EXPECT_TRUE(doc.History().Entry(doc.History().EntryCount() - 1).m_rects.empty());
  // The step keeps at most the two areas' pixels, before and after, not a copy of the image.
  EXPECT_GT(doc.History().HeldBytes(), 0u);
  EXPECT_LE(doc.History().HeldBytes(), size_t(2 * 2 * 21 * 21 * 4));

  doc.OnEditUndo();
  EXPECT_EQ(LiveImage(), original);
  EXPECT_EQ(LiveRects(), (std::vector<EyeRect>{{15, 20, 21, 21}, {65, 20, 21, 21}}));
  doc.OnEditRedo();
  EXPECT_TRUE(LiveRects().empty());
  EXPECT_LT(MeanOver(LiveImage(), 25, 30, 5).Redness(), 10.0);
}

TEST_F(CorrectRedEyeCommand, EachCorrectionRecordsItsOwnStep) {
  DrawRect({15, 20, 21, 21});
  ASSERT_TRUE(doc.CorrectRedEye());
  const QImage afterFirst = LiveImage();
  DrawRect({65, 20, 21, 21});
  ASSERT_TRUE(doc.CorrectRedEye());
  const size_t entries = Entries();

  doc.OnEditUndo();
  EXPECT_EQ(LiveImage(), afterFirst);
  EXPECT_EQ(LiveRects(), (std::vector<EyeRect>{{65, 20, 21, 21}}));
  EXPECT_EQ(Entries(), entries);
  doc.OnEditUndo();
  doc.OnEditUndo();
  EXPECT_EQ(LiveImage(), original);
}

// The count of eyes corrected is what the status bar reports. A correction that changes no
// pixel records nothing and leaves the rectangles for the user to move.
TEST_F(CorrectRedEyeCommand, ReportsHowManyRectanglesItCorrectedAndRecordsNothingForNone) {
  const struct {
    const char* name;
    std::vector<EyeRect> rects;
    int corrected;
  } cases[] = {
      {"skin only", {{40, 5, 20, 20}}, 0},
      {"one eye", {{15, 20, 21, 21}}, 1},
      {"both eyes and skin", {{15, 20, 21, 21}, {40, 5, 20, 20}, {65, 20, 21, 21}}, 2},
  };
  for (const auto& c : cases) {
    while (doc.CanUndo()) doc.OnEditUndo();
    doc.ClearRects();
    for (const EyeRect& r : c.rects) DrawRect(r);
    const size_t entries = Entries();
    const bool modified = doc.IsModified();
    int corrected = -1;
    ASSERT_TRUE(doc.CorrectRedEye(&corrected)) << c.name;
    EXPECT_EQ(corrected, c.corrected) << c.name;
    if (c.corrected == 0) {
      EXPECT_EQ(Entries(), entries) << c.name;
      EXPECT_EQ(doc.IsModified(), modified) << c.name;
      EXPECT_EQ(LiveImage(), original) << c.name;
      EXPECT_EQ(LiveRects(), c.rects) << c.name;
    } else {
      EXPECT_EQ(Entries(), entries + 1) << c.name;
      EXPECT_TRUE(LiveRects().empty()) << c.name;
    }
  }
}

TEST_F(CorrectRedEyeCommand, WithoutRectanglesOrImageNothingHappens) {
  const size_t entries = Entries();
  const size_t hints = view.hints.size();
  EXPECT_FALSE(doc.CorrectRedEye());
  EXPECT_EQ(Entries(), entries);
  EXPECT_EQ(view.hints.size(), hints);
  EXPECT_EQ(LiveImage(), original);

  CKestrinDoc empty(&prompt);
  EXPECT_FALSE(empty.CorrectRedEye());
  EXPECT_EQ(empty.History().EntryCount(), 0);
}

// Undo and redo give back the pixels byte for byte however the areas lie: overlapping, one
// inside another, reaching past the image, many corrections deep, and past the history's limit.
TEST_F(CorrectRedEyeCommand, UndoAndRedoRestoreEveryPixelExactly) {
  // Two more eyes, by the corner and by the right edge, so that every correction below has a
  // pupil to change.
  QImage image = original;
  DrawEye(image, Eye(8, 8, 4));
  DrawEye(image, Eye(92, 50, 4));
  original = image;
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(image)));
  const std::vector<std::vector<EyeRect>> corrections = {
      {{15, 20, 21, 21}, {10, 15, 31, 31}},  // two rectangles on one eye
      {{65, 20, 21, 21}, {70, 25, 8, 8}},    // one inside the other
      {{-10, -10, 40, 40}},                  // reaching past the corner
      {{60, 10, 60, 60}},                    // reaching past the right edge
  };
  std::vector<QImage> states{LiveImage().copy()};
  for (const auto& areas : corrections) {
    for (const EyeRect& r : areas) DrawRect(r);
    ASSERT_TRUE(doc.CorrectRedEye());
    states.push_back(LiveImage().copy());
  }
  EXPECT_NE(states.back(), original);
  for (size_t i = corrections.size(); i > 0; --i) {
    for (size_t k = 0; k < corrections[i - 1].size() + 1; ++k) doc.OnEditUndo();
    ASSERT_EQ(LiveImage(), states[i - 1]) << "after undoing correction " << i;
  }
  for (size_t i = 1; i <= corrections.size(); ++i) {
    for (size_t k = 0; k < corrections[i - 1].size() + 1; ++k) doc.OnEditRedo();
    ASSERT_EQ(LiveImage(), states[i]) << "after redoing correction " << i;
  }

  // Far more steps than the history keeps: what it still holds undoes exactly.
  for (int i = 0; i < 15; ++i) {
    DrawRect({60 + i % 5, 18, 30, 30});
    ASSERT_TRUE(doc.CorrectRedEye());
  }
  const QImage last = LiveImage().copy();
  while (doc.CanUndo()) doc.OnEditUndo();
  while (doc.CanRedo()) doc.OnEditRedo();
  EXPECT_EQ(LiveImage(), last);
  EXPECT_EQ(doc.History().EntryCount(), CUndoHistory::kMaxEntries);
}

}  // namespace

// A rectangle still as the search proposed it holds its pupil in its middle third: the pupil
// here is far larger, so its correction would change more than an eye of that size and is
// refused (nothing changes, nothing is recorded); the same rectangle drawn by the user is
// corrected, and so is one the user redrew after a proposal. A new image forgets the proposals.
TEST_F(CorrectRedEyeCommand, AProposalIsNotCorrectedBeyondAnEye) {
  const EyeRect tight{68, 23, 15, 15};  // a pupil of radius 2.5 in its middle third; it has 7
  ASSERT_EQ(doc.AddProposedRects(std::vector<EyeRect>{tight}), 1);
  const size_t entries = Entries();
  int corrected = -1;
  ASSERT_TRUE(doc.CorrectRedEye(&corrected));
  EXPECT_EQ(corrected, 0);
  EXPECT_EQ(LiveImage(), original);
  EXPECT_EQ(Entries(), entries);
  doc.ClearRects();
  DrawRect({67, 22, 17, 17});
  ASSERT_TRUE(doc.CorrectRedEye(&corrected));
  EXPECT_EQ(corrected, 1);
  EXPECT_LT(MeanOver(LiveImage(), 75, 30, 5).Redness(), 10.0);

  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(original)));
  DrawRect(tight);
  ASSERT_TRUE(doc.CorrectRedEye(&corrected));
  EXPECT_EQ(corrected, 1);
  EXPECT_LT(MeanOver(LiveImage(), 75, 30, 5).Redness(), 10.0);
}

// The search at one point frames the pupil there, once, as one step; skin gives nothing.
TEST_F(CorrectRedEyeCommand, SearchAtAPointFramesThatPupilOnce) {
  const struct {
    QPoint at;
    bool added;
  } cases[] = {{{26, 29}, true}, {{25, 30}, false}, {{50, 10}, false}, {{74, 31}, true}, {{-5, 200}, false}};
  for (const auto& c : cases) {
    const size_t entries = Entries(), rects = LiveRects().size();
    const std::optional<bool> added = doc.FindRedEyeAt(c.at.x(), c.at.y());
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(*added, c.added) << c.at.x() << "," << c.at.y();
    EXPECT_EQ(LiveRects().size(), rects + (c.added ? 1 : 0));
    EXPECT_EQ(Entries(), entries + (c.added ? 1 : 0));
    if (c.added) {
      const EyeRect& r = LiveRects().back();
      EXPECT_TRUE(QRect(r.X, r.Y, r.Width, r.Height).contains(c.at));
    }
  }
}

// Stepping forward or back makes each rectangle active in turn and records nothing.
TEST_F(CorrectRedEyeCommand, SteppingThroughTheRectanglesCyclesAndRecordsNothing) {
  const std::vector<EyeRect> placed = {{1, 1, 5, 5}, {10, 1, 5, 5}, {20, 1, 5, 5}};
  for (const EyeRect& r : placed) DrawRect(r);
  const size_t entries = Entries();
  const struct {
    bool forward;
    int active;  // index into `placed`
  } steps[] = {{true, 0}, {true, 1}, {true, 2}, {false, 1}, {false, 0}, {false, 2}};
  for (const auto& s : steps) {
    EXPECT_TRUE(doc.ActivateNextRect(s.forward));
    EXPECT_EQ(LiveRects().back(), placed[size_t(s.active)]) << s.active;
    EXPECT_EQ(LiveRects().size(), placed.size());
  }
  EXPECT_EQ(Entries(), entries);
  doc.ClearRects();
  DrawRect(placed[0]);
  EXPECT_FALSE(doc.ActivateNextRect(true));  // one alone stays active
}
