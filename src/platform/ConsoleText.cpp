#include "platform/ConsoleText.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#if defined(_WIN32)
namespace {
DWORD StandardHandleOf(std::FILE* stream) {
  return stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
}

// The console the stream shows on, or null when it is redirected (or there is none).
HANDLE ConsoleOf(std::FILE* stream) {
  HANDLE handle = GetStdHandle(StandardHandleOf(stream));
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    // A window-subsystem program started from a command prompt: borrow its console.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return nullptr;
    handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    SetStdHandle(StandardHandleOf(stream), handle);
    return handle;
  }
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) ? handle : nullptr;
}
}  // namespace

bool WriteText(std::FILE* stream, const QString& text) {
  std::fflush(stream);
  if (HANDLE console = ConsoleOf(stream)) {
    const std::wstring wide = text.toStdWString();
    DWORD written = 0;
    return WriteConsoleW(console, wide.data(), DWORD(wide.size()), &written, nullptr) != 0;
  }
  QByteArray bytes = text.toUtf8();
  bytes.replace("\n", "\r\n");
  const int fd = _fileno(stream);
  if (fd >= 0) {
    // Straight to the descriptor in binary: the C library's text mode would add another CR.
    const int old = _setmode(fd, _O_BINARY);
    const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size()) &&
                    std::fflush(stream) == 0;
    if (old != -1) _setmode(fd, old);
    return ok;
  }
  // No descriptor (a window program started without any): the Windows handle itself.
  HANDLE handle = GetStdHandle(StandardHandleOf(stream));
  DWORD written = 0;
  return handle && handle != INVALID_HANDLE_VALUE &&
         WriteFile(handle, bytes.constData(), DWORD(bytes.size()), &written, nullptr) != 0;
}

bool WriteData(std::FILE* stream, const QByteArray& bytes) {
  std::fflush(stream);
  const int fd = _fileno(stream);
  const int old = fd >= 0 ? _setmode(fd, _O_BINARY) : -1;
  const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size()) &&
                  std::fflush(stream) == 0;
  if (old != -1) _setmode(fd, old);
  return ok;
}
#else
bool WriteText(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size()) &&
         std::fflush(stream) == 0;
}

bool WriteData(std::FILE* stream, const QByteArray& bytes) {
  return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size()) &&
         std::fflush(stream) == 0;
}
#endif
