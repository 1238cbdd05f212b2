#!/usr/bin/env bash
# Installs what is missing, builds Kestrin optimised and starts it; arguments go to the program
# (an image file to open).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BUILD_TESTS=OFF
cmake --build build/release
exec build/release/src/kestrin "$@"
