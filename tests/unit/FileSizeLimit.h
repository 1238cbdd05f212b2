#pragma once

#include <csignal>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

// While it lives, no file this process writes may grow beyond `bytes`: a write past that fails as
// on a full disk (EFBIG instead of ENOSPC; the signal the kernel would send is ignored). A real
// write failure in the middle of a save, without a special file system.
class FileSizeLimit {
public:
#if !defined(_WIN32)
  explicit FileSizeLimit(unsigned long long bytes) {
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    m_bSet = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
    if (!m_bSet) return;
    rlimit limit = m_old;
    limit.rlim_cur = rlim_t(bytes);
    m_bSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (m_bSet) ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  bool IsSet() const { return m_bSet; }

private:
  rlimit m_old{};
  bool m_bSet = false;
  void (*m_oldHandler)(int) = SIG_DFL;
#else
  explicit FileSizeLimit(unsigned long long) {}
  bool IsSet() const { return false; }
#endif
public:
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};
