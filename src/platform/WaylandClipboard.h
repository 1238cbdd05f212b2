#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

// Another program's clipboard on Wayland, read over a connection of our own, so that an owner
// that answers slowly or never holds up only the thread that reads.
//
// A Wayland compositor hands the clipboard's offer only to the client whose surface has the
// keyboard focus, through that client's data device. The window's own connection has that
// device, but it belongs to Qt, which reads an offer on the window's thread; a second data
// device on the same connection would take drags away from Qt's (Weston, for one, sends a drag
// to one data device of a client, the newest). So the clipboard is read where the compositor lets a
// client see it without focus: the data-control protocol of wlroots-based compositors and KDE.
// Where the compositor has none (GNOME, Weston), Available() is false and Paste reads through Qt.
//
// One connection for the program's life, with a thread that keeps the current offer and its
// format names up to date. Every member is safe to call from any thread.
namespace WaylandClipboard {

// True when this build speaks Wayland, the program runs on it and the compositor has the
// protocol; connects on the first call.
bool Available();

// The format names of the current offer (empty when the clipboard is empty); nothing when
// unavailable.
std::optional<QStringList> Formats();

// The owner's bytes for `format`: empty when it is not offered, the owner closed the pipe
// without writing, or more than `maxBytes` came; nothing when the owner kept us waiting more
// than `answerTimeoutMs` for a piece (the first included) or `cancel` became true.
std::optional<QByteArray> Read(const QString& format, int answerTimeoutMs, qint64 maxBytes,
                               const std::atomic<bool>& cancel);

}  // namespace WaylandClipboard
