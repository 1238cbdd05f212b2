#include "app/CMainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyleOptionMenuItem>
#include <QTimer>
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
// Menus whose disabled items are highlighted under the pointer and the arrow keys like the
// others, so that each can show what it does.
class MenuStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_Menu_AllowActiveAndDisabled) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
  // The style draws the highlight bar under enabled items only: a disabled item under the
  // pointer gets it too, with its text still greyed, so that the user sees whose status text
  // the status bar shows.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuItem && item && (item->state & State_Selected) && !(item->state & State_Enabled) &&
        item->menuItemType != QStyleOptionMenuItem::Separator) {
      QColor bar = item->palette.color(QPalette::Active, QPalette::Highlight);
      bar.setAlpha(96);
      QStyleOptionMenuItem plain(*item);
      plain.state &= ~State_Selected;
      QProxyStyle::drawControl(element, &plain, painter, widget);
      painter->fillRect(item->rect, bar);
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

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
  // The view itself takes what is dropped on its scroll bars and their corner, so that the
  // answer is the same all over it.
  if (doc) {
    auto* target = new CDropTarget(*doc, this);
    target->AttachTo(m_pView);
    target->AttachTo(m_pView->viewport());
  }
  BuildMenus();
  BuildToolBars();
  m_pView->AttachZoomBar(m_pZoomBar);
  WatchBarControls();
  UpdateMinimumWidth();

  // One message pane across the bar: "レディ" when idle, a command's text while highlighted.
  m_pReady = new QLabel(AppTexts::kReady, this);
  statusBar()->addWidget(m_pReady, 1);
  statusBar()->setSizeGripEnabled(true);
  AttachBackgroundWork();

  m_pClipboardWatcher = new CClipboardWatcher(this);
  connect(m_pClipboardWatcher, &CClipboardWatcher::Changed, this, &CMainFrame::UpdateCommandStates);
  connect(m_pView, &CKestrinView::CommandStateChanged, this, &CMainFrame::UpdateCommandStates);
  connect(m_pView, &CKestrinView::Message, this, &CMainFrame::ShowTemporaryMessage);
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
  if (m_pDoc && m_pDoc->IsBusy() && !RunsWhileBusy(slot.def->id)) return false;
  // The rest of a drag writes into the list's last rectangle: nothing else may change the list
  // meanwhile.
  if (m_pView && m_pView->IsDragging() && !RunsWhileDragging(slot.def->id)) return false;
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
  ApplyCommandStates();
}

void CMainFrame::ApplyCommandStates() {
  for (auto& [id, slot] : m_commands) slot.action->setEnabled(IsEnabled(slot));
}

