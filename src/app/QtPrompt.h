#pragma once

#include <QStringList>

#include "platform/IPrompt.h"

class QWidget;

// The prompt interface with real Qt dialogs: message boxes captioned with the application title
// and the file dialogs.
class QtPrompt : public IPrompt {
public:
  explicit QtPrompt(QWidget* owner = nullptr) : m_pOwner(owner) {}
  void SetOwner(QWidget* owner) { m_pOwner = owner; }

  void Message(const QString& text) override;
  Answer AskYesNoCancel(const QString& text) override;
  std::optional<QString> SaveFileName(const QString& initialName, const QString& defaultExtension,
                                      const QString& filter, int filterIndex) override;
  std::optional<QString> OpenFileName(const QString& filter) override;

  // "text|patterns|text|patterns||" -> Qt name filters. Each shows its text exactly; the patterns
  // (";"-separated) follow in a hidden group, each also in upper case, and "*.*" becomes "*" so
  // that names without a full stop are listed too.
  static QStringList ToNameFilters(const QString& filter);
  // The extension the save dialog adds to a name typed without one while the filter numbered
  // `filterIndex` (from 1) is chosen: the default extension when the filter lists it, else the
  // filter's first pattern's ("*.bmp" gives "bmp"); the default for filters of any name.
  static QString SuffixForFilter(const QString& filter, int filterIndex, const QString& defaultExtension);

private:
  QWidget* m_pOwner = nullptr;
};
