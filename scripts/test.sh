#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test: unit and widget tests offscreen, real-window tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_SANITIZE=ON \
      -DKESTRIN_BUILD_BENCH=ON
cmake --build build/test
cd build/test
ctest --output-on-failure --timeout 300 -j2 "$@"
