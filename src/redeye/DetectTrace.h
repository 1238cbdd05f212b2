#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// A trace of the red-eye search's stages on stderr, for finding which stage leaves a pupil out:
// off unless the environment sets KESTRIN_DETECT_TRACE. One line a record, its first word the
// stage (bench/redeye_real/trace.py reads them).
namespace RedEyeSearch {

inline bool TraceOn() {
  static const bool on = std::getenv("KESTRIN_DETECT_TRACE") != nullptr;
  return on;
}

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void Trace(const char* format, ...) {
  if (!TraceOn()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

}  // namespace RedEyeSearch

