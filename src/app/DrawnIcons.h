#pragma once

#include <QIcon>

class QPainter;

// The tool-bar pictures, drawn in code into a 16 x 15 canvas so that they stay crisp at any
// pixel ratio.
using IconPainter = void (*)(QPainter&);
void PaintOpenIcon(QPainter& p);
void PaintSaveAsIcon(QPainter& p);
void PaintUndoIcon(QPainter& p);
void PaintRedoIcon(QPainter& p);
void PaintCopyIcon(QPainter& p);
void PaintPasteIcon(QPainter& p);
// A tool-bar icon drawn by `paint`; no icon without one.
QIcon ToolBarIcon(IconPainter paint);

// The program's icon: src/res/kestrin.svg, the same file that is installed for the desktop.
QIcon ApplicationIcon();
