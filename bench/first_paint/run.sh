#!/usr/bin/env bash
# Exec to first painted frame, side by side with the picture viewers Debian packages, in a real
# window on an X server of its own (Xvfb, 1280 x 1024): a 24-megapixel JPEG upright and with
# orientation 6, and a 400 x 300 one. The viewers take turns run by run, so that a machine
# whose speed drifts weighs on all of them alike. Prints, per picture and viewer, the median
# time to the first frame with its minimum and maximum, the median of the run-by-run ratio to
# feh, the resident memory once the picture has been shown 1.5 s, and the CPU time.
#
#   bench/first_paint/run.sh [-n RUNS] [--pin CPUS] [--kestrin PATH] [--probe PATH] [VIEWER...]
#
# VIEWER: kestrin feh qimgv ristretto gthumb eog (default: kestrin and those installed), or
# NAME=PROGRAM for another build of kestrin (base=../old/build/release/src/kestrin).
# --pin runs the viewers with taskset (0,1: the two cores of a small machine).
# Needs xvfb, python3-numpy, python3-pil, and the viewers (apt-get install feh qimgv ...).
# The probe is built with the project (build/release/bench/kestrin-paint-probe).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
runs=7
pin=""
kestrin="$root/build/release/src/kestrin"
probe="$root/build/release/bench/kestrin-paint-probe"
viewers=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    --pin) pin="$2"; shift 2 ;;
    --kestrin) kestrin="$2"; shift 2 ;;
    --probe) probe="$2"; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) viewers+=("$1"); shift ;;
  esac
done
if [ ${#viewers[@]} -eq 0 ]; then
  viewers=(kestrin)
  for v in feh qimgv ristretto gthumb eog; do command -v "$v" >/dev/null && viewers+=("$v"); done
fi
[ -x "$probe" ] || { echo "no probe at $probe (build the project first)" >&2; exit 2; }

work="$(mktemp -d)"
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
    [ -n "${KEEP_RESULTS:-}" ] && cp "$work/results.txt" "$KEEP_RESULTS" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 "$here/make_pictures.py" "$work/pictures"
for d in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$d" ] && continue
  Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  export DISPLAY=":$d"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$d" ] && break; sleep 0.1; done
  break
done

command_for() {  # viewer picture -> the command line
  local prefix=()
  [ -n "$pin" ] && prefix=(taskset -c "$pin")
  case "$1" in
    kestrin) echo "${prefix[*]} $kestrin $2" ;;
    *=*) echo "${prefix[*]} ${1#*=} $2" ;;
    feh) echo "${prefix[*]} feh --auto-rotate $2" ;;
    *) echo "${prefix[*]} $1 $2" ;;
  esac
}

# Each viewer keeps its own home across the runs; the first run of each is a warm-up, not counted.
results="$work/results.txt"
: >"$results"
for picture in photo.jpg photo-6.jpg small.jpg; do
  for run in $(seq 0 "$runs"); do
    for entry in "${viewers[@]}"; do
      viewer="${entry%%=*}"
      mkdir -p "$work/home/$viewer"
      # shellcheck disable=SC2046
      line=$(HOME="$work/home/$viewer" XDG_CONFIG_HOME="$work/home/$viewer/.config" \
             XDG_CACHE_HOME="$work/home/$viewer/.cache" NO_AT_BRIDGE=1 \
             "$probe" --settle 1500 -- $(command_for "$entry" "$work/pictures/$picture") 2>/dev/null || true)
      if [ "$run" -gt 0 ]; then echo "$picture $viewer $run $line" >>"$results"; fi
    done
  done
done

/usr/bin/python3 - "$results" "${pin:-all}" <<'PY'
import statistics, sys
from collections import defaultdict

path, pin = sys.argv[1], sys.argv[2]
data = defaultdict(dict)  # (picture, viewer) -> run -> figures
for line in open(path):
    picture, viewer, run, *fields = line.split()
    figures = {k: float(v) for k, v in (f.split("=") for f in fields if "=" in f)}
    data[(picture, viewer)][int(run)] = figures if "paint_ms" in figures else {"paint_ms": -1.0}

def spread(values):
    return f"{statistics.median(values):7.1f} [{min(values):6.1f}-{max(values):6.1f}]"

print(f"CPUs: {pin}; ms from exec to the first frame showing the picture, median [min-max]")
for picture in ("photo.jpg", "photo-6.jpg", "small.jpg"):
    print(f"\n{picture}")
    print(f"  {'viewer':10} {'first frame ms':24} {'/ feh':>6} {'RSS MiB':>8} {'user ms':>8} {'sys ms':>7}")
    feh = data.get((picture, "feh"), {})
    for (p, viewer), runs in data.items():
        if p != picture:
            continue
        ok = {r: f for r, f in runs.items() if f["paint_ms"] >= 0}
        if not ok:
            print(f"  {viewer:10} never showed the picture")
            continue
        ratios = [f["paint_ms"] / feh[r]["paint_ms"] for r, f in ok.items() if r in feh and feh[r]["paint_ms"] > 0]
        ratio = f"{statistics.median(ratios):6.2f}" if ratios else "     -"
        rss = statistics.median(f["rss_settled_kib"] for f in ok.values()) / 1024
        user = statistics.median(f["user_ms"] for f in ok.values())
        sys_ = statistics.median(f["sys_ms"] for f in ok.values())
        missed = len(runs) - len(ok)
        note = f"  ({missed} runs never showed it)" if missed else ""
        print(f"  {viewer:10} {spread([f['paint_ms'] for f in ok.values()])} {ratio} {rss:8.1f} {user:8.1f} {sys_:7.1f}{note}")
PY
