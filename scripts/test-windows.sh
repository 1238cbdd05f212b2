#!/usr/bin/env bash
# Tests the Windows build (scripts/build-windows.sh) under Wine, in a Wine prefix and an Xvfb
# display of its own:
#   - kestrin-cli.exe writes the same bytes as the Linux kestrin-cli, on the synthetic red-eye
#     cases (KESTRIN_REDEYE_CASES, by default shared/redeye/cases beside the clone) and on the
#     test photographs of tests/data;
#   - the batch over 200 photographs, 20 runs: exit status 0, every file written, its EXIF, XMP
#     and IPTC kept, the summary line;
#   - the unit tests (kestrin-tests.exe) on the offscreen platform;
#   - the window program's --help in Japanese.
#   scripts/test-windows.sh [LINUX_KESTRIN_CLI]
# The Linux kestrin-cli defaults to the one scripts/test.sh builds (build/test).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/windows
linux_cli=${1:-$root/build/test/tools/kestrin-cli}
linux_app=$(dirname "$linux_cli")/../src/kestrin
cases=${KESTRIN_REDEYE_CASES:-$root/../shared/redeye/cases}
runs=${KESTRIN_WIN_BATCH_RUNS:-20}
"$root/scripts/install-deps.sh" --windows

[ -e "$build/kestrin-windows-x64.zip" ] || { echo "no $build/kestrin-windows-x64.zip: run scripts/build-windows.sh" >&2; exit 1; }
[ -x "$linux_cli" ] || { echo "no Linux kestrin-cli at $linux_cli" >&2; exit 1; }