void CMainFrame::BuildMenus() {
  const struct {
    CommandMenu id;
    const QString& title;
  } menus[] = {{CommandMenu::File, AppTexts::kMenuFile},
               {CommandMenu::Edit, AppTexts::kMenuEdit},
               {CommandMenu::Help, AppTexts::kMenuHelp}};
  auto* menuStyle = new MenuStyle;
  menuStyle->setParent(this);
  for (const auto& m : menus) {
    QMenu* menu = menuBar()->addMenu(m.title);
    menu->setStyle(menuStyle);
    AddInGroups(menu, *this,
                [id = m.id](const CommandDef& def) { return def.menu == id ? def.menuGroup : 0; });
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    connect(menu, &QMenu::aboutToHide, this, [this] { m_pHighlighted = nullptr; });
    menu->installEventFilter(this);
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
  if (DeferCloseWhileBusy(event)) return;
  // The save-changes question first; "cancel" keeps the window.
  if (m_pDoc && !m_pDoc->SaveModified()) {
    event->ignore();
    return;
  }
  event->accept();
}

const CMainFrame::CommandSlot* CMainFrame::CommandForKey(const QKeyEvent& event) const {
  // The keypad's Enter is the Enter key.
  const QKeySequence pressed(QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
  for (const auto& [id, slot] : m_commands) {
    if (slot.action->shortcuts().contains(pressed)) return &slot;
  }
  return nullptr;
}

bool CMainFrame::RunsWhileDragging(Command id) {
  switch (id) {
    case Command::HomePage:
    case Command::About:
    case Command::Exit:
    case Command::Copy:
    case Command::ZoomIn:
    case Command::ZoomOut:
    case Command::ZoomActualSize:
      return true;
    default:
      return false;
  }
}

void CMainFrame::ShowTemporaryMessage(const QString& text) {
  if (m_pDoc && m_pDoc->IsBusy()) return;
  statusBar()->showMessage(text, kMessageMs);
}

void CMainFrame::WatchBarControls() {
  // The accelerators belong to the frame, which sees a key before the control with the focus
  // does: Ctrl+Z or Ctrl+C typed while the zoom box has the focus act on the document, not on
  // the box's text. The compare key is the frame's too.
  for (QWidget* control : m_pZoomToolBar->findChildren<QWidget*>()) control->installEventFilter(this);
  m_pView->installEventFilter(this);
  m_pView->viewport()->installEventFilter(this);
}

void CMainFrame::UpdateMinimumWidth() {
  // The bars' controls stay whole; the zoom bar's instruction gives way (cut short with an
  // ellipsis), so that the window fits a screen 800 pixels wide.
  const QMargins margins = contentsMargins();
  const int bars = std::max(m_pZoomToolBar->minimumSizeHint().width(), m_pToolBar->sizeHint().width());
  setMinimumWidth(bars + margins.left() + margins.right());
}

void CMainFrame::ShowHighlightedStatus(QMenu* menu) {
  // Qt shows the status text of enabled items only; a disabled item explains itself too.
  QAction* active = menu->activeAction();
  if (active == m_pHighlighted) return;
  m_pHighlighted = active;
  if (active && !active->isEnabled()) {
    QStatusTipEvent tip(active->statusTip());
    QCoreApplication::sendEvent(this, &tip);
  }
}

void CMainFrame::SetComparing(bool on) {
  const bool was = m_pView->IsComparing();
  m_pView->SetComparing(on);
  if (m_pView->IsComparing() == was) return;
  if (m_pView->IsComparing())
    statusBar()->showMessage(AppTexts::kComparingStatus);
  else
    statusBar()->clearMessage();
}

void CMainFrame::changeEvent(QEvent* event) {
  // A compare key released in another window never reaches this one.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) SetComparing(false);
  QMainWindow::changeEvent(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pToolBar && event->type() == QEvent::StatusTip) return true;
  if (auto* menu = qobject_cast<QMenu*>(watched)) {
    if (event->type() == QEvent::Paint) ShowHighlightedStatus(menu);
    return QMainWindow::eventFilter(watched, event);
  }
  const QEvent::Type type = event->type();
  if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == kCompareKey && key->modifiers() == Qt::NoModifier) {
      if (type != QEvent::ShortcutOverride && !key->isAutoRepeat()) SetComparing(type == QEvent::KeyPress);
      return true;
    }
    // Enter, Delete and letters typed into the zoom box are the box's.
    const CommandSlot* command = CommandForKey(*key);
    if (command && command->def->fieldKeepsKeys &&
        (qobject_cast<QLineEdit*>(watched) || qobject_cast<QComboBox*>(watched))) {
      if (type == QEvent::ShortcutOverride) event->accept();
      return type == QEvent::ShortcutOverride ? true : QMainWindow::eventFilter(watched, event);
    }
    if (type == QEvent::ShortcutOverride && IsCommandKey(*key)) {
      event->ignore();  // not the control's: the accelerator runs
      return true;
    }
    // An accelerator whose command is disabled still belongs to the frame: the control must not
    // undo or copy its own text instead.
    if (type == QEvent::KeyPress && IsCommandKey(*key)) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// --- Long work

void CMainFrame::AttachBackgroundWork() {
  m_pWorkProgress = new QProgressBar(this);
  m_pWorkProgress->setRange(0, 1000);
  m_pWorkProgress->setTextVisible(false);
  m_pWorkProgress->setMaximumWidth(160);
  // Its place is kept, no taller than the message, so that showing it never moves the view
  // (a resized view draws the whole image anew).
  m_pWorkProgress->setMaximumHeight(m_pReady->sizeHint().height());
  QSizePolicy policy = m_pWorkProgress->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  m_pWorkProgress->setSizePolicy(policy);
  m_pWorkProgress->hide();
  statusBar()->addPermanentWidget(m_pWorkProgress);
  if (!m_pDoc) return;
  connect(&m_pDoc->Work(), &CBackgroundWork::BusyChanged, this, &CMainFrame::OnWorkBusyChanged);
  connect(&m_pDoc->Work(), &CBackgroundWork::ProgressChanged, this, &CMainFrame::OnWorkProgress);
}

bool CMainFrame::RunsWhileBusy(Command id) {
  // Exit only asks to close, which waits for the work.
  return id == Command::HomePage || id == Command::About || id == Command::Exit;
}

void CMainFrame::OnWorkBusyChanged(bool busy) {
  // What runs now is shown, never hidden by what an earlier command said.
  if (busy) statusBar()->clearMessage();
  m_pReady->setText(busy ? m_pDoc->Work().What() : AppTexts::kReady);
  m_pWorkProgress->setVisible(busy);
  // Also while the command that started the work is still running: the states show now.
  ApplyCommandStates();
  if (!busy && m_bCloseWhenIdle) {
    m_bCloseWhenIdle = false;
    // Once the command that ran the work has returned.
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

void CMainFrame::OnWorkProgress(int permille) {
  // A busy bar while the work cannot tell how far it is.
  if (permille < 0) {
    m_pWorkProgress->setRange(0, 0);
  } else {
    m_pWorkProgress->setRange(0, 1000);
    m_pWorkProgress->setValue(permille);
  }
}

bool CMainFrame::DeferCloseWhileBusy(QCloseEvent* event) {
  if (!m_pDoc || !m_pDoc->IsBusy()) return false;
  event->ignore();
  m_bCloseWhenIdle = true;
  // A read is not waited for: it stops at its next check and the close follows at once.
  if (m_pDoc->Work().StopsOnClose()) m_pDoc->Work().Cancel();
  return true;
}
