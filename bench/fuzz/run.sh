#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz, writes their seeds and fuzzes each target for
# a bounded time:
#   bench/fuzz/run.sh [seconds per target, default 60]
# The corpus grows in build/fuzz/corpus/<target>, findings go to build/fuzz/findings/<target>,
# logs to build/fuzz/logs: nothing of it belongs in the repository.
#   FUZZ_TARGETS="metadata decode"  the targets to run (all three by default)
#   FUZZ_JOBS=n                     n processes per target (libFuzzer's fork mode), which go on
#                                   past a finding and collect them all
#   CXX=clang++-14 CC=clang-14      the compilers, when the build folder is configured first
# Reproduce a finding: build/fuzz/bench/fuzz/kestrin-fuzz-<target> <file>
set -euo pipefail
seconds=${1:-60}
targets=${FUZZ_TARGETS:-metadata decode patch}
jobs=${FUZZ_JOBS:-1}
cd "$(dirname "$0")/../.."
build=build/fuzz

if [ ! -f "$build/CMakeCache.txt" ]; then
  compiler=${CXX:-$(command -v clang++ || command -v clang++-14 || true)}
  if [ -z "$compiler" ]; then
    echo "run.sh: clang++ is needed (apt-get install clang libclang-rt-dev)" >&2
    exit 1
  fi
  # The C sources (the Wayland protocol's) are instrumented too: the C compiler is clang's as well.
  c_compiler=${CC:-$(command -v "${compiler/clang++/clang}" || command -v clang || true)}
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_C_COMPILER="$c_compiler" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRIN_FUZZ=ON -DKESTRIN_BUILD_TESTS=OFF -DKESTRIN_BUILD_BENCH=OFF
fi
cmake --build "$build" --target kestrin-fuzz-seeds $(printf 'kestrin-fuzz-%s ' $targets)

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
"$build/bench/fuzz/kestrin-fuzz-seeds" "$build/seeds"

status=0
mkdir -p "$build/logs"
for target in $targets; do
  corpus=$build/corpus/$target findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  options=(-max_total_time="$seconds" -rss_limit_mb=2560 -timeout=10 -max_len=131072
           -dict=bench/fuzz/metadata.dict -artifact_prefix="$findings/" -print_final_stats=1)
  if [ "$jobs" -gt 1 ]; then
    options+=(-fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  echo "== kestrin-fuzz-$target for ${seconds}s (${jobs} process(es))"
  # The first folder takes what the run finds; the seeds are only read.
  if ! "$build/bench/fuzz/kestrin-fuzz-$target" "${options[@]}" "$corpus" "$build/seeds" \
       >"$build/logs/$target.log" 2>&1; then
    status=1
  fi
  grep -E '^#[0-9]+.*(cov|DONE)' "$build/logs/$target.log" | tail -1 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$build/logs/$target.log" || true
  found=$(ls "$findings" | wc -l)
  echo "corpus: $(ls "$corpus" | wc -l) inputs; findings: $found in $findings"
  # Fork mode goes on past a finding and ends well: the folder tells.
  if [ "$found" -gt 0 ]; then status=1; fi
done
exit $status
