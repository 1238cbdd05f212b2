#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DocumentFakes.h"
#include "RedEyeFixtures.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "document/CorrectRedEye.h"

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
  void DrawRect(const EyeRect& r) {
    doc.m_history.m_pCurrent->m_rects.push_back(r);
    doc.Commit(1);
  }
  const QImage& LiveImage() const { return doc.m_history.m_pCurrent->m_pImage->Bitmap(); }
  const std::vector<EyeRect>& LiveRects() const { return doc.m_history.m_pCurrent->m_rects; }
  size_t Entries() const { return doc.m_history.m_entries.size(); }

  docfakes::FakePrompt prompt;
  CKestrinDoc doc{&prompt};
  docfakes::FakeView view{doc};
  QImage original;
};

TEST_F(CorrectRedEyeCommand, OneUndoBringsBackImageAndRectangles) {
  DrawRect({15, 20, 21, 21});
  DrawRect({65, 20, 21, 21});
  const std::shared_ptr<const CBitmapHolder> before = doc.m_history.m_pCurrent->m_pImage;
  const size_t entries = Entries();

  ASSERT_TRUE(CorrectRedEye(doc));
  EXPECT_TRUE(LiveRects().empty());
  EXPECT_EQ(Entries(), entries + 1);
  EXPECT_NE(doc.m_history.m_pCurrent->m_pImage, before);
  EXPECT_LT(MeanOver(LiveImage(), 25, 30, 5).Redness(), 10.0);
  EXPECT_LT(MeanOver(LiveImage(), 75, 30, 5).Redness(), 10.0);
  EXPECT_EQ(before->Bitmap(), original) << "the recorded image was changed in place";
  EXPECT_EQ(view.hints.back(), IDocumentView::HINT_REFRESH);
  EXPECT_TRUE(doc.m_history.m_entries.back()->m_rects.empty());

  doc.OnEditUndo();
  EXPECT_EQ(LiveImage(), original);
  EXPECT_EQ(LiveRects(), (std::vector<EyeRect>{{15, 20, 21, 21}, {65, 20, 21, 21}}));
  doc.OnEditRedo();
  EXPECT_TRUE(LiveRects().empty());
  EXPECT_LT(MeanOver(LiveImage(), 25, 30, 5).Redness(), 10.0);
}

TEST_F(CorrectRedEyeCommand, EachCorrectionRecordsItsOwnStep) {
  DrawRect({15, 20, 21, 21});
  ASSERT_TRUE(CorrectRedEye(doc));
  const QImage afterFirst = LiveImage();
  DrawRect({65, 20, 21, 21});
  ASSERT_TRUE(CorrectRedEye(doc));
  const size_t entries = Entries();

  doc.OnEditUndo();
  EXPECT_EQ(LiveImage(), afterFirst);
  EXPECT_EQ(LiveRects(), (std::vector<EyeRect>{{65, 20, 21, 21}}));
  EXPECT_EQ(Entries(), entries);
  doc.OnEditUndo();
  doc.OnEditUndo();
  EXPECT_EQ(LiveImage(), original);
}

TEST_F(CorrectRedEyeCommand, CorrectionThatChangesNothingStillRecordsAStep) {
  DrawRect({40, 5, 20, 20});  // skin only
  const size_t entries = Entries();
  ASSERT_TRUE(CorrectRedEye(doc));
  EXPECT_EQ(Entries(), entries + 1);
  EXPECT_EQ(LiveImage(), original);
  EXPECT_TRUE(LiveRects().empty());
  EXPECT_TRUE(doc.CanUndo());
  doc.OnEditUndo();
  EXPECT_EQ(LiveRects(), (std::vector<EyeRect>{{40, 5, 20, 20}}));
}

TEST_F(CorrectRedEyeCommand, WithoutRectanglesOrImageNothingHappens) {
  const size_t entries = Entries();
  const size_t hints = view.hints.size();
  EXPECT_FALSE(CorrectRedEye(doc));
  EXPECT_EQ(Entries(), entries);
  EXPECT_EQ(view.hints.size(), hints);
  EXPECT_EQ(LiveImage(), original);

  CKestrinDoc empty(&prompt);
  EXPECT_FALSE(CorrectRedEye(empty));
  EXPECT_TRUE(empty.m_history.m_entries.empty());
}

}  // namespace
