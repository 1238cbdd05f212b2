# Sourced by the real-window tests: a private work folder that goes at exit together with the
# processes the test started (their ids in `started`), the program's environment inside that
# folder, fail(), a Python that has PIL, and frame(), the main window's id.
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
export QT_QPA_PLATFORM=xcb HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$TMPDIR" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# The Debian interpreter carries PIL (python3-pil); a python3 earlier on PATH may not.
py=python3
if ! "$py" -c 'import PIL' 2>/dev/null; then py=/usr/bin/python3; fi
# The id of the top-level window whose title ends with the application title.
frame() { xwininfo -root -tree 2>/dev/null | grep ' - ケストリン"' | head -1 | awk '{print $1}' || true; }
