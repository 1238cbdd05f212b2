#!/usr/bin/env bash
# Paste on a compositor without the data-control protocol (Weston, its X11 backend inside this
# test's Xvfb, which gives it a seat with a keyboard): there only the window's own connection
# sees the clipboard, and Qt reads it on the window's thread, giving up after a second of
# silence; the window says it is reading (painted before Qt waits). Another program (wl-copy)
# owns the clipboard and answers at once, after a pause shorter than that second, or never. The
# image must be pasted when the owner answers, and when it never does the window must come back,
# say so for a while and keep its image.
# $1: the directory of the kestrin binary, $2: the build directory (unused).
set -euo pipefail
kestrin="$1/kestrin"
source "$(dirname "$0")/common.bash"
command -v weston >/dev/null || skip "weston is not installed"
[ -n "${DISPLAY:-}" ] || skip "no X display for Weston's X11 backend"

export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=x11-backend.so --socket=kestrin-wayland --width=1200 --height=760 --idle-time=0 \
  > "$work/weston.log" 2>&1 & started+=($!)
for _ in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/kestrin-wayland" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/kestrin-wayland" ] || { cat "$work/weston.log" >&2; fail "weston did not start"; }
export WAYLAND_DISPLAY=kestrin-wayland
compositor=""
for _ in $(seq 1 100); do
  compositor=$(xwininfo -root -tree 2>/dev/null | grep '"Weston Compositor' | head -1 | awk '{print $1}' || true)
  [ -n "$compositor" ] && break
  sleep 0.1
done
[ -n "$compositor" ] || fail "weston's window did not appear"

shot() { import -window root "$work/$1.png"; }
# Keys go to Weston's window, which hands them to the focused client: the program.
keys() { "$py" "$here/../x11/send_keys.py" "$compositor" ctrl+v; }
source "$here/../x11/paste_checks.bash"

# 1. An owner that answers at once.
own_clipboard
check_pasted_at_once

# 2. An owner that never answers: the window says it is reading, comes back and says so; the
# image stays.
start_window
kill -STOP "$owner"
keys
shot wait
[ "$(look wait status)" = busy ] || fail "the window did not say it was reading: $(look wait status)"
wait_for status message 10 || fail "no word after the owner never answered"
[ "$(look waited shows)" = red ] || fail "the image changed although nothing came"
# The window goes on: the word goes after its few seconds.
wait_for status ready 20 || fail "the word never went"
kill -CONT "$owner"
stop_window

# 3. An owner that pauses for less than Qt's second: pasted, no word.
start_window
kill -STOP "$owner"
keys  # returns 0.3 s after the key
sleep 0.2
kill -CONT "$owner"
wait_for shows blue 10 || fail "the slow owner's image was not pasted"
[ "$(look waited status)" = ready ] || fail "a slow paste said something: $(look waited status)"
echo "paste under weston: all checks passed"
