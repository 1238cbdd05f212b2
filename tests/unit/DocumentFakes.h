/*
 * Stands in for the dialogs and the view so that document code can run without either. FakePrompt
 * hands out queued answers front to back and keeps the texts and save arguments for inspection.
 * FakeView holds plain zoom and scroll values, copies them into a state in StoreViewState and
 * takes them back from the history's current state in OnUpdate.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "document/CKestrinDoc.h"
#include "document/CUndoItem.h"
#include "document/IDocumentView.h"
#include "platform/IPrompt.h"

namespace docfakes {

// Answers dialogs from queues and records what was shown.
class FakePrompt : public IPrompt {
public:
  void Message(const QString& text) override { messages << text; }
  Answer AskYesNoCancel(const QString& text) override {
    questions << text;
    if (answers.empty()) return Answer::Cancel;
    const Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<QString> SaveFileName(const QString& initialName, const QString& defaultExtension,
                                      const QString& filter, int filterIndex) override {
    saveInitialName = initialName;
    saveDefaultExtension = defaultExtension;
    saveFilter = filter;
    saveFilterIndex = filterIndex;
    ++saveDialogs;
    // An exhausted queue and a queued nullopt both read as a cancelled dialog, though saveDialogs
    // still counts the call.
    if (saveAnswers.empty()) return std::nullopt;
    const std::optional<QString> a = saveAnswers.front();
    saveAnswers.pop_front();
    return a;
  }
  std::optional<QString> OpenFileName(const QString&) override { return std::nullopt; }

  QStringList messages;
  QStringList questions;
  std::deque<Answer> answers;
  std::deque<std::optional<QString>> saveAnswers;
  QString saveInitialName, saveDefaultExtension, saveFilter;
  int saveFilterIndex = 0;
  int saveDialogs = 0;
};

// Stands for the view: its zoom and scroll go into recorded states and come back on undo.
class FakeView : public IDocumentView {
public:
  explicit FakeView(CKestrinDoc& doc) : m_doc(doc) {}

  void StoreViewState(CUndoItem& state) override {
    state.m_fZoom = zoom;
    state.m_nScrollX = scrollX;
    state.m_nScrollY = scrollY;
  }
  void OnUpdate(int hint) override {
    hints.push_back(hint);
    // The lowest hint bit asks for the view state to be restored; other hints are just recorded,
    // so hint 2 leaves the zoom alone and hint 3 does not.
    if ((hint & 1) && m_doc.History().Current()) {
      zoom = m_doc.History().Current()->m_fZoom;
      scrollX = m_doc.History().Current()->m_nScrollX;
      scrollY = m_doc.History().Current()->m_nScrollY;
    }
  }
  void OnInitialUpdate() override {
    ++initialUpdates;
    if (!m_doc.History().Current()) return;
    // Set before RecordStartingState, so that a state filled through StoreViewState there holds 50
    // and 0, 0.
    zoom = 50.0f;
    scrollX = scrollY = 0;
    m_doc.RecordStartingState();
  }

  float zoom = 100.0f;
  int scrollX = 0, scrollY = 0;
  std::vector<int> hints;
  int initialUpdates = 0;

private:
  CKestrinDoc& m_doc;
};

}  // namespace docfakes
