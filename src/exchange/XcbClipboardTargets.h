#pragma once

#include <QStringList>
#include <atomic>
#include <optional>

// Asks the X server which formats (targets) the owner of the clipboard offers, over a connection
// of its own, so that it can run on any thread: an owner that never answers then holds up only
// that thread. The names are the owner's own (text/x-moz-url stays text/x-moz-url, where Qt's
// reading calls it text/uri-list). Nothing when there is no X display, the owner did not answer
// within `timeoutMs`, or `cancel` became true; an empty list when the clipboard has no owner.
std::optional<QStringList> QueryXcbClipboardTargets(int timeoutMs, const std::atomic<bool>& cancel);

// True when this build can ask the X server itself.
bool CanQueryXcbClipboardTargets();
