# Sourced by the real-window tests' common set-up (X11 and Wayland): a private work folder in
# $work that goes at exit together with the processes the test started (their ids in `started`),
# and fail().
work=$(mktemp -d)
started=()
finish() {
  local p
  for p in "${started[@]}"; do
    kill -CONT "$p" 2>/dev/null || true  # a stopped process must be able to end
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
