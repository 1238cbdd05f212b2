#!/usr/bin/env bash
# Derived variants of an annotated real red-eye set (turned, tilted, eye-shine), scored with the
# set's own scorers, one table. It builds nothing: the tool is the release build's unless --cli.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

usage() {
  cat <<'TEXT'
Usage: bench/redeye_real/run.sh REAL_DIR [--scorers DIR] [--cli PATH] [--out DIR]
                                [--variants A,B,...] [--keep value|lstar] [--glint-tint keep|turn]
                                [--remake] [--jobs N]

  REAL_DIR     the annotated set: photographs, cases.json, masks/
  --scorers    the folder with score_real.py and score_detect.py (REAL_DIR/..)
  --cli        the kestrin-cli to measure (build/release/tools/kestrin-cli)
  --out        where the variants and the scorers' detail go (build/redeye_real)
  --variants   which (all: upright rot90 rot180 rot270 tilt+20 tilt-20 tilt+45 tilt-45
               shine-green shine-yellow shine-cyan shine-white)
  --keep       what eye-shine keeps of the red pupil's brightness (value; see variants.py --help)
  --glint-tint whether a catch-light's tint turns with its eye-shine pupil (keep)
  --remake     write the variants again even when they exist
  --jobs       variants scored at once (4)
TEXT
}

python=""
for candidate in "${PYTHON:-}" python3 /usr/bin/python3; do
  if [ -n "$candidate" ] && "$candidate" -c 'import numpy, PIL, scipy' 2>/dev/null; then
    python="$candidate"
    break
  fi
done
[ -n "$python" ] || { echo "run.sh: no python3 with numpy, PIL and scipy" >&2; exit 2; }

[ $# -ge 1 ] || { usage; exit 2; }
case "$1" in -h|--help) usage; exit 0 ;; esac
real="$(cd "$1" && pwd)"; shift
scorers="$(dirname "$real")"
cli="$root/build/release/tools/kestrin-cli"
out="$root/build/redeye_real"
variants="upright,rot90,rot180,rot270,tilt+20,tilt-20,tilt+45,tilt-45,shine-green,shine-yellow,shine-cyan,shine-white"
keep=value
glint_tint=keep
remake=0
jobs=4
while [ $# -gt 0 ]; do
  case "$1" in
    --scorers) scorers="$2"; shift 2 ;;
    --cli) cli="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --variants) variants="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    --glint-tint) glint_tint="$2"; shift 2 ;;
    --remake) remake=1; shift ;;
    --jobs) jobs="$2"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
[ -x "$cli" ] || { echo "run.sh: no kestrin-cli at $cli (build it or give --cli)" >&2; exit 2; }
[ -f "$scorers/score_real.py" ] || { echo "run.sh: no score_real.py in $scorers (give --scorers)" >&2; exit 2; }

# Variants are made once; a different --keep, --glint-tint or set needs --remake.
missing=""
IFS=, read -r -a list <<< "$variants"
for v in "${list[@]}"; do
  if [ "$remake" = 1 ] || [ ! -f "$out/$v/cases.json" ]; then missing="$missing${missing:+,}$v"; fi
done
if [ -n "$missing" ]; then
  "$python" "$here/variants.py" "$real" --out "$out" --variants "$missing" --keep "$keep" \
    --glint-tint "$glint_tint" --jobs "$jobs"
fi
start=$(date +%s)
status=0
"$python" "$here/score_all.py" "$out" --scorers "$scorers" --cli "$cli" --variants "$variants" \
  --jobs "$jobs" --json "$out/result.json" | tee "$out/table.txt" || status=$?
echo "$(( $(date +%s) - start )) s; table in $out/table.txt, detail in $out/VARIANT/{real,detect}.txt"
exit "$status"
