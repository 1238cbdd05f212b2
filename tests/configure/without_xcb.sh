#!/usr/bin/env bash
# The program builds without libxcb and libwayland-client: configured with both left out, the
# window program builds (no tests, no benchmarks, no optimisation, to keep it short), and it
# calls neither library, so that the X11 and Wayland code is really compiled out.
# $1: the source directory, $2: a build directory of its own.
set -euo pipefail
src="$1" build="$2"
cmake -S "$src" -B "$build" -DKESTRIN_XCB=OFF -DKESTRIN_WAYLAND=OFF -DKESTRIN_BUILD_TESTS=OFF \
      -DKESTRIN_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE= > "$build.log" 2>&1 || { cat "$build.log"; exit 1; }
grep -q 'libxcb: OFF; Wayland clipboard through libwayland-client: OFF' "$build.log" ||
  { echo "FAIL: the configure step did not leave both libraries out" >&2; cat "$build.log"; exit 1; }
cmake --build "$build" --target kestrin -j4 >> "$build.log" 2>&1 || { tail -50 "$build.log"; exit 1; }
if nm -D --undefined-only "$build/src/kestrin" | grep -E ' (xcb|wl)_' >&2; then
  echo "FAIL: the program still calls libxcb or libwayland-client" >&2
  exit 1
fi
echo "built without libxcb and libwayland-client"
