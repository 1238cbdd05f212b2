#pragma once

#include <QString>
#include <optional>

#include "platform/IPrompt.h"

// Answers the document's dialogs for a benchmark: Save As names `target`, nothing is asked.
class SavePrompt : public IPrompt {
public:
  void Message(const QString&) override {}
  Answer AskYesNoCancel(const QString&) override { return Answer::No; }
  std::optional<QString> SaveFileName(const QString&, const QString&, const QString&, int) override {
    return target;
  }
  std::optional<QString> OpenFileName(const QString&) override { return {}; }
  QString target;
};
