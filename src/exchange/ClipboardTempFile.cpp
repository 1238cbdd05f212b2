#include "exchange/ClipboardTempFile.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <optional>
#include <utility>

#include "exchange/ExchangeFormats.h"
#include "exchange/UriList.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace ClipboardTempFile {

#ifdef Q_OS_UNIX
namespace {

const QByteArray kPartName = QByteArray(kFileName.data(), kFileName.size()) + ".part";

// A descriptor that closes itself.
class CFd {
public:
  explicit CFd(int fd = -1) : m_fd(fd) {}
  ~CFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  CFd(CFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  CFd& operator=(CFd&&) = delete;
  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }

private:
  int m_fd;
};

// Opens the private folder, creating it when asked. Refused (-1) when the name is a link, not a
// folder, or not ours. Everything below works relative to the descriptor, so the folder
// cannot be swapped between the check and the use.
CFd OpenFolder(bool create) {
  const QString folder = FolderPath();
  if (folder.isEmpty()) return CFd();
  const QByteArray name = QFile::encodeName(folder);
  if (create && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return CFd();
  CFd fd(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return CFd();
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return CFd();
  // Ours but readable by others (made by hand, say): close it up before using it.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.Get(), 0700) != 0) return CFd();
  return fd;
}

bool WriteAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

QString FolderPath() {
  const QString temp = QDir::tempPath();
  if (temp.isEmpty()) return {};
  return QDir(temp).filePath(QStringLiteral("kestrin-%1").arg(::geteuid()));
}

bool Write(const QByteArray& bytes) {
  const CFd folder = OpenFolder(true);
  if (!folder.Valid()) return false;
  // Written beside the final name, then renamed over it: the rename replaces whatever entry
  // has the name (a link included) without following it.
  ::unlinkat(folder.Get(), kPartName.constData(), 0);
  bool ok = false;
  {
    const CFd part(::openat(folder.Get(), kPartName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    ok = part.Valid() && WriteAll(part.Get(), bytes);
  }
  const QByteArray finalName = QFile::encodeName(kFileName);
  ok = ok && ::renameat(folder.Get(), kPartName.constData(), folder.Get(), finalName.constData()) == 0;
  if (!ok) ::unlinkat(folder.Get(), kPartName.constData(), 0);
  return ok;
}

void Remove() {
  const CFd folder = OpenFolder(false);
  if (!folder.Valid()) return;
  ::unlinkat(folder.Get(), QFile::encodeName(kFileName).constData(), 0);
}

#else  // Windows: the temporary folder already belongs to the user.

QString FolderPath() { return QDir::tempPath(); }

bool Write(const QByteArray& bytes) {
  const QString path = GetClipboardTempFilePath();
  if (path.isEmpty()) return false;
  const QString part = path + QStringLiteral(".part");
  QFile::remove(part);
  QFile file(part);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    file.close();
    QFile::remove(part);
    return false;
  }
  file.close();
  QFile::remove(path);
  return QFile::rename(part, path);
}

void Remove() {
  const QString path = GetClipboardTempFilePath();
  if (!path.isEmpty()) QFile::remove(path);
}

#endif

QString GetClipboardTempFilePath() {
  const QString folder = FolderPath();
  if (folder.isEmpty()) return {};
  return QDir(folder).filePath(kFileName);
}

bool NamesFile(const QMimeData* data, const QString& path) {
  if (!data || path.isEmpty()) return false;
  const std::optional<QString> first = UriList::FirstLocalFile(UriList::FileListBlock(
      data->formats(), [data](QLatin1StringView format) { return data->data(format); }));
  return first && first->compare(path, Qt::CaseInsensitive) == 0;
}

void CleanUpClipboardTempFile() {
  const QString path = GetClipboardTempFilePath();
  // Without a file there is nothing to ask the clipboard about (asking may mean waiting for
  // another program).
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard && NamesFile(clipboard->mimeData(), path)) return;
  Remove();
}

}  // namespace ClipboardTempFile
