#pragma once

#include <QKeySequence>
#include <QList>
#include <span>

#include "app/DrawnIcons.h"
#include "texts/AppTexts.h"

class CClipboardWatcher;
class CKestrinDoc;
class CKestrinView;
class QWidget;

// The window's commands. The numbers never change, so that a number in a test's or a log's output
// always names the same command.
enum class Command : int {
  New = 57600,
  Open = 57601,
  SaveAs = 57604,
  Exit = 57665,
  Undo = 57643,
  Redo = 57644,
  Copy = 57634,
  Paste = 57637,
  ClearRects = 32780,
  HomePage = 32781,
  About = 57664,
  CorrectRedEye = 32774,
  FindRedEyes = 32782,
  DeleteRect = 32783,
  NextRect = 32784,
  PreviousRect = 32785,
  ZoomIn = 32786,
  ZoomOut = 32787,
  ZoomActualSize = 32788,
};

// What the commands act on and ask about; the frame fills it in.
struct CommandContext {
  CKestrinDoc* doc = nullptr;
  CKestrinView* view = nullptr;
  const CClipboardWatcher* clipboard = nullptr;
  QWidget* window = nullptr;
};

enum class CommandMenu { None, File, Edit, Help };

// Everything about one command. Within a menu or the tool bar the commands keep the table's
// order, with a separator wherever the group number changes.
struct CommandDef {
  Command id;
  CommandMenu menu;
  int menuGroup;
  int toolBarGroup;  // 0: not on the tool bar
  AppTexts::CommandText texts;
  QList<QKeySequence> keys;
  IconPainter icon;                        // null: no icon
  bool (*enabled)(const CommandContext&);  // null: enabled whenever it has a handler
  void (*run)(const CommandContext&);      // null: the application hands the frame a handler
  // A text field with the focus (the zoom box) keeps these keys: Enter, Delete and letters
  // edit the typed zoom, not the document.
  bool fieldKeepsKeys = false;
};

// Every command, in menu order (New and the others that have keys only, and the correction,
// which is the zoom bar's button, last).
std::span<const CommandDef> AllCommands();
