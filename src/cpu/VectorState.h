#pragma once

// Scalar floating-point code compiled for plain x86-64 uses the legacy SSE encoding. When some
// earlier code (a library, the runtime) has left the upper halves of the AVX registers dirty,
// every such instruction carries a false dependency on them, and tight loops run several times
// slower (measured: 6x on the red-eye recolouring). Clearing the state on entry to a hot routine
// costs a few cycles.
namespace VectorState {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx"))) inline void ZeroUpperAvx() { __builtin_ia32_vzeroupper(); }

inline void ClearUpper() {
  static const bool hasAvx = __builtin_cpu_supports("avx");
  if (hasAvx) ZeroUpperAvx();
}
#else
inline void ClearUpper() {}
#endif

}  // namespace VectorState
