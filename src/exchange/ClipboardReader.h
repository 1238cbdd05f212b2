#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

#include "exchange/DragDataReader.h"

// Asks the program that owns the clipboard for what it offers, on a worker thread, with a bound
// on how long the owner may take to answer, where the platform lets us ask the owner directly:
// on X11 over an X connection of our own, on Wayland over the compositor's data-control
// protocol. Elsewhere (Windows, a Wayland compositor without that protocol, our own Copy) Paste
// reads through Qt's clipboard on the window's thread.
class IClipboardReader : public IDragDataReader {
public:
  // The owner's format names: empty when the clipboard is empty; nothing when the owner did not
  // answer in time or `cancel` became true.
  virtual std::optional<QStringList> Formats(const std::atomic<bool>& cancel) = 0;
};

namespace ClipboardReader {

// How long the owner may take for each answer (its list of formats, each piece of its data).
inline constexpr int kAnswerTimeoutMs = 3000;
// The largest block an owner may give.
inline constexpr qint64 kMaxBytes = qint64(1) << 30;

// Null when the clipboard is read through Qt.
std::unique_ptr<IClipboardReader> Make();

}  // namespace ClipboardReader
