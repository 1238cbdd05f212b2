#!/usr/bin/env bash
# Paste on a compositor with the data-control protocol (sway, headless): the window reads the
# clipboard over a connection of its own, off its thread. Another program (wl-copy) owns the
# clipboard and answers at once, slowly (stopped, then resumed within the bound) or never
# (stopped). Keys come from a virtual keyboard (wtype), screenshots from grim. The window must
# keep painting while it waits (its busy text and moving progress bar appear), paste the image
# when the owner answers, and say so for a while when it never does, leaving the image as it was.
# $1: the directory of the kestrin binary, $2: the build directory (unused).
set -euo pipefail
kestrin="$1/kestrin"
source "$(dirname "$0")/common.bash"
for tool in sway wtype grim; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done

# sway will not run as root: as root, it runs as nobody in a runtime folder of its own, which
# root's clients reach all the same.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
as=()
if [ "$(id -u)" = 0 ]; then
  chown nobody "$XDG_RUNTIME_DIR"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
: > "$work/sway.conf"
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "${as[@]}" sway -c "$work/sway.conf" > "$work/sway.log" 2>&1 & started+=($!)
for _ in $(seq 1 100); do
  socket=$(cd "$XDG_RUNTIME_DIR" && ls wayland-[0-9] 2>/dev/null | head -1 || true)
  [ -n "$socket" ] && break
  sleep 0.1
done
[ -n "$socket" ] || { cat "$work/sway.log" >&2; fail "sway did not start"; }
export WAYLAND_DISPLAY="$socket"

n=0
shot() { grim "$work/$1.png"; }
keys() { wtype -s 300 -M ctrl v -m ctrl; }
source "$here/../x11/paste_checks.bash"
# The far end of the status bar, where the progress bar moves, as a fingerprint.
progress_strip() { "$py" -c '
import hashlib, sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
print(hashlib.md5(im.crop((im.width - 200, im.height - 24, im.width - 10, im.height - 4)).tobytes()).hexdigest())
' "$work/$1.png"; }

# 1. An owner that answers at once: the image is pasted.
own_clipboard
check_pasted_at_once

# 2. An owner that never answers: the window paints while it waits, then says so; the image stays.
check_never_answers_while_painting
# The window still obeys afterwards: with the owner back, Paste works.
kill -CONT "$owner"
keys
wait_for shows blue 10 || fail "Paste did not work once the owner answered again"
stop_window

# 3. A slow owner (answers after a second and a half, within the bound): pasted, no word.
check_slow_owner
echo "paste with data-control: all checks passed"
