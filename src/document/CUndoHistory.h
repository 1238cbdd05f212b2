#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "document/CUndoItem.h"

class IDocumentView;

// Linear history of complete editing states, at most kMaxEntries, plus the live state that the
// view draws and edits. It also knows which entry matches the file last opened or saved.
class CUndoHistory {
public:
  static constexpr int kMaxEntries = 20;

  // Releases every entry and the live state; positions -1, flag clear.
  void Clear();
  // Records the live state as the newest entry; asks `view` (may be null) for zoom and scroll
  // first. Requires a live state.
  void Commit(int kind, IDocumentView* view);
  // Moves one entry back or forward and makes a copy of that entry the live state.
  // False (nothing changed) at either end or without a live state.
  bool Undo();
  bool Redo();
  bool CanUndo() const;
  bool CanRedo() const;
  // True when the document counts as modified: the saved state is lost or not current.
  bool ComputeModified() const;
  // The live state now matches the file just written or opened.
  void MarkSaved();

  std::vector<std::shared_ptr<CUndoItem>> m_entries;  // oldest first
  int32_t m_nCurrent = -1;
  int32_t m_nSaved = -1;
  bool m_bSavedStateLost = false;
  std::shared_ptr<CUndoItem> m_pCurrent;  // live state; never one of the entries
};
