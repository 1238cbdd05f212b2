#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/CPixelPatch.h"
#include "document/CUndoItem.h"

class IDocumentView;

// Linear history of editing states, at most kMaxEntries, plus the live state that the view
// draws. It knows which entry matches the file last opened or saved. A step that changed pixels
// keeps only those pixels (before and after); undo and redo put them back into the one working
// image. Only the document changes it; everyone else reads it through the document.
class CUndoHistory {
public:
  static constexpr int kMaxEntries = 20;

  // Releases every entry, the live state and the image; positions -1, flag clear.
  void Clear();
  // Clears, then makes a live state holding `image` and no rectangles; nothing is recorded.
  void Start(std::shared_ptr<CBitmapHolder> image);
  // Records the live state as the newest entry; asks `view` (may be null) for zoom and scroll
  // first. `patch` holds the pixels the step changed, if any. Requires a live state.
  void Commit(IDocumentView* view, std::shared_ptr<const CPixelPatch> patch = nullptr);
  // Moves one entry back or forward: the pixels of the step undone or redone go back into the
  // image, and a copy of that entry becomes the live state. False (nothing changed) at either
  // end or without a live state.
  bool Undo();
  bool Redo();
  bool CanUndo() const;
  bool CanRedo() const;
  // True when the document counts as modified: the saved state is lost or not current.
  bool ComputeModified() const;
  // The live state now matches the file just written or opened.
  void MarkSaved();
  // The saved state can no longer be reached (an image that came from no file).
  void MarkSavedStateLost() { m_bSavedStateLost = true; }

  // --- Reading.
  const CUndoItem* Current() const { return m_pCurrent.get(); }
  int32_t CurrentIndex() const { return m_nCurrent; }
  int32_t SavedIndex() const { return m_nSaved; }
  bool IsSavedStateLost() const { return m_bSavedStateLost; }
  int32_t EntryCount() const { return int32_t(m_entries.size()); }
  const CUndoItem& Entry(int32_t index) const { return *m_entries[size_t(index)].state; }
  // The pixels of the newest step still in effect that changed any (the last correction), or
  // null.
  std::shared_ptr<const CPixelPatch> LastPixelStep() const;
  // The bytes of pixels the entries hold beyond the live image.
  size_t HeldBytes() const;
  // Where the live pixels differ from the picture Start was given: the changed spans of every
  // step up to the live entry, those that fell out of the history included (they can no longer
  // be undone). A step that is undone no longer counts.
  std::vector<QRect> ChangedAreas() const;

  // --- For the document's verbs: the live state's rectangles and the working image.
  std::vector<EyeRect>* LiveRects() { return m_pCurrent ? &m_pCurrent->m_rects : nullptr; }
  CBitmapHolder* LiveImage() { return m_pImage.get(); }

private:
  struct Step {
    std::shared_ptr<const CUndoItem> state;
    std::shared_ptr<const CPixelPatch> patch;  // the pixels the step into this entry changed
  };
  void MakeLive(int32_t index);

  std::vector<Step> m_entries;  // oldest first
  int32_t m_nCurrent = -1;
  int32_t m_nSaved = -1;
  bool m_bSavedStateLost = false;
  std::vector<QRect> m_settledChanges;    // of the steps that fell out of the history
  std::shared_ptr<CUndoItem> m_pCurrent;  // live state; never one of the entries
  std::shared_ptr<CBitmapHolder> m_pImage;
};
