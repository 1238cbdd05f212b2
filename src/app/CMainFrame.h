#pragma once

#include <QMainWindow>
#include <functional>
#include <map>

#include "app/Commands.h"

class CClipboardWatcher;
class CKestrinDoc;
class CKestrinView;
class CZoomBar;
class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QToolBar;

// The main window: menus, accelerators, the tool bar, the zoom bar, the status bar and the title.
// It builds every command from its row in AllCommands() and keeps each one's enabled state; the
// behaviour lives in the document, the view and the application. The states are worked out again
// whenever the document, the rectangles or the clipboard change, once after each command.
class CMainFrame : public QMainWindow {
  Q_OBJECT

public:
  explicit CMainFrame(CKestrinDoc* doc, QWidget* parent = nullptr);
  ~CMainFrame() override;

  CKestrinView* View() const { return m_pView; }
  CZoomBar* ZoomBar() const { return m_pZoomBar; }
  QToolBar* ToolBar() const { return m_pToolBar; }
  QToolBar* ZoomToolBar() const { return m_pZoomToolBar; }
  QLabel* ReadyLabel() const { return m_pReady; }
  QProgressBar* WorkProgressBar() const { return m_pWorkProgress; }
  QAction* Action(Command id) const;
  CClipboardWatcher* ClipboardWatcher() const { return m_pClipboardWatcher; }

  // Hands a command its handler (the application's commands have none of their own). A command
  // without a handler stays disabled.
  void SetCommand(Command id, std::function<void()> handler);
  // Says `text` on the status bar for kMessageMs, then "レディ" again; never over the text of
  // work in progress.
  void ShowTemporaryMessage(const QString& text);
  static constexpr int kMessageMs = 5000;
  // The title rule: document title, " *" when modified, " - ", the application title.
  void OnUpdateFrameTitle();

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  QMenu* createPopupMenu() override { return nullptr; }  // bars cannot be hidden

private:
  struct CommandSlot {
    const CommandDef* def = nullptr;
    QAction* action = nullptr;
    std::function<void()> handler;
  };
  void MakeAction(const CommandDef& def);
  void BuildMenus();
  void BuildToolBars();
  CommandContext Context();
  bool IsEnabled(const CommandSlot& slot);
  void RunCommand(Command id);
  // Re-evaluates every command's rule; while a command runs, its end does it once.
  void UpdateCommandStates();
  // The command whose accelerator the key event is, or null.
  const CommandSlot* CommandForKey(const QKeyEvent& event) const;
  bool IsCommandKey(const QKeyEvent& event) const { return CommandForKey(event) != nullptr; }
  // True for the commands that stay available while a rectangle is dragged: they leave the
  // rectangles alone.
  static bool RunsWhileDragging(Command id);
  // The controls on the bars see the frame's accelerators only after the frame: watches them.
  void WatchBarControls();
  // Shows the highlighted menu item's status text, also for an item that is disabled.
  void ShowHighlightedStatus(QMenu* menu);
  // While the compare key is held, the view shows the image before the last correction.
  void SetComparing(bool on);
  // The window is never narrower than its bars' contents.
  void UpdateMinimumWidth();
  void ApplyCommandStates();

  // --- Long work off the window's thread (the document's CBackgroundWork): the status bar says
  // what runs, with a progress bar; the commands that would touch the document wait; closing
  // waits for the work to end.
  void AttachBackgroundWork();
  void OnWorkBusyChanged(bool busy);
  void OnWorkProgress(int permille);
  // True for the commands that stay available while work runs (they leave the document alone).
  static bool RunsWhileBusy(Command id);
  // Holds a close asked for while work runs, and closes once it is done.
  bool DeferCloseWhileBusy(QCloseEvent* event);

  CKestrinDoc* m_pDoc = nullptr;
  CKestrinView* m_pView = nullptr;
  CZoomBar* m_pZoomBar = nullptr;
  QToolBar* m_pToolBar = nullptr;
  QToolBar* m_pZoomToolBar = nullptr;
  QLabel* m_pReady = nullptr;
  CClipboardWatcher* m_pClipboardWatcher = nullptr;
  std::map<Command, CommandSlot> m_commands;
  int m_nRunningCommands = 0;
  QAction* m_pHighlighted = nullptr;  // the menu item whose status text is shown
  QProgressBar* m_pWorkProgress = nullptr;
  bool m_bCloseWhenIdle = false;
};
