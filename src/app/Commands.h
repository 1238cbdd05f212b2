#pragma once

#include <QString>

// The window's commands, numbered as the resources of the original design number them, with the
// texts each shows: menu item, status-bar text while highlighted, tool tip.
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
};

struct CommandTexts {
  Command id;
  QString menuText;
  QString statusText;
  QString toolTip;
};

// Every command, in menu order (New, which has no menu item, and the correction, which is the
// zoom bar's button, last).
const CommandTexts* AllCommandTexts(int* count);
const CommandTexts& TextsFor(Command id);
