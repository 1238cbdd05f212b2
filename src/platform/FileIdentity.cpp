/*
 * Asks the system which file a path leads to and whether it is a folder, with one implementation
 * for Windows and one for POSIX. Nothing is cached, so each answer holds only for the moment of
 * the call.
 */
#include "platform/FileIdentity.h"

#include "platform/NativePath.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#if defined(_WIN32)
namespace {
// Opens without sharing restrictions, for its attributes only; folders need the backup flag.
HANDLE OpenForAttributes(const QString& path) {
  // Access 0 asks for neither reading nor writing, and full sharing keeps the open from blocking
  // other programs.
  return CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
}  // namespace

std::optional<FileIdentity> IdentityOfFile(const QString& path) {
  const HANDLE handle = OpenForAttributes(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  // Closed before the result is checked, so a failed query leaks no handle.
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  // The two index halves make one 64-bit number: high 1 and low 2 give 0x100000002.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool IsExistingFolder(const QString& path) {
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.utf16()));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
#else
std::optional<FileIdentity> IdentityOfFile(const QString& path) {
  struct stat st {};
  // stat follows links, so a link whose target is gone gives nullopt.
  if (::stat(NativeFromPath(path).constData(), &st) != 0) return std::nullopt;
  return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

bool IsExistingFolder(const QString& path) {
  struct stat st {};
  return ::stat(NativeFromPath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
#endif
