#pragma once

#include <QString>
#include <optional>

// Every question and message the program puts to the user goes through this interface, so that
// tests can answer dialogs without a person. The window supplies the Qt dialogs.
class IPrompt {
public:
  enum class Answer { Yes, No, Cancel };

  virtual ~IPrompt() = default;

  // A message with an OK button; the caption is the application title.
  virtual void Message(const QString& text) = 0;
  // A question with Yes, No and Cancel.
  virtual Answer AskYesNoCancel(const QString& text) = 0;
  // The save dialog (overwrite asked by the dialog). `filter` uses the "a|b|c|d||" form;
  // `filterIndex` is 1-based. Empty when the user cancelled.
  virtual std::optional<QString> SaveFileName(const QString& initialName, const QString& defaultExtension,
                                              const QString& filter, int filterIndex) = 0;
  // The open dialog; `filter` in the same form. Empty when the user cancelled.
  virtual std::optional<QString> OpenFileName(const QString& filter) = 0;
};

// Shows the busy cursor for its lifetime when a GUI application is running; does nothing
// otherwise (kestrin-cli, tests without a window).
class CWaitCursor {
public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
  bool m_bActive = false;
};
