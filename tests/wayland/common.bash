# Sourced by the Wayland tests: a private work folder that goes at exit together with the
# processes the test started (their ids in `started`), fail(), skip(), a Python that has PIL,
# two photographs (red.png, the window's; blue.png, the other program's), the owner of the
# clipboard (wl-copy in the foreground, so that it can be stopped and resumed) and look, which
# reads the window from a screenshot (x11/look.py, shared with the X11 tests).
source "$(dirname "${BASH_SOURCE[0]}")/../x11/work_folder.bash"
chmod 755 "$work"
skip() { echo "SKIP: $*"; exit 77; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export QT_QPA_PLATFORM=wayland HOME="$work/home" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR"
py=python3
if ! "$py" -c 'import PIL' 2>/dev/null; then py=/usr/bin/python3; fi
command -v wl-copy >/dev/null || skip "wl-copy (wl-clipboard) is not installed"

"$py" - "$work" <<'PY'
import sys
from PIL import Image
Image.new("RGB", (64, 48), (200, 40, 40)).save(f"{sys.argv[1]}/red.png")
Image.new("RGB", (120, 90), (40, 40, 200)).save(f"{sys.argv[1]}/blue.png")
PY

# own_clipboard: another program takes the clipboard with blue.png; its id in $owner.
own_clipboard() {
  wl-copy --foreground -t image/png < "$work/blue.png" & owner=$!
  started+=("$owner")
  for _ in $(seq 1 100); do
    wl-paste --list-types 2>/dev/null | grep -qx image/png && return 0
    sleep 0.1
  done
  fail "wl-copy did not take the clipboard"
}

# look SHOT WHAT: what the screenshot $work/SHOT.png shows.
#   shows:  "red" (the window's own photograph), "blue" (the pasted one) or "none"
#   status: "ready", "busy" (the short busy text with its progress bar beside it), "message"
#           (a long line) or "other N" (N: how far the text reaches)
look() { "$py" "$here/../x11/look.py" "$work/$1.png" "$2"; }

# start_window: the program ($kestrin) on red.png, in front, once a screenshot (the script's own
# shot) shows it ready; its id in $window.
start_window() {
  "$kestrin" "$work/red.png" 2> "$work/kestrin.log" & window=$!
  started+=("$window")
  for _ in $(seq 1 120); do
    shot start
    [ "$(look start shows)" = red ] && [ "$(look start status)" = ready ] && return 0
    sleep 0.5
  done
  fail "the window did not appear"
}
