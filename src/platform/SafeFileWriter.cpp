#include "platform/SafeFileWriter.h"

#include "platform/BackgroundWork.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

IoFailure FailureFromErrno(int error) { return IoFailureFromErrno(error, IoDirection::Writing); }

// Writes every byte to the temporary file and forces it to the device, so that a failure shows
// before the rename. QSaveFile's own buffered writing can report the last part as written when
// the flush at commit fails (a full disk), and then renames all the same; the descriptor is
// written here directly instead. Returns 0 or the error.
int WriteAndSync(QSaveFile& file, std::span<const QByteArrayView> pieces) {
#if defined(_WIN32)
  for (const QByteArrayView bytes : pieces)
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) return EIO;
  if (!file.flush()) return EIO;
  return 0;  // QSaveFile's commit flushes the file buffers itself on Windows
#else
  const int fd = file.handle();
  for (const QByteArrayView bytes : pieces) {
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return ENOSPC;
      done += n;
    }
  }
#if defined(__APPLE__)
  return ::fsync(fd) == 0 ? 0 : errno;
#else
  return ::fdatasync(fd) == 0 ? 0 : errno;
#endif
#endif
}

bool Fail(IoFailure* failure, IoFailure reason) {
  if (failure) *failure = reason;
  return false;
}

}  // namespace

bool WriteFileSafely(const QString& path, QByteArrayView bytes, IoFailure* failure) {
  return WriteFileSafely(path, std::span<const QByteArrayView>(&bytes, 1), failure);
}

bool WriteFileSafely(const QString& path, std::span<const QByteArrayView> pieces, IoFailure* failure) {
  if (failure) *failure = IoFailure::None;
  if (path.isEmpty()) return Fail(failure, IoFailure::NotFound);
  const QFileInfo info(path);
  if (info.isSymLink() && !info.exists()) return Fail(failure, IoFailure::DanglingLink);
  if (info.isDir()) return Fail(failure, IoFailure::IsFolder);

  QSaveFile file(path);
  errno = 0;
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    const int error = errno;
    if (error != 0) return Fail(failure, FailureFromErrno(error));
    // Where the system's calls leave errno alone (Windows), the one failure worth telling apart:
    // the folder is not there.
    return Fail(failure, info.absoluteDir().exists() ? IoFailure::WriteFailed : IoFailure::NotFound);
  }
  if (const int error = WriteAndSync(file, pieces)) {
    file.cancelWriting();  // the temporary file goes when `file` does
    return Fail(failure, FailureFromErrno(error));
  }
  // Work told to stop (the program is quitting) leaves the old file as it was.
  if (WorkProgress::Cancelled()) {
    file.cancelWriting();
    return Fail(failure, IoFailure::Cancelled);
  }
  errno = 0;
  if (!file.commit()) {
    const int error = errno;
    return Fail(failure, error != 0 ? FailureFromErrno(error) : IoFailure::WriteFailed);
  }
  return true;
}
