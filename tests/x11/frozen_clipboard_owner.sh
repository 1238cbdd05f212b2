#!/usr/bin/env bash
# Another program takes the clipboard and then never answers (stopped with SIGSTOP): the window
# must still appear and obey its keys, and Paste must settle on "disabled" instead of waiting.
# Each wait below has a generous cap only to end a hung run; before the clipboard was asked off
# the UI thread, the window never appeared at all.
# $1: the directory of the kestrin binary, $2: the build directory.
set -euo pipefail
kestrin="$1/kestrin"
probe="$2/tests/kestrin-exchange-probe"
work=$(mktemp -d)
pid=
owner=
finish() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if [ -n "$owner" ]; then kill -CONT "$owner" 2>/dev/null || true; kill "$owner" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$TMPDIR" && mkdir -m 700 "$XDG_RUNTIME_DIR"
py=python3
if ! "$py" -c 'import PIL' 2>/dev/null; then py=/usr/bin/python3; fi
"$py" -c '
import sys
from PIL import Image
Image.new("RGB", (64, 48), (200, 40, 40)).save(sys.argv[1])
' "$work/photo.png"

# The owner: xclip serving an image in the foreground, then frozen.
xclip -selection clipboard -t image/png -i "$work/photo.png" -quiet 2>/dev/null & owner=$!
for _ in $(seq 1 100); do
  xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx image/png && break
  sleep 0.1
done
kill -STOP "$owner"

# Paste's answer settles (disabled) instead of waiting for the owner.
answer=$(timeout 60 "$probe" canpaste) || fail "the Paste check did not settle"
[ "$answer" = 0 ] || fail "Paste enabled although the owner never answers"

frame() { xwininfo -root -tree 2>/dev/null | grep ' - ケストリン"' | head -1 | awk '{print $1}' || true; }
toplevels() { xwininfo -root -children 2>/dev/null | grep -c '^ *0x.*"' || true; }
"$kestrin" "$work/photo.png" & pid=$!
for _ in $(seq 1 120); do [ -n "$(frame)" ] && break; sleep 0.5; done
[ -n "$(frame)" ] || fail "the window did not appear while the clipboard's owner is frozen"

# Ctrl+O opens the file dialog: a new top-level window.
before=$(toplevels)
"$py" "$(dirname "$0")/send_keys.py" "$(frame)" ctrl+o
for _ in $(seq 1 120); do [ "$(toplevels)" -gt "$before" ] && break; sleep 0.5; done
[ "$(toplevels)" -gt "$before" ] || fail "Ctrl+O did not open the file dialog"
echo "frozen clipboard owner: all checks passed"
