/*
 * Ties each command to its menu place, keys, icon, enabled rule and handler in one static table,
 * which AllCommands() hands out as a span. Rules and handlers are plain functions that hold no
 * state: what they need comes in through the CommandContext. A rule only asks the document, the
 * view or the clipboard watcher; a handler passes the work on to the document, the view, the
 * window or the copy and paste code. Paste, the correction and the search also turn their result
 * into a status bar message.
 */
#include "app/Commands.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QWidget>
#include <optional>

#include "app/CMainFrame.h"
#include "document/CKestrinDoc.h"
#include "exchange/CClipboardWatcher.h"
#include "exchange/CopyCommand.h"
#include "exchange/PasteCommand.h"
#include "texts/AppTexts.h"
#include "view/CKestrinView.h"

namespace {

// The rules and handlers use the context's pointers unchecked, so the document, view, clipboard
// watcher and window must be set before one that uses them is called.
bool HasImage(const CommandContext& c) { return c.doc->HasImage(); }
bool CanUndo(const CommandContext& c) { return c.doc->CanUndo(); }
bool CanRedo(const CommandContext& c) { return c.doc->CanRedo(); }
bool HasRects(const CommandContext& c) { return c.view->HasRects(); }
bool CanCopy(const CommandContext& c) { return CopyCommand::CanCopy(*c.doc); }
// By format names only, worked out once per clipboard change, never by asking for data.
bool CanPaste(const CommandContext& c) { return c.clipboard->CanPaste(); }

// The result is dropped: a cancelled dialog and a failed write both give false, and the document
// itself reports the failure.
void SaveAs(const CommandContext& c) { c.doc->SaveImageAs(); }
// Goes through the window's close event rather than quitting outright, so that the frame can still
// hold or refuse the close.
void Exit(const CommandContext& c) { c.window->close(); }
void Undo(const CommandContext& c) { c.view->OnEditUndo(); }
void Redo(const CommandContext& c) { c.view->OnEditRedo(); }
void Copy(const CommandContext& c) { CopyCommand::CopyToClipboard(*c.doc); }
void ClearRects(const CommandContext& c) { c.view->OnClearRects(); }
void DeleteRect(const CommandContext& c) { c.view->OnDeleteActiveRect(); }
void NextRect(const CommandContext& c) { c.view->OnNextRect(true); }
void PreviousRect(const CommandContext& c) { c.view->OnNextRect(false); }
void ZoomIn(const CommandContext& c) { c.view->OnZoomStep(1); }
void ZoomOut(const CommandContext& c) { c.view->OnZoomStep(-1); }
void ZoomActualSize(const CommandContext& c) { c.view->OnZoomActualSize(); }

// The cast gives null for a window that is not a CMainFrame, and the text is then dropped
// silently.
void SayForAWhile(const CommandContext& c, const QString& text) {
  if (auto* frame = qobject_cast<CMainFrame*>(c.window)) frame->ShowTemporaryMessage(text);
}

// Paste says nothing of its own, except when the clipboard's owner kept it waiting in vain.
void Paste(const CommandContext& c) {
  if (PasteCommand::PasteFromClipboard(*c.doc) == PasteCommand::Outcome::NoAnswer)
    SayForAWhile(c, AppTexts::kPasteNoAnswer);
}

// "赤目直し", and on the status bar how many eyes it corrected, or that there was none to.
void CorrectRedEye(const CommandContext& c) {
  const std::optional<int> corrected = c.view->OnCorrectRedEye();
  // No value differs from zero: without one nothing is said here, 0 gives kCorrectedNothing, and 2
  // puts "2" into kCorrectedRedEyes.
  if (!corrected) return;
  SayForAWhile(c, *corrected > 0 ? AppTexts::kCorrectedRedEyes.arg(*corrected) : AppTexts::kCorrectedNothing);
}

// "赤目を探す": frames the red eyes found in one history step, for the user to check and correct,
// and says on the status bar what it found.
void FindRedEyes(const CommandContext& c) {
  const std::optional<FoundRedEyes> found = c.view->OnFindRedEyes();
  // StatusText() counts only the rectangles added: with three eyes found and one already framed it
  // reports 2, and with all three framed it says so instead of giving a number.
  if (found) SayForAWhile(c, found->StatusText());
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the span and pointers
// to its rows stay valid. Rows are filled by position and must follow CommandDef's field order;
// the trailing true is fieldKeepsKeys. Row order matters too: Edit's groups run 1, 1, 2, 2, 2, 3,
// which gives two separators, and a row put among another group's would add more. A row with a
// null handler stays disabled until SetCommand supplies one.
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
      {C::DeleteRect,    M::None, 0, 0, kDeleteRect, {Qt::Key_Delete},
           nullptr,         HasRects, DeleteRect, true},
      {C::NextRect,      M::None, 0, 0, kNextRect,   {Qt::Key_N},
           nullptr,         HasRects, NextRect, true},
      {C::PreviousRect,  M::None, 0, 0, kPreviousRect, {Qt::Key_P},
           nullptr,         HasRects, PreviousRect, true},
      {C::ZoomIn,        M::None, 0, 0, kZoomIn,     {Qt::CTRL | Qt::Key_Plus, Qt::CTRL | Qt::Key_Equal},
           nullptr,         HasImage, ZoomIn},
      {C::ZoomOut,       M::None, 0, 0, kZoomOut,    {Qt::CTRL | Qt::Key_Minus},
           nullptr,         HasImage, ZoomOut},
      {C::ZoomActualSize, M::None, 0, 0, kZoomActual, {Qt::CTRL | Qt::Key_0},
           nullptr,         HasImage, ZoomActualSize},
      {C::CorrectRedEye, M::None, 0, 0, kCorrectRedEyeCommand, {Qt::Key_Return, Qt::Key_Enter},
           nullptr,         HasRects, CorrectRedEye, true},
  };
  // clang-format on
  return kCommands;
}
