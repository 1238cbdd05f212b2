#pragma once

class QMimeData;

// On X11, Qt lists text/plain and text/x-moz-url beside every file list it places, and answers
// the second with the file's address: what Copy offers would paste into a text field as a path.
// While `ours` is on the clipboard, the window answers other programs' requests for the list of
// targets itself, without those two, and refuses requests for them; everything else stays Qt's.
// The X11 part of Copy, kept with the platform: it does nothing off X11 or in a build without
// XCB.
void RestrictCopyTargets(const QMimeData* ours);
