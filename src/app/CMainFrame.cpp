#include "app/CMainFrame.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>

#include "texts/AppTexts.h"
#include "app/DrawnIcons.h"
#include "document/CKestrinDoc.h"
#include "exchange/CClipboardWatcher.h"
#include "exchange/CDropTarget.h"
#include "exchange/ClipboardTempFile.h"
#include "exchange/CopyCommand.h"
#include "exchange/PasteCommand.h"
#include "view/CKestrinView.h"
#include "view/CZoomBar.h"

namespace {
QList<QKeySequence> ShortcutsFor(Command id) {
  switch (id) {
    case Command::New:
      return {QKeySequence(Qt::CTRL | Qt::Key_N)};
    case Command::Open:
      return {QKeySequence(Qt::CTRL | Qt::Key_O)};
    case Command::Undo:
      return {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)};
    case Command::Redo:
      return {QKeySequence(Qt::CTRL | Qt::Key_Y)};
    case Command::Copy:
      return {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)};
    case Command::Paste:
      return {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)};
    default:
      return {};
  }
}
}  // namespace

CMainFrame::CMainFrame(CKestrinDoc* doc, QWidget* parent) : QMainWindow(parent), m_pDoc(doc) {
  // A PNG left by an earlier Copy goes, unless the clipboard still names it.
  ClipboardTempFile::CleanUpClipboardTempFile();
  setWindowIcon(ApplicationIcon());
  setContextMenuPolicy(Qt::NoContextMenu);

  int count = 0;
  const CommandTexts* texts = AllCommandTexts(&count);
  for (int i = 0; i < count; ++i) MakeAction(texts[i].id);

  m_pView = new CKestrinView(doc, this);
  setCentralWidget(m_pView);
  // Drops anywhere over the image go to the drop target.
  if (doc) {
    m_pView->setAcceptDrops(true);
    (new CDropTarget(*doc, this))->AttachTo(m_pView->viewport());
  }
  BuildMenus();
  BuildToolBars();
  m_pView->AttachZoomBar(m_pZoomBar);

  // One message pane across the bar: "レディ" when idle, a command's text while highlighted.
  m_pReady = new QLabel(AppTexts::kReady, this);
  statusBar()->addWidget(m_pReady, 1);
  statusBar()->setSizeGripEnabled(true);

  m_pClipboardWatcher = new CClipboardWatcher(this);
  connect(m_pClipboardWatcher, &CClipboardWatcher::Changed, this, &CMainFrame::UpdateCommandStates);
  WireDocumentCommands();
  connect(m_pView, &CKestrinView::CommandStateChanged, this, &CMainFrame::UpdateCommandStates);
  connect(doc, &CKestrinDoc::StateChanged, this, &CMainFrame::UpdateCommandStates);
  connect(doc, &CKestrinDoc::TitleChanged, this, &CMainFrame::OnUpdateFrameTitle);
  connect(doc, &CKestrinDoc::StateChanged, this, &CMainFrame::OnUpdateFrameTitle);
  UpdateCommandStates();
  OnUpdateFrameTitle();
}

CMainFrame::~CMainFrame() { ClipboardTempFile::CleanUpClipboardTempFile(); }

QAction* CMainFrame::MakeAction(Command id) {
  const CommandTexts& t = TextsFor(id);
  auto* action = new QAction(t.menuText, this);
  action->setStatusTip(t.statusText);
  action->setToolTip(t.toolTip.isEmpty() ? t.menuText : t.toolTip);
  action->setShortcuts(ShortcutsFor(id));
  action->setShortcutContext(Qt::WindowShortcut);
  const QIcon icon = ToolBarIcon(id);
  if (!icon.isNull()) action->setIcon(icon);
  action->setIconVisibleInMenu(false);
  addAction(action);  // keys work whether or not a menu or bar shows the command
  m_commands[id].action = action;
  connect(action, &QAction::triggered, this, [this, id] {
    // Re-check: a key can arrive before the enabled state caught up with a change.
    UpdateCommandStates();
    CommandSlot& slot = m_commands[id];
    if (slot.handler && slot.action->isEnabled()) slot.handler();
    UpdateCommandStates();
  });
  action->setEnabled(false);
  return action;
}

QAction* CMainFrame::Action(Command id) const {
  const auto it = m_commands.find(id);
  return it == m_commands.end() ? nullptr : it->second.action;
}

void CMainFrame::SetCommand(Command id, std::function<void()> handler, std::function<bool()> enabled) {
  CommandSlot& slot = m_commands[id];
  slot.handler = std::move(handler);
  slot.enabled = std::move(enabled);
  UpdateCommandStates();
}

void CMainFrame::UpdateCommandStates() {
  for (auto& [id, slot] : m_commands) {
    if (!slot.action) continue;
    slot.action->setEnabled(slot.handler && (!slot.enabled || slot.enabled()));
  }
  if (m_pZoomBar) m_pZoomBar->CorrectButton()->setEnabled(Action(Command::CorrectRedEye)->isEnabled());
}

