#pragma once

#include <QCursor>

// The view's cursors: our own crosshair for drawing (19 pixels across, one-pixel black lines
// with a white outline all round, a hollow 3 x 3 centre, hot spot at the centre) and the four resize
// cursors. `kind` is a HandleKind.
QCursor CrosshairCursor(qreal devicePixelRatio);
QCursor CursorForHandle(int kind, qreal devicePixelRatio);
// The crosshair's picture at one logical pixel per device pixel (for tests).
QImage CrosshairImage(qreal devicePixelRatio);
