#!/usr/bin/env bash
# Paste from another program (xclip) that owns the clipboard and answers at once, slowly
# (stopped after Paste was enabled, resumed within the bound) or never (stopped): the window
# asks the owner off its thread, so it keeps painting while it waits (its busy text and moving
# progress bar appear), pastes the image when the owner answers, and says so for a while when it
# never does, leaving the image as it was.
# $1: the directory of the kestrin binary, $2: the build directory (unused).
set -euo pipefail
kestrin="$1/kestrin"
source "$(dirname "$0")/common.bash"
here=$(dirname "$0")
"$py" - "$work" <<'PY'
import sys
from PIL import Image
Image.new("RGB", (64, 48), (200, 40, 40)).save(f"{sys.argv[1]}/red.png")
Image.new("RGB", (120, 90), (40, 40, 200)).save(f"{sys.argv[1]}/blue.png")
PY

look() { "$py" "$here/look.py" "$work/$1.png" "$2"; }
shot() { import -window root "$work/$1.png"; }
keys() { "$py" "$here/send_keys.py" "$(frame)" ctrl+v; }
own_clipboard() {
  xclip -selection clipboard -t image/png -i "$work/blue.png" -quiet 2>/dev/null & owner=$!
  started+=("$owner")
  for _ in $(seq 1 100); do
    xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx image/png && return 0
    sleep 0.1
  done
  fail "xclip did not take the clipboard"
}
# The window on red.png, with Paste enabled (its toolbar button drawn), before the owner stops.
start_window() {
  "$kestrin" "$work/red.png" & window=$!
  started+=("$window")
  for _ in $(seq 1 120); do
    shot start
    [ -n "$(frame)" ] && [ "$(look start shows)" = red ] && [ "$(look start status)" = ready ] && break
    sleep 0.5
  done
  [ "$(look start shows)" = red ] || fail "the window did not appear"
  sleep 1.5  # the clipboard watcher's answer
}
source "$here/paste_checks.bash"
progress_strip() { "$py" -c '
import hashlib, sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
print(hashlib.md5(im.crop((im.width // 2, 0, im.width, im.height)).tobytes()).hexdigest())
' "$work/$1.png"; }

own_clipboard

# 1. An owner that answers at once.
check_pasted_at_once

# 2. An owner that never answers.
check_never_answers_while_painting
# The window goes on: another copy pastes. (The resumed xclip answers a request whose window
# is gone; the fresh copy does not depend on what it makes of that.)
kill -CONT "$owner"
own_clipboard
sleep 1
keys
wait_for shows blue 10 || fail "Paste did not work after another copy"
stop_window

# 3. A slow owner, within the bound.
own_clipboard
check_slow_owner
echo "paste from an owner that falls silent: all checks passed"
