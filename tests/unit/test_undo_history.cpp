/*
 * Checks the undo history: which entry is current, which one matches the saved file, and when the
 * document counts as modified. A table of short scripts is expanded and replayed against a fresh
 * history, and the resulting positions and flags are compared. Separate tests cover how recorded
 * states relate to the live one, recording without a state or view, and steps that carry pixel
 * patches. Start supplies the live state, and each Commit then records a copy of it.
 */
#include <gtest/gtest.h>

#include <string>

#include "document/CUndoHistory.h"
#include "document/IDocumentView.h"

namespace {

// A script of history operations: c = record, u = undo, r = redo, s = saved here (Save As or
// the starting state), L = the image came from no file (paste, drop). "c19" repeats.
std::string Expand(const std::string& script) {
  // "c s c19" becomes c, s and nineteen more c. A letter without digits leaves n at 0 and is taken
  // once.
  std::string out;
  for (size_t i = 0; i < script.size(); ++i) {
    const char op = script[i];
    if (op == ' ') continue;
    size_t j = i + 1;
    int n = 0;
    while (j < script.size() && std::isdigit(static_cast<unsigned char>(script[j])))
      n = n * 10 + (script[j++] - '0');
    out.append(n ? n : 1, op);
    // j is already at the next operation; the loop's ++i steps onto it.
    i = j - 1;
  }
  return out;
}

class CountingView : public IDocumentView {
public:
  // Writes the running call count into the state, so a recorded m_nScrollX tells which call to the
  // view filled it.
  void StoreViewState(CUndoItem& state) override { state.m_nScrollX = ++stored; }
  void OnUpdate(int) override {}
  void OnInitialUpdate() override {}
  int stored = 0;
};

// Results of Undo and Redo are ignored on purpose, so a script can run past either end and the
// table can show that nothing moved.
void RunScript(CUndoHistory& h, const std::string& script, IDocumentView* view) {
  for (char op : Expand(script)) {
    switch (op) {
      case 'c':
        h.Commit(view);
        break;
      case 'u':
        h.Undo();
        break;
      case 'r':
        h.Redo();
        break;
      case 's':
        h.MarkSaved();
        break;
      case 'L':
        h.MarkSavedStateLost();
        break;
    }
  }
}

struct HistoryCase {
  const char* name;
  const char* script;  // after opening: a live state exists
  // Positions count from 0 at the oldest entry; saved is -1 once that entry has been dropped.
  int entries, current, saved;
  bool lost, modified, canUndo, canRedo;
};

// At most 20 entries are kept. In "c s c10 s c15", 26 recordings drop the oldest six, so saved
// moves from 10 to 4. In "c s c3 s u2 c2", saved is 3, the undos go back to 1 and the new branch
// overwrites entry 3; current equals saved again, yet the content differs, which is why the lost
// flag exists. Once it is set, saved no longer shifts, and a later s clears it.
const HistoryCase kCases[] = {
    {"opened", "c s", 1, 0, 0, false, false, false, false},
    {"oneEdit", "c s c", 2, 1, 0, false, true, true, false},
    {"editUndone", "c s c u", 2, 0, 0, false, false, false, true},
    {"editRedone", "c s c u r", 2, 1, 0, false, true, true, false},
    {"undoAtOldestDoesNothing", "c s u u", 1, 0, 0, false, false, false, false},
    {"redoAtNewestDoesNothing", "c s c r", 2, 1, 0, false, true, true, false},
    {"newBranchKeepsReachableSaved", "c s c u c", 2, 1, 0, false, true, true, false},
    {"newBranchBackToSaved", "c s c u c u", 2, 0, 0, false, false, false, true},
    {"nineteenEditsFillTwenty", "c s c19", 20, 19, 0, false, true, true, false},
    {"nineteenEditsUndoneAll", "c s c19 u19", 20, 0, 0, false, false, false, true},
    {"twentiethEditDropsSaved", "c s c20", 20, 19, -1, true, true, true, false},
    {"twentiethEditUndoneAll", "c s c20 u19", 20, 0, -1, true, true, false, true},
    {"twentiethEditUndoTwentyTimes", "c s c20 u20", 20, 0, -1, true, true, false, true},
    {"savedInMiddleShifts", "c s c10 s c15", 20, 19, 4, false, true, true, false},
    {"savedInMiddleReached", "c s c10 s c15 u15", 20, 4, 4, false, false, true, true},
    {"savedShiftedOut", "c s c10 s c25", 20, 19, -1, true, true, true, false},
    {"saveUndoTwiceTwoEdits", "c s c3 s u2 c2", 4, 3, 3, true, true, true, false},
    {"saveUndoTwiceOneEdit", "c s c3 s u2 c", 3, 2, 3, true, true, true, false},
    {"saveUndoRedoBack", "c s c3 s u r", 4, 3, 3, false, false, true, false},
    {"replacedStaysModified", "c s L", 1, 0, 0, true, true, false, false},
    {"replacedEditUndone", "c s L c u", 2, 0, 0, true, true, false, true},
    {"replacedThenSaved", "c s L c s", 2, 1, 1, false, false, true, false},
    {"lostFlagFreezesSaved", "c s L c25", 20, 19, 0, true, true, true, false},
};

class HistoryRules : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(HistoryRules, PositionsAndModifiedFollowTheRecordings) {
  const HistoryCase c = GetParam();
  CUndoHistory h;
  h.Start(std::make_shared<CBitmapHolder>(QImage(4, 4, QImage::Format_ARGB32)));
  CountingView view;
  RunScript(h, c.script, &view);
  EXPECT_EQ(h.EntryCount(), c.entries);
  EXPECT_EQ(h.CurrentIndex(), c.current);
  EXPECT_EQ(h.SavedIndex(), c.saved);
  EXPECT_EQ(h.IsSavedStateLost(), c.lost);
  // Throughout the table, modified is true exactly when the saved state is lost or current differs
  // from saved.
  EXPECT_EQ(h.ComputeModified(), c.modified);
  EXPECT_EQ(h.CanUndo(), c.canUndo);
  EXPECT_EQ(h.CanRedo(), c.canRedo);
  EXPECT_LE(h.EntryCount(), CUndoHistory::kMaxEntries);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, HistoryRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UndoHistory, StatesAreCopiesThatShareTheImage) {
  CUndoHistory h;
  auto image = std::make_shared<CBitmapHolder>(QImage(4, 4, QImage::Format_ARGB32));
  h.Start(image);
  h.LiveRects()->push_back({1, 2, 3, 4});
  CountingView view;
  h.Commit(&view);
  EXPECT_EQ(h.Entry(0).m_nScrollX, 1);  // the view was asked before recording

  h.LiveRects()->push_back({5, 6, 7, 8});
  h.Commit(&view);
  EXPECT_EQ(h.Entry(0).m_rects.size(), 1u);
  EXPECT_EQ(h.Entry(1).m_rects.size(), 2u);
  EXPECT_EQ(h.Entry(1).m_pImage.get(), image.get());
  // The live state is a separate object, so editing it cannot change what was recorded.
  EXPECT_NE(h.Current(), &h.Entry(1));

  ASSERT_TRUE(h.Undo());
  EXPECT_NE(h.Current(), &h.Entry(0));
  // Undo copies the entry's values into the live state: back to one rectangle and the scroll value
  // from the first Commit.
  EXPECT_EQ(h.Current()->m_rects, h.Entry(0).m_rects);
  EXPECT_EQ(h.Current()->m_nScrollX, 1);
  h.LiveRects()->clear();  // editing the live state leaves the entry alone
  EXPECT_EQ(h.Entry(0).m_rects.size(), 1u);

  h.Clear();
  EXPECT_EQ(h.EntryCount(), 0);
  EXPECT_EQ(h.CurrentIndex(), -1);
  EXPECT_EQ(h.SavedIndex(), -1);
  EXPECT_FALSE(h.IsSavedStateLost());
  EXPECT_FALSE(h.Current());
  EXPECT_FALSE(h.CanUndo());
  EXPECT_FALSE(h.CanRedo());
}

TEST(UndoHistory, RecordingWithoutLiveStateOrViewIsSafe) {
  CUndoHistory h;
  // Before Start there is no live state to copy, so nothing is recorded.
  h.Commit(nullptr);
  EXPECT_EQ(h.EntryCount(), 0);
  h.Start(std::make_shared<CBitmapHolder>(QImage(4, 4, QImage::Format_ARGB32)));
  h.Commit(nullptr);  // no view: the state keeps its own values
  ASSERT_EQ(h.EntryCount(), 1);
  EXPECT_EQ(h.Entry(0).m_fZoom, 100.0f);
}

// Steps that changed pixels hold only those pixels; undo and redo move them back and forth,
// and a step that falls out of the history takes its pixels with it.
TEST(UndoHistory, PixelStepsHoldOnlyWhatChanged) {
  QImage start(40, 30, QImage::Format_ARGB32);
  start.fill(qRgb(10, 20, 30));
  CUndoHistory h;
  auto image = std::make_shared<CBitmapHolder>(start);
  h.Start(image);
  h.Commit(nullptr);
  const std::vector<EyeRect> area{{5, 5, 10, 10}};
  // states[k] is the image after k edits. The deep copies keep these references independent of the
  // bitmap edited below.
  std::vector<QImage> states{image->Bitmap().copy()};
  for (int i = 0; i < 25; ++i) {
    // Capture must run before the pixel changes and CaptureAfter once it has, or the patch would
    // lack one of the two sides.
    auto patch = CPixelPatch::Capture(image->Bitmap(), area);
    ASSERT_TRUE(patch);
    // Walks through the area row by row, from (5, 5) at i = 0 to (9, 7) at i = 24, so each step
    // changes a different pixel.
    image->MutableBitmap().setPixel(5 + i % 10, 5 + i / 10, qRgb(i * 10, 0, 0));
    ASSERT_TRUE(patch->CaptureAfter(image->Bitmap()));
    h.Commit(nullptr, patch);
    states.push_back(image->Bitmap().copy());
  }
  // 19 pixel steps are reachable by undo; each holds its one changed pixel (of a 10 x 10 area),
  // before and after.
  EXPECT_EQ(h.HeldBytes(), size_t(19 * 2 * 4));
  // 26 images were stored, so after k undos the bitmap must match states[25 - k]: index 24 after
  // the first, 6 after the nineteenth.
  for (int k = 1; k <= 19; ++k) {
    ASSERT_TRUE(h.Undo());
    EXPECT_EQ(image->Bitmap(), states[states.size() - 1 - size_t(k)]) << k;
  }
  // The 20 entries kept allow 19 steps back; the six older edits can no longer be undone.
  EXPECT_FALSE(h.Undo());
  for (int k = 0; k < 19; ++k) ASSERT_TRUE(h.Redo());
  EXPECT_EQ(image->Bitmap(), states.back());
}

}  // namespace
