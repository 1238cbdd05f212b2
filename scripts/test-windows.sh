#!/usr/bin/env bash
# Tests the Windows build (scripts/build-windows.sh) under Wine, in a Wine prefix and an Xvfb
# display of its own:
#   - kestrin-cli.exe writes the same bytes as the Linux kestrin-cli, on the synthetic red-eye
#     cases (KESTRIN_REDEYE_CASES, by default shared/redeye/cases beside the clone) and on the
#     test photographs of tests/data;
#   - the batch over 200 photographs, 20 runs: exit status 0, every file written, its EXIF, XMP
#     and IPTC kept, the summary line;
#   - the unit tests (kestrin-tests.exe) on the offscreen platform;
#   - the window program's --help in Japanese;
#   - the settings' registry key, present while kestrin.exe runs and gone after it ends;
#   - Paste of a virtual file, of CF_HDROP and of CF_DIB from another Windows program, and Copy
#     read back by it as CF_BITMAP and as CF_HDROP naming the temporary PNG.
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
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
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
  # Without the shared cases, a few of our own: faces of flat colour with red pupils.
  echo "note: no synthetic cases at $cases; comparing on generated pictures"
  for k in 0 1 2; do
    c=$work/cases/case_$k
    mkdir -p "$c"
    convert -size $((300 + 40 * k))x200 "gradient:#c89070-#a06850" \
      -fill white -draw "ellipse 90,100 40,18 0,360" -draw "ellipse 210,100 40,18 0,360" \
      -fill "#d02020" -draw "circle 90,100 100,100" -draw "circle 210,100 220,100" "$c/input.png"
    printf '70 80 40 40\n190 80 40 40\n' >"$c/rects.txt"
    inputs+=("$c")
  done
