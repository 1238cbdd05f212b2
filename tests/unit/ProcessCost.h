#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

// What a step costs this process, told by Linux's /proc: the bytes it read and how far its
// resident memory rose. Elsewhere neither is known, and the checks that use them are skipped.
namespace ProcessCost {

// Bytes this process has had from read() and its kind so far; -1 where the system does not say.
inline qint64 BytesReadSoFar() {
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

// A line "Name:   1234 kB" of /proc/self/status in bytes; -1 when it is not there.
inline qint64 StatusBytes(const char* name) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(name))
      return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ')[0].toLongLong() * 1024;
  return -1;
}

// From its start, how far above the resident memory of that moment the process's peak has gone:
// the start puts the kernel's peak back to the present (clear_refs, code 5), so memory touched
// and freed before, by other tests, does not hide what comes after. Pages are only counted once
// touched, which is what a gigabyte filled or zeroed by a decoder is.
class PeakGrowth {
public:
  PeakGrowth() {
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    m_bSet = reset.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && reset.write("5") == 1;
    m_start = StatusBytes("VmRSS:");
    m_bSet = m_bSet && m_start >= 0;
  }
  bool IsSet() const { return m_bSet; }
  qint64 Bytes() const { return StatusBytes("VmHWM:") - m_start; }

private:
  qint64 m_start = -1;
  bool m_bSet = false;
};

}  // namespace ProcessCost