work=$build/wine-test
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && unzip -q "$build/kestrin-windows-x64.zip")
app=$work/kestrin-windows-x64

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
failures=0
pass() { echo "PASS $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# One X server for everything, on a display number it picks itself.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&"$displayfd" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display
cleanup() { wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
wineboot -i >/dev/null 2>&1 || true

# --- The same bytes as on Linux.
out=$work/identical
mkdir -p "$out/linux" "$out/windows"
inputs=()
if [ -d "$cases" ]; then
  for c in "$cases"/case_*; do inputs+=("$c"); done
else
  echo "note: no synthetic cases at $cases; only tests/data is compared"
fi
compared=0 differing=0
compare() { # NAME ARGS... (the output file is given as {out})
  local name=$1; shift
  local l=() w=() a
  for a in "$@"; do l+=("${a//\{out\}/$out/linux/$name}"); w+=("${a//\{out\}/$out/windows/$name}"); done
  "$linux_cli" "${l[@]}" >"$out/linux/$name.stdout" 2>/dev/null || true
  wine "$app/kestrin-cli.exe" "${w[@]}" >"$out/windows/$name.stdout" 2>/dev/null || true
  compared=$((compared + 1))
  if ! cmp -s "$out/linux/$name" "$out/windows/$name" 2>/dev/null ||
     ! diff -q <(tr -d '\r' <"$out/linux/$name.stdout") <(tr -d '\r' <"$out/windows/$name.stdout") >/dev/null; then
    differing=$((differing + 1))
    echo "  differs: $name"
  fi
}
for c in "${inputs[@]}"; do
  n=$(basename "$c")
  eyes=()
  while read -r x y wd ht; do eyes+=(--eye "$x,$y,$wd,$ht"); done <"$c/rects.txt"
  compare "$n.png" correct "$c/input.png" -o '{out}' "${eyes[@]}"
  compare "$n.jpg" correct "$c/input.png" -o '{out}' "${eyes[@]}"
  compare "$n-auto.png" correct "$c/input.png" -o '{out}' --auto
  compare "$n-detect" detect "$c/input.png"
  touch "$out/linux/$n-detect" "$out/windows/$n-detect"
done
for f in "$root"/tests/data/*.jpg "$root"/tests/data/*.png; do
  [ -e "$f" ] || continue
  n=$(basename "$f")
  compare "$n-auto.jpg" correct "$f" -o '{out}' --auto
  compare "$n-box.png" correct "$f" -o '{out}' --eye 10,10,40,40
done
if [ "$differing" -eq 0 ] && [ "$compared" -gt 0 ]; then
  pass "kestrin-cli.exe: $compared outputs byte-identical to Linux"
else
  fail "kestrin-cli.exe: $differing of $compared outputs differ from Linux"
fi

# --- The batch, many times: every worker starts and ends again in each run.
batch=$work/batch
mkdir -p "$batch/in"
src_images=("$root"/tests/data/*.jpg)
for c in "${inputs[@]}"; do src_images+=("$c/input.png"); done
i=0
for s in "${src_images[@]}"; do
  convert "$s" -quality 90 "$batch/in/base$i.jpg" 2>/dev/null && i=$((i + 1))
done
exiftool -q -overwrite_original -XMP-dc:Title="Kestrin batch" -EXIF:Artist="Tester" -IPTC:Keywords=eye \
  "$batch"/in/base*.jpg
bases=("$batch"/in/base*.jpg)
for k in $(seq 0 199); do cp "${bases[$((k % ${#bases[@]}))]}" "$batch/in/p$(printf %03d "$k").jpg"; done
rm -f "$batch"/in/base*.jpg
bad_runs=0
for r in $(seq 1 "$runs"); do
  rm -rf "$batch/out"
  extra=()
  [ $((r % 2)) -eq 0 ] && extra=(--reencode)  # every other run writes each JPEG anew
  set +e
  wine "$app/kestrin-cli.exe" correct --auto --output-dir "$batch/out" "${extra[@]}" "$batch"/in/*.jpg \
    >"$batch/summary.txt" 2>"$batch/stderr.txt"
  rc=$?
  set -e
  files=$(find "$batch/out" -name '*.jpg' | wc -l)
  kept=$(exiftool -q -p '$XMP-dc:Title|$Artist|$Keywords' -f "$batch"/out/*.jpg 2>/dev/null |
         grep -c '^Kestrin batch|Tester|eye$' || true)
  summary=$(tr -d '\r' <"$batch/summary.txt")
  if [ "$rc" -ne 0 ] || [ "$files" -ne 200 ] || [ "$kept" -ne 200 ] ||
     [[ "$summary" != "200 of 200 photographs written to "*", 0 failed" ]] ||
     grep -q 'Unhandled exception' "$batch/stderr.txt"; then
    bad_runs=$((bad_runs + 1))
    echo "  run $r ${extra[*]}: exit $rc, $files files, $kept with their metadata: $summary"
    head -n 5 "$batch/stderr.txt"
  fi
done
if [ "$bad_runs" -eq 0 ]; then
  pass "batch of 200 under Wine: $runs of $runs runs exit 0 with every file and its metadata"
else
  fail "batch of 200 under Wine: $bad_runs of $runs runs went wrong"
fi

# --- The window program's usage, in Japanese whatever the code page.
help=$(wine "$app/kestrin.exe" --help 2>/dev/null | tr -d '\r' || true)
expected=$("$linux_app" --help 2>/dev/null || true)
if [ -n "$help" ] && [ "$help" = "$expected" ]; then
  pass "kestrin.exe --help prints the same Japanese text as on Linux"
else
  fail "kestrin.exe --help: $(printf '%s' "$help" | head -n 2)"
fi

# --- The unit tests, beside the shipped DLLs.
tests=$work/tests
cp -r "$app" "$tests"
cp "$build/tests/kestrin-tests.exe" "$tests/"
prefix=$(sed -n 's/^CMAKE_PREFIX_PATH:[A-Z]*=//p' "$build/CMakeCache.txt")
cp "$prefix/qt/bin/Qt6Test.dll" "$tests/"
cp "$prefix/qt/plugins/platforms/qoffscreen.dll" "$tests/plugins/platforms/"
set +e
(cd "$tests" && timeout 1200 wine ./kestrin-tests.exe --gtest_brief=1 ${KESTRIN_WIN_GTEST_FILTER:+--gtest_filter=$KESTRIN_WIN_GTEST_FILTER}) \
  >"$work/unit.log" 2>&1
rc=$?
set -e
tr -d '\r' <"$work/unit.log" | grep -E '^\[  (PASSED|FAILED|SKIPPED) |^\[==========\]' || true
if [ "$rc" -eq 0 ]; then
  pass "unit tests under Wine"
else
  tr -d '\r' <"$work/unit.log" | grep -E '^\[  FAILED  \]' | head -n 40
  fail "unit tests under Wine (exit $rc; log: $work/unit.log)"
fi

passed=$(( 4 - failures ))
echo "windows: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
