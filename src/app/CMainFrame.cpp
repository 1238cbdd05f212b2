#include "app/CMainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "app/DrawnIcons.h"
#include "document/CKestrinDoc.h"
#include "exchange/CClipboardWatcher.h"
#include "exchange/CDropTarget.h"
#include "exchange/ClipboardTempFile.h"
#include "texts/AppTexts.h"
#include "view/CKestrinView.h"
#include "view/CZoomBar.h"

namespace {
// Adds the commands that `groupOf` places (group 0: not there) in the table's order, with a
// separator wherever the group changes.
template <typename Target>
void AddInGroups(Target* target, const CMainFrame& frame,
                 const std::function<int(const CommandDef&)>& groupOf) {
  int last = 0;
  for (const CommandDef& def : AllCommands()) {
    const int group = groupOf(def);
    if (group == 0) continue;
    if (last != 0 && group != last) target->addSeparator();
    last = group;
    target->addAction(frame.Action(def.id));
  }
}
}  // namespace

CMainFrame::CMainFrame(CKestrinDoc* doc, QWidget* parent) : QMainWindow(parent), m_pDoc(doc) {
  // A PNG left by an earlier Copy goes, unless the clipboard still names it.
  ClipboardTempFile::CleanUpClipboardTempFile();
  setWindowIcon(ApplicationIcon());
  setContextMenuPolicy(Qt::NoContextMenu);

  for (const CommandDef& def : AllCommands()) MakeAction(def);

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
  connect(m_pView, &CKestrinView::CommandStateChanged, this, &CMainFrame::UpdateCommandStates);
  connect(doc, &CKestrinDoc::StateChanged, this, &CMainFrame::UpdateCommandStates);
  connect(doc, &CKestrinDoc::TitleChanged, this, &CMainFrame::OnUpdateFrameTitle);
  connect(doc, &CKestrinDoc::StateChanged, this, &CMainFrame::OnUpdateFrameTitle);
  UpdateCommandStates();
  OnUpdateFrameTitle();
}

CMainFrame::~CMainFrame() { ClipboardTempFile::CleanUpClipboardTempFile(); }

void CMainFrame::MakeAction(const CommandDef& def) {
  auto* action = new QAction(def.texts.menu, this);
  action->setStatusTip(def.texts.status);
  action->setToolTip(def.texts.tip.isEmpty() ? def.texts.menu : def.texts.tip);
  action->setShortcuts(def.keys);
  action->setShortcutContext(Qt::WindowShortcut);
  action->setIcon(ToolBarIcon(def.icon));
  action->setIconVisibleInMenu(false);
  action->setEnabled(false);
  addAction(action);  // keys work whether or not a menu or bar shows the command
  CommandSlot& slot = m_commands[def.id];
  slot.def = &def;
  slot.action = action;
  if (def.run) slot.handler = [this, run = def.run] { run(Context()); };
  connect(action, &QAction::triggered, this, [this, id = def.id] { RunCommand(id); });
}

QAction* CMainFrame::Action(Command id) const {
  const auto it = m_commands.find(id);
  return it == m_commands.end() ? nullptr : it->second.action;
}

void CMainFrame::SetCommand(Command id, std::function<void()> handler) {
  m_commands.at(id).handler = std::move(handler);
  UpdateCommandStates();
}

CommandContext CMainFrame::Context() { return {m_pDoc, m_pView, m_pClipboardWatcher, this}; }

bool CMainFrame::IsEnabled(const CommandSlot& slot) {
  return slot.handler && (!slot.def->enabled || slot.def->enabled(Context()));
}

void CMainFrame::RunCommand(Command id) {
  const CommandSlot& slot = m_commands.at(id);
  // A key can arrive before the enabled states caught up with a change: the command's own rule
  // has the last word, and the states are brought up to date.
  if (!IsEnabled(slot)) {
    UpdateCommandStates();
    return;
  }
  // The handler's own change signals leave the states alone; they are worked out once at the end.
  const std::function<void()> handler = slot.handler;
  ++m_nRunningCommands;
  handler();
  --m_nRunningCommands;
  UpdateCommandStates();
}

void CMainFrame::UpdateCommandStates() {
  if (m_nRunningCommands > 0) return;
  for (auto& [id, slot] : m_commands) slot.action->setEnabled(IsEnabled(slot));
}

void CMainFrame::BuildMenus() {
  const struct {
    CommandMenu id;
    const QString& title;
  } menus[] = {{CommandMenu::File, AppTexts::kMenuFile},
               {CommandMenu::Edit, AppTexts::kMenuEdit},
               {CommandMenu::Help, AppTexts::kMenuHelp}};
  for (const auto& m : menus) {
    QMenu* menu = menuBar()->addMenu(m.title);
    AddInGroups(menu, *this,
                [id = m.id](const CommandDef& def) { return def.menu == id ? def.menuGroup : 0; });
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
  }
}

void CMainFrame::BuildToolBars() {
  m_pToolBar = new QToolBar(AppTexts::kToolBarTitle, this);
  m_pToolBar->setObjectName(QStringLiteral("toolbar"));
  m_pToolBar->setIconSize(QSize(16, 15));
  m_pToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  AddInGroups(m_pToolBar, *this, [](const CommandDef& def) { return def.toolBarGroup; });
  // Tool-bar buttons show their tips but leave the status bar alone.
  m_pToolBar->installEventFilter(this);
  addToolBar(Qt::TopToolBarArea, m_pToolBar);

  addToolBarBreak(Qt::TopToolBarArea);
  m_pZoomToolBar = new QToolBar(AppTexts::kZoomBarTitle, this);
  m_pZoomToolBar->setObjectName(QStringLiteral("zoombar"));
  m_pZoomBar = new CZoomBar(m_pZoomToolBar);
  m_pZoomBar->BindCorrectAction(Action(Command::CorrectRedEye));
  m_pZoomBar->BindFindAction(Action(Command::FindRedEyes));
  m_pZoomToolBar->addWidget(m_pZoomBar);
  addToolBar(Qt::TopToolBarArea, m_pZoomToolBar);
  for (QToolBar* bar : {m_pToolBar, m_pZoomToolBar}) {
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);
  }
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
