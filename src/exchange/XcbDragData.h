#pragma once

#include <QtGlobal>
#include <memory>

#include "exchange/DragDataReader.h"

// A reader of the drag now over `dropWindow` (the native id of our top-level window) that asks
// the owner of XdndSelection over an X connection of its own, so that a source that never
// answers holds up only the reading thread. Each answer (the selection's notice, each piece of
// an incremental transfer) may take up to `answerTimeoutMs`; a block larger than `maxBytes`
// counts as refused. The connection is made on the first read, on the reading thread. Null when
// this build cannot ask the X server itself.
std::unique_ptr<IDragDataReader> MakeXcbDragDataReader(quintptr dropWindow, int answerTimeoutMs,
                                                       qint64 maxBytes);

// The same for the owner of the clipboard (the CLIPBOARD selection), for Paste.
std::unique_ptr<IDragDataReader> MakeXcbClipboardDataReader(int answerTimeoutMs, qint64 maxBytes);

// True when this build can ask the X server itself.
bool CanReadXcbDragData();
