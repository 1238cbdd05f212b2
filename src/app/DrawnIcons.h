#pragma once

#include <QIcon>

#include "app/Commands.h"

// Our own pictures: the tool-bar buttons (16 x 15 design units) and the program's icon.
QIcon ToolBarIcon(Command id);
QIcon ApplicationIcon();
