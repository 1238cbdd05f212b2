#include "app/Commands.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QWidget>
#include <optional>

#include "document/CKestrinDoc.h"
#include "exchange/CClipboardWatcher.h"
#include "exchange/CopyCommand.h"
#include "exchange/PasteCommand.h"
#include "texts/AppTexts.h"
#include "view/CKestrinView.h"

namespace {

bool HasImage(const CommandContext& c) { return c.doc->HasImage(); }
bool CanUndo(const CommandContext& c) { return c.doc->CanUndo(); }
bool CanRedo(const CommandContext& c) { return c.doc->CanRedo(); }
bool HasRects(const CommandContext& c) { return c.view->HasRects(); }
bool CanCopy(const CommandContext& c) { return CopyCommand::CanCopy(*c.doc); }
// By format names only, worked out once per clipboard change, never by asking for data.
bool CanPaste(const CommandContext& c) { return c.clipboard->CanPaste(); }

void SaveAs(const CommandContext& c) { c.doc->SaveImageAs(); }
void Exit(const CommandContext& c) { c.window->close(); }
void Undo(const CommandContext& c) { c.view->OnEditUndo(); }
void Redo(const CommandContext& c) { c.view->OnEditRedo(); }
void Copy(const CommandContext& c) { CopyCommand::CopyToClipboard(*c.doc); }
void Paste(const CommandContext& c) { PasteCommand::PasteFromClipboard(*c.doc); }
void ClearRects(const CommandContext& c) { c.view->OnClearRects(); }
void CorrectRedEye(const CommandContext& c) { c.view->OnCorrectRedEye(); }

// "赤目を探す": frames the red eyes found in one history step, for the user to check and correct,
// and says on the status bar what it found.
void FindRedEyes(const CommandContext& c) {
  const std::optional<FoundRedEyes> found = c.view->OnFindRedEyes();
  if (!found) return;
  if (auto* frame = qobject_cast<QMainWindow*>(c.window))
    frame->statusBar()->showMessage(found->StatusText());
}

}  // namespace

std::span<const CommandDef> AllCommands() {
  using namespace AppTexts;
  using C = Command;
  using M = CommandMenu;
  // clang-format off
  static const CommandDef kCommands[] = {
      // id, menu and group in it, tool-bar group, texts, keys,
      //     icon, enabled rule, handler
      {C::Open,          M::File, 1, 1, kOpen,       {Qt::CTRL | Qt::Key_O},
           PaintOpenIcon,   nullptr,  nullptr},
      {C::SaveAs,        M::File, 1, 1, kSaveAs,     {},
           PaintSaveAsIcon, HasImage, SaveAs},
      {C::Exit,          M::File, 2, 0, kExit,       {},
           nullptr,         nullptr,  Exit},
      {C::Undo,          M::Edit, 1, 2, kUndo,       {Qt::CTRL | Qt::Key_Z, Qt::ALT | Qt::Key_Backspace},
           PaintUndoIcon,   CanUndo,  Undo},
      {C::Redo,          M::Edit, 1, 2, kRedo,       {Qt::CTRL | Qt::Key_Y},
           PaintRedoIcon,   CanRedo,  Redo},
      {C::Copy,          M::Edit, 2, 3, kCopy,       {Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_Insert},
           PaintCopyIcon,   CanCopy,  Copy},
      {C::Paste,         M::Edit, 2, 3, kPaste,      {Qt::CTRL | Qt::Key_V, Qt::SHIFT | Qt::Key_Insert},
           PaintPasteIcon,  CanPaste, Paste},
      {C::ClearRects,    M::Edit, 2, 0, kClearRects, {},
           nullptr,         HasRects, ClearRects},
      {C::FindRedEyes,   M::Edit, 3, 0, kFindRedEyesCommand, {Qt::CTRL | Qt::Key_F},
           nullptr,         HasImage, FindRedEyes},
      {C::HomePage,      M::Help, 1, 0, kHomePage,   {},
           nullptr,         nullptr,  nullptr},
      {C::About,         M::Help, 1, 0, kAbout,      {},
           nullptr,         nullptr,  nullptr},
      {C::New,           M::None, 0, 0, kNew,        {Qt::CTRL | Qt::Key_N},
           nullptr,         nullptr,  nullptr},
      {C::CorrectRedEye, M::None, 0, 0, kCorrectRedEyeCommand, {},
           nullptr,         HasRects, CorrectRedEye},
  };
  // clang-format on
  return kCommands;
}
