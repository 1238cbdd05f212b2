/*
 * Keeps a list of recorded states with a current index, beside a live state that Commit copies
 * into the list. The states share one image, and an entry's patch holds the pixel change that led
 * into it. Undo therefore applies the patch of the entry it leaves, Redo that of the entry it
 * enters.
 */
#include "document/CUndoHistory.h"

#include "document/IDocumentView.h"

void CUndoHistory::Clear() {
  m_entries.clear();
  m_nCurrent = -1;
  m_nSaved = -1;
  m_bSavedStateLost = false;
  m_settledChanges.clear();
  m_pCurrent.reset();
  m_pImage.reset();
}

void CUndoHistory::Start(std::shared_ptr<CBitmapHolder> image) {
  Clear();
  m_pImage = std::move(image);
  m_pCurrent = std::make_shared<CUndoItem>();
  m_pCurrent->m_pImage = m_pImage;
}

void CUndoHistory::Commit(IDocumentView* view, std::shared_ptr<const CPixelPatch> patch) {
  if (!m_pCurrent) return;
  if (view) view->StoreViewState(*m_pCurrent);
  if (m_nCurrent >= 0) {
    // Recording after Undo drops the redo entries; when the saved one is among them it can
    // never be reached again.
    if (m_nSaved > m_nCurrent) m_bSavedStateLost = true;
    // The current entry itself stays: with five entries and m_nCurrent at 2, entries 3 and 4 go
    // and the new one becomes 3.
    m_entries.resize(static_cast<size_t>(m_nCurrent) + 1);
  }
  m_entries.push_back({std::make_shared<const CUndoItem>(*m_pCurrent), std::move(patch)});
  ++m_nCurrent;
  while (m_entries.size() > static_cast<size_t>(kMaxEntries)) {
    m_entries.erase(m_entries.begin());
    // Nothing goes back past the oldest entry: the pixels that led into it are not needed, only
    // where they changed.
    if (m_entries.front().patch) m_entries.front().patch->AppendChangedRuns(m_settledChanges);
    m_entries.front().patch.reset();
    // Erasing the front moved the remaining entries down by one, so both indices follow; a saved
    // index of 0 becomes -1, its entry being gone.
    --m_nCurrent;
    if (!m_bSavedStateLost) {
      --m_nSaved;
      if (m_nSaved < 0) m_bSavedStateLost = true;
    }
  }
}

void CUndoHistory::MakeLive(int32_t index) {
  m_nCurrent = index;
  // A fresh copy, so that later edits of the live state leave the recorded entry as it was.
  m_pCurrent = std::make_shared<CUndoItem>(*m_entries[static_cast<size_t>(index)].state);
}

bool CUndoHistory::Undo() {
  if (!CanUndo()) return false;
  if (const auto& patch = m_entries[static_cast<size_t>(m_nCurrent)].patch)
    patch->RestoreBefore(m_pImage->MutableBitmap());
  MakeLive(m_nCurrent - 1);
  return true;
}

bool CUndoHistory::Redo() {
  if (!CanRedo()) return false;
  if (const auto& patch = m_entries[static_cast<size_t>(m_nCurrent) + 1].patch)
    patch->RestoreAfter(m_pImage->MutableBitmap());
  MakeLive(m_nCurrent + 1);
  return true;
}

bool CUndoHistory::CanUndo() const { return m_pCurrent && m_nCurrent > 0; }

bool CUndoHistory::CanRedo() const {
  // The size is made signed before the subtraction: an empty list gives -1, not a huge unsigned
  // number.
  return m_pCurrent && m_nCurrent < static_cast<int32_t>(m_entries.size()) - 1;
}

// The flag is needed beside the indices: with the saved entry at 3, undoing to 2 and recording
// again puts a different state at 3, and the indices alone would call it saved.
bool CUndoHistory::ComputeModified() const { return m_bSavedStateLost || m_nSaved != m_nCurrent; }

void CUndoHistory::MarkSaved() {
  m_nSaved = m_nCurrent;
  m_bSavedStateLost = false;
}

size_t CUndoHistory::HeldBytes() const {
  size_t bytes = 0;
  for (const Step& entry : m_entries)
    if (entry.patch) bytes += entry.patch->Bytes();
  return bytes;
}

std::shared_ptr<const CPixelPatch> CUndoHistory::LastPixelStep() const {
  for (int32_t i = m_nCurrent; i >= 0; --i) {
    if (m_entries[size_t(i)].patch) return m_entries[size_t(i)].patch;
  }
  return nullptr;
}

std::vector<QRect> CUndoHistory::ChangedAreas() const {
  // Trimmed steps can no longer be undone, so their runs always count; entries after the current
  // one are undone and stay out. Runs may overlap.
  std::vector<QRect> areas = m_settledChanges;
  for (int32_t i = 0; i <= m_nCurrent && i < EntryCount(); ++i)
    if (const auto& patch = m_entries[size_t(i)].patch) patch->AppendChangedRuns(areas);
  return areas;
}
