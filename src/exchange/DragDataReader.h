#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

// Reads blocks of a drag's data from the program the drag comes from, on a worker thread, with
// a bound on how long the program may take to answer. The drop target uses one where the
// platform lets it ask the source directly (X11); elsewhere it reads through Qt.
class IDragDataReader {
public:
  virtual ~IDragDataReader() = default;

  // The bytes the source gives for `format`: empty when it refused or has none; nothing when it
  // did not answer in time or `cancel` became true, after which it is asked nothing more.
  virtual std::optional<QByteArray> Read(const QString& format, const std::atomic<bool>& cancel) = 0;
};