void CMainFrame::BuildMenus() {
  QMenu* file = menuBar()->addMenu(AppTexts::kMenuFile);
  file->addAction(Action(Command::Open));
  file->addAction(Action(Command::SaveAs));
  file->addSeparator();
  file->addAction(Action(Command::Exit));
  QMenu* edit = menuBar()->addMenu(AppTexts::kMenuEdit);
  edit->addAction(Action(Command::Undo));
  edit->addAction(Action(Command::Redo));
  edit->addSeparator();
  edit->addAction(Action(Command::Copy));
  edit->addAction(Action(Command::Paste));
  edit->addAction(Action(Command::ClearRects));
  QMenu* help = menuBar()->addMenu(AppTexts::kMenuHelp);
  help->addAction(Action(Command::HomePage));
  help->addAction(Action(Command::About));
  for (QMenu* menu : {file, edit, help})
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
}

void CMainFrame::BuildToolBars() {
  m_pToolBar = new QToolBar(QStringLiteral("toolbar"), this);
  m_pToolBar->setObjectName(QStringLiteral("toolbar"));
  m_pToolBar->setIconSize(QSize(16, 15));
  m_pToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (QToolBar* bar : {m_pToolBar}) {
    bar->setMovable(false);
    bar->setFloatable(false);
  }
  m_pToolBar->addAction(Action(Command::Open));
  m_pToolBar->addAction(Action(Command::SaveAs));
  m_pToolBar->addSeparator();
  m_pToolBar->addAction(Action(Command::Undo));
  m_pToolBar->addAction(Action(Command::Redo));
  m_pToolBar->addSeparator();
  m_pToolBar->addAction(Action(Command::Copy));
  m_pToolBar->addAction(Action(Command::Paste));
  // Tool-bar buttons show their tips but leave the status bar alone.
  m_pToolBar->installEventFilter(this);
  addToolBar(Qt::TopToolBarArea, m_pToolBar);

  addToolBarBreak(Qt::TopToolBarArea);
  m_pZoomToolBar = new QToolBar(QStringLiteral("zoombar"), this);
  m_pZoomToolBar->setObjectName(QStringLiteral("zoombar"));
  m_pZoomToolBar->setMovable(false);
  m_pZoomToolBar->setFloatable(false);
  m_pZoomBar = new CZoomBar(m_pZoomToolBar);
  m_pZoomToolBar->addWidget(m_pZoomBar);
  addToolBar(Qt::TopToolBarArea, m_pZoomToolBar);
  connect(m_pZoomBar->CorrectButton(), &QPushButton::clicked, Action(Command::CorrectRedEye),
          &QAction::trigger);
  for (QToolBar* bar : {m_pToolBar, m_pZoomToolBar}) bar->toggleViewAction()->setVisible(false);
}

void CMainFrame::WireDocumentCommands() {
  CKestrinDoc* doc = m_pDoc;
  CKestrinView* view = m_pView;
  SetCommand(
      Command::SaveAs, [doc] { doc->SaveImageAs(); }, [doc] { return doc->HasImage(); });
  SetCommand(Command::Exit, [this] { close(); });
  SetCommand(
      Command::Undo, [view] { view->OnEditUndo(); }, [doc] { return doc->CanUndo(); });
  SetCommand(
      Command::Redo, [view] { view->OnEditRedo(); }, [doc] { return doc->CanRedo(); });
  SetCommand(
      Command::ClearRects, [view] { view->OnClearRects(); }, [view] { return view->HasRects(); });
  SetCommand(
      Command::CorrectRedEye, [view] { view->OnCorrectRedEye(); }, [view] { return view->HasRects(); });
  SetCommand(
      Command::Copy, [doc] { CopyCommand::CopyToClipboard(*doc); },
      [doc] { return CopyCommand::CanCopy(*doc); });
  // By format names only, worked out once per clipboard change, never by asking for data.
  SetCommand(
      Command::Paste, [doc] { PasteCommand::PasteFromClipboard(*doc); },
      [watcher = m_pClipboardWatcher] { return watcher->CanPaste(); });
}

void CMainFrame::OnUpdateFrameTitle() {
  QString title;
  if (m_pDoc) {
    title += m_pDoc->GetTitle();
    if (m_pDoc->IsModified()) title += AppTexts::kModifiedMarker;
    title += AppTexts::kTitleSeparator;
  }
  title += AppTexts::kAppTitle;
  if (windowTitle() != title) setWindowTitle(title);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The save-changes question first; "cancel" keeps the window.
  if (m_pDoc && !m_pDoc->SaveModified()) {
    event->ignore();
    return;
  }
  event->accept();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pToolBar && event->type() == QEvent::StatusTip) return true;
  return QMainWindow::eventFilter(watched, event);
}
