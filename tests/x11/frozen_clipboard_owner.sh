#!/usr/bin/env bash
# Another program takes the clipboard and then never answers (stopped with SIGSTOP): the window
# must still appear and obey its keys, and Paste must settle on "disabled" instead of waiting.
# Each wait below has a generous cap only to end a hung run; before the clipboard was asked off
# the UI thread, the window never appeared at all.
# $1: the directory of the kestrin binary, $2: the build directory.
set -euo pipefail
kestrin="$1/kestrin"
probe="$2/tests/kestrin-exchange-probe"
source "$(dirname "$0")/common.bash"
"$py" -c '
import sys
from PIL import Image
Image.new("RGB", (64, 48), (200, 40, 40)).save(sys.argv[1])
' "$work/photo.png"

# The owner: xclip serving an image in the foreground, then frozen.
xclip -selection clipboard -t image/png -i "$work/photo.png" -quiet 2>/dev/null & owner=$!
started+=("$owner")
for _ in $(seq 1 100); do
  xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx image/png && break
  sleep 0.1
done
kill -STOP "$owner"

# Paste's answer settles (disabled) instead of waiting for the owner.
answer=$(timeout 60 "$probe" canpaste) || fail "the Paste check did not settle"
[ "$answer" = 0 ] || fail "Paste enabled although the owner never answers"

toplevels() { xwininfo -root -children 2>/dev/null | grep -c '^ *0x.*"' || true; }
"$kestrin" "$work/photo.png" & started+=($!)
for _ in $(seq 1 120); do [ -n "$(frame)" ] && break; sleep 0.5; done
[ -n "$(frame)" ] || fail "the window did not appear while the clipboard's owner is frozen"

# Ctrl+O opens the file dialog: a new top-level window.
before=$(toplevels)
"$py" "$(dirname "$0")/send_keys.py" "$(frame)" ctrl+o
for _ in $(seq 1 120); do [ "$(toplevels)" -gt "$before" ] && break; sleep 0.5; done
[ "$(toplevels)" -gt "$before" ] || fail "Ctrl+O did not open the file dialog"
echo "frozen clipboard owner: all checks passed"
