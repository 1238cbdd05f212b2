#!/usr/bin/env bash
# The red-eye quality benchmark in one command: writes the synthetic cases, runs kestrin-cli's
# correction and search on them, prints the figures and keeps them as JSON for --compare.
# It builds nothing: the tool comes from the run command's build unless --cli names another.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

usage() {
  cat <<'TEXT'
Usage: bench/redeye_quality/run.sh [--cli PATH] [--seed N] [--per-kind N] [--kinds A,B] [--out DIR]
                                   [--jobs N]
       bench/redeye_quality/run.sh --compare A.json B.json
       bench/redeye_quality/run.sh --selftest

  --cli PATH     the kestrin-cli to measure (build/release/tools/kestrin-cli, which
                 ./scripts/run.sh builds)
  --seed N       the set of cases (1); the same seed gives the same pictures
  --per-kind N   cases of each kind (8)
  --kinds A,B    only these kinds (all; gen.py --help lists them); a kind's cases are the same
                 whatever else is run
  --out DIR      where the cases, result.json and table.txt go (build/redeye_quality/seed-N)
  --jobs N       processes at once (every core)
  --compare      print the change between two runs' result.json
  --selftest     check the scorer on made-up results (a perfect, an untouched, a damaged one)
TEXT
}

# The scripts need Debian's python3-numpy, python3-pil and python3-scipy: take the first Python
# that has them, since another Python earlier on the PATH may not.
python=""
for candidate in "${PYTHON:-}" python3 /usr/bin/python3; do
  if [ -n "$candidate" ] && "$candidate" -c 'import numpy, PIL, scipy' 2>/dev/null; then
    python="$candidate"
    break
  fi
done
if [ -z "$python" ]; then
  echo "run.sh: no python3 with numpy, PIL and scipy; run ./scripts/install-deps.sh" >&2
  exit 2
fi

cli="$root/build/release/tools/kestrin-cli"
seed=1
per_kind=8
kinds=""
out=""
jobs=$(nproc 2>/dev/null || echo 2)
while [ $# -gt 0 ]; do
  case "$1" in
    --cli) cli="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --per-kind) per_kind="$2"; shift 2 ;;
    --kinds) kinds="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --compare) exec "$python" "$here/score.py" --compare "$2" "$3" ;;
    --selftest) exec "$python" "$here/selftest.py" ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
if [ ! -x "$cli" ]; then
  echo "run.sh: no kestrin-cli at $cli: run ./scripts/run.sh first to build it, or give --cli PATH" >&2
  exit 2
fi
out="${out:-$root/build/redeye_quality/seed-$seed}"

start=$(date +%s)
"$python" "$here/gen.py" --seed "$seed" --per-kind "$per_kind" ${kinds:+--kinds "$kinds"} --out "$out/cases" \
  --jobs "$jobs"
status=0
"$python" "$here/score.py" "$out/cases" --cli "$cli" --jobs "$jobs" --json "$out/result.json" \
  | tee "$out/table.txt" || status=$?
echo "seed $seed, $per_kind cases per kind, $(( $(date +%s) - start )) s; figures in $out/result.json"
exit "$status"
