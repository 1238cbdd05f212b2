#include "document/CUndoHistory.h"

#include "document/IDocumentView.h"

void CUndoHistory::Clear() {
  m_entries.clear();
  m_nCurrent = -1;
  m_nSaved = -1;
  m_bSavedStateLost = false;
  m_pCurrent.reset();
}

void CUndoHistory::Commit(int kind, IDocumentView* view) {
  if (!m_pCurrent) return;
  m_pCurrent->m_nKind = kind;
  if (view) view->StoreViewState(*m_pCurrent);
  if (m_nCurrent >= 0) {
    // Recording after Undo drops the redo entries; when the saved one is among them it can
    // never be reached again.
    if (m_nSaved > m_nCurrent) m_bSavedStateLost = true;
    m_entries.resize(static_cast<size_t>(m_nCurrent) + 1);
  }
  m_entries.push_back(std::make_shared<CUndoItem>(*m_pCurrent));
  ++m_nCurrent;
  while (m_entries.size() > static_cast<size_t>(kMaxEntries)) {
    m_entries.erase(m_entries.begin());
    --m_nCurrent;
    if (!m_bSavedStateLost) {
      --m_nSaved;
      if (m_nSaved < 0) m_bSavedStateLost = true;
    }
  }
}

bool CUndoHistory::Undo() {
  if (!CanUndo()) return false;
  --m_nCurrent;
  m_pCurrent = std::make_shared<CUndoItem>(*m_entries[static_cast<size_t>(m_nCurrent)]);
  return true;
}

bool CUndoHistory::Redo() {
  if (!CanRedo()) return false;
  ++m_nCurrent;
  m_pCurrent = std::make_shared<CUndoItem>(*m_entries[static_cast<size_t>(m_nCurrent)]);
  return true;
}

bool CUndoHistory::CanUndo() const { return m_pCurrent && m_nCurrent > 0; }

bool CUndoHistory::CanRedo() const {
  return m_pCurrent && m_nCurrent < static_cast<int32_t>(m_entries.size()) - 1;
}

bool CUndoHistory::ComputeModified() const { return m_bSavedStateLost || m_nSaved != m_nCurrent; }

void CUndoHistory::MarkSaved() {
  m_nSaved = m_nCurrent;
  m_bSavedStateLost = false;
}