fi
compared=0 differing=0
compare() { # NAME ARGS... (the output file is given as {out})
  local name=$1; shift
  local l=() w=() a
  for a in "$@"; do l+=("${a//\{out\}/$out/linux/$name}"); w+=("${a//\{out\}/$out/windows/$name}"); done
  "$linux_cli" "${l[@]}" >"$out/linux/$name.stdout" 2>/dev/null || true
  wine "$app/kestrin-cli.exe" "${w[@]}" >"$out/windows/$name.stdout" 2>/dev/null || true
  compared=$((compared + 1))
  # A file that neither wrote (detect writes none; a bad input fails on both) is no difference.
  if { [ -e "$out/linux/$name" ] || [ -e "$out/windows/$name" ]; } &&
     ! cmp -s "$out/linux/$name" "$out/windows/$name" 2>/dev/null ||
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

# --- The settings in the registry: there while the window program runs, gone after it ends.
reg_export() { # FILE: the company's key as text, empty when it does not exist
  rm -f "$1.utf16"
  wine reg export 'HKCU\Software\Quillmere' "$(winepath -w "$1.utf16")" /y >/dev/null 2>&1 || true
  if [ -e "$1.utf16" ]; then iconv -f UTF-16LE -t UTF-8 "$1.utf16" | tr -d '\r' >"$1"; else : >"$1"; fi
}
wine "$app/kestrin.exe" >/dev/null 2>&1 &
app_pid=$!
running=$work/registry-running.txt
for _ in $(seq 1 60); do
  sleep 1
  reg_export "$running"
  grep -q 'Quillmere\\ケストリン\]' "$running" && break
done
# Alt+F4 closes the window as the system menu's Close does (no changes: no question).
xdotool key --clearmodifiers alt+F4 >/dev/null 2>&1 || true
for _ in $(seq 1 30); do kill -0 "$app_pid" 2>/dev/null || break; sleep 1; done
kill "$app_pid" 2>/dev/null && echo "  kestrin.exe did not close"
wait "$app_pid" 2>/dev/null || true
after=$work/registry-after.txt
reg_export "$after"
if grep -q 'Quillmere\\ケストリン\]' "$running" && ! grep -q 'ケストリン' "$after"; then
  pass "registry: HKEY_CURRENT_USER\\Software\\Quillmere\\ケストリン while kestrin.exe runs, gone after"
else
  fail "registry: while running: $(grep -c ケストリン "$running") entries; after exit: $(grep -c ケストリン "$after")"
fi

# --- The Windows clipboard, against another Windows program (tests/windows/clipboard_probe.cpp):
# Paste of a virtual file and of CF_HDROP, and Copy read back as CF_BITMAP and as the file.
# kestrin-exchange-probe runs the program's own Copy and Paste over the real clipboard.
clip=$work/clipboard
mkdir -p "$clip"
cp "$build/tests/kestrin-clipboard-probe.exe" "$build/tests/kestrin-exchange-probe.exe" "$app/"
photo=$clip/photo.png
if [ ${#inputs[@]} -gt 0 ]; then cp "${inputs[0]}/input.png" "$photo"; else convert -size 64x48 xc:red "$photo"; fi
size=$(identify -format '%wx%h' "$photo")
clip_bad=0
paste_check() { # LABEL PUT-ARGS...
  local label=$1; shift
  rm -f "$clip/out.png"
  wine "$app/kestrin-clipboard-probe.exe" put "$@" >/dev/null 2>&1 &&
    timeout 60 wine "$app/kestrin-exchange-probe.exe" paste "$(winepath -w "$clip/out.png")" >/dev/null 2>&1
  local got
  got=$(identify -format '%wx%h' "$clip/out.png" 2>/dev/null || echo none)
  if [ "$got" = "$size" ]; then echo "  paste $label: $got"; else echo "  paste $label: $got, not $size"; clip_bad=$((clip_bad + 1)); fi
}
paste_check "virtual file" virtual "写真.png" "$(winepath -w "$photo")"
paste_check "CF_HDROP" hdrop "$(winepath -w "$photo")"
# CF_DIB from an OLE program, with the CF_DIBV5 form Windows makes of it (Wine's clipboard makes
# none): a 64 x 48 picture, red on its left half, blue on its right.
rm -f "$clip/ready" "$clip/out.png"
wine "$app/kestrin-clipboard-probe.exe" serve dib 64 48 "$(winepath -w "$clip/ready")" >/dev/null 2>&1 &
serve_pid=$!
for _ in $(seq 1 60); do [ -e "$clip/ready" ] && break; sleep 0.5; done
timeout 60 wine "$app/kestrin-exchange-probe.exe" paste "$(winepath -w "$clip/out.png")" >/dev/null 2>&1 || true
kill "$serve_pid" 2>/dev/null || true
wait "$serve_pid" 2>/dev/null || true
dib=$(convert "$clip/out.png" -format '%wx%h %[pixel:p{2,2}] %[pixel:p{61,45}]' info: 2>/dev/null || echo none)
echo "  paste CF_DIB: $dib"
[ "$dib" = "64x48 srgba(255,0,0,1) srgba(0,0,255,1)" ] || [ "$dib" = "64x48 red blue" ] || clip_bad=$((clip_bad + 1))
rm -f "$clip/ready"
wine "$app/kestrin-exchange-probe.exe" copy "$(winepath -w "$photo")" "$(winepath -w "$clip/ready")" >/dev/null 2>&1 &
copy_pid=$!
for _ in $(seq 1 60); do [ -e "$clip/ready" ] && break; sleep 0.5; done
wine "$app/kestrin-clipboard-probe.exe" read 2>/dev/null | tr -d '\r' >"$clip/read.txt" || true
kill "$copy_pid" 2>/dev/null || true
wait "$copy_pid" 2>/dev/null || true
sed 's/^/  copy offers: /' "$clip/read.txt"
temp=$(sed -n 's/^TEMP //p' "$clip/read.txt")
grep -qx "CF_BITMAP ${size%x*} ${size#*x}" "$clip/read.txt" || clip_bad=$((clip_bad + 1))
grep -qF "CF_HDROP ${temp}{5DE6EE95-B841-4C36-B9F3-13B78CE73A5E}.tmp.png " "$clip/read.txt" || clip_bad=$((clip_bad + 1))
if [ "$clip_bad" -eq 0 ]; then
  pass "clipboard: virtual file, CF_HDROP and CF_DIB pasted, Copy read back as CF_BITMAP and the temporary PNG"
else
  fail "clipboard: $clip_bad checks went wrong"
fi

# --- The unit tests, beside the shipped DLLs.
tests=$work/tests
cp -r "$app" "$tests"
cp "$build/tests/kestrin-tests.exe" "$tests/"
prefix=$(sed -n 's/^CMAKE_PREFIX_PATH:[A-Z]*=//p' "$build/CMakeCache.txt")
cp "$prefix/qt/bin/Qt6Test.dll" "$tests/"
cp "$prefix/qt/plugins/platforms/qoffscreen.dll" "$tests/plugins/platforms/"
set +e
export KESTRIN_TEST_CLI=$(winepath -w "$tests/kestrin-cli.exe") KESTRIN_TEST_APP=$(winepath -w "$tests/kestrin.exe")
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

# The closing count: the checks above and the unit tests' cases.
unit_passed=$(tr -d '\r' <"$work/unit.log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' | tail -n 1)
unit_failed=$(tr -d '\r' <"$work/unit.log" | sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:$/\1/p' | tail -n 1)
passed=$(( 6 - failures + ${unit_passed:-0} ))
echo "windows: $passed passed, $(( failures + ${unit_failed:-0} )) failed"
[ "$failures" -eq 0 ]
