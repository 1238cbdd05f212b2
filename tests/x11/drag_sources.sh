#!/usr/bin/env bash
# Other programs dragging over the real window through XDND (kestrin-xdnd-source): a file
# manager's file list, a browser's image bytes, and a source that never answers. The window must
# accept a usable drag at the first move and drop it, refuse a drag it could read nothing of, and
# answer every move and take keys meanwhile. Each wait has a generous cap only to end a hung run;
# before the drag was read off the window's thread, a source that never answered held the window
# 5 s on entering.
# $1: the directory of the kestrin binary, $2: the build directory.
set -euo pipefail
kestrin="$1/kestrin"
drag_source="$2/tests/kestrin-xdnd-source"
source "$(dirname "$0")/common.bash"

"$py" - "$work" <<'PY'
import random, sys
from PIL import Image
work = sys.argv[1]
Image.new("RGB", (60, 40), (200, 40, 40)).save(f"{work}/photo.png")
Image.new("RGB", (24, 18), (250, 200, 10)).save(f"{work}/yellow.png")
# Noise, so that the PNG is large enough to go over in pieces (INCR).
random.seed(7)
noise = Image.new("RGB", (300, 200))
noise.putdata([(random.randrange(256), random.randrange(256), random.randrange(256)) for _ in range(300 * 200)])
noise.save(f"{work}/noise.png")
open(f"{work}/one.uri", "w").write(f"file://{work}/yellow.png\r\n")
open(f"{work}/two.uri", "w").write(f"file://{work}/yellow.png\r\nfile://{work}/photo.png\r\n")
open(f"{work}/web.uri", "w").write("https://example.org/noise.png\r\n")
PY
[ "$(stat -c %s "$work/noise.png")" -gt 65536 ] || fail "the noise fixture is too small to go in pieces"

keys() { "$py" "$(dirname "$0")/send_keys.py" "$@"; }
toplevels() { xwininfo -root -children 2>/dev/null | grep -c '^ *0x.*"' || true; }
# drag ANSWER ACTION MOVES [TYPE FILE]...: one drag over the window; the source's report in $out.
drag() { out=$(timeout 90 "$drag_source" "$(frame)" "$@") || fail "a drag got no answer: $out"; }
# The accepted flags of the moves, one digit each, and the longest answer in ms.
statuses() { awk '$1 == "status" { printf "%s", $2 }' <<<"$out"; }
slowest() { awk '$1 == "status" || $1 == "finished" { if ($3 > m) m = $3 } END { print m + 0 }' <<<"$out"; }

"$kestrin" "$work/photo.png" & started+=($!)
for _ in $(seq 1 120); do [ -n "$(frame)" ] && break; sleep 0.5; done
[ -n "$(frame)" ] || fail "no window"
sleep 2

# A source that answers is accepted from the first move (on a machine loaded enough that the
# reading thread starts late, from the second). A file list of one image file; of two: refused.
at_once='^0?11+$'
drag answer leave 3 text/uri-list "$work/one.uri"
[[ "$(statuses)" =~ $at_once ]] || fail "a file list of one image was not accepted at once: $out"
drag answer leave 3 text/uri-list "$work/two.uri"
[ "$(statuses)" = 000 ] || fail "a file list of two files was accepted: $out"

# A source that answers only after the window has said "no" for now: the drag turns to accepted
# on a later move. (It leaves: a second drop would ask the save-changes question.)
drag late leave 8 image/png "$work/noise.png"
[[ "$(statuses)" =~ ^0+1+$ ]] || fail "a late answer did not turn the drag to accepted: $out"

# A browser's web address and image bytes, from a source that stops answering once it has
# dropped: the drop takes what was read on entering and asks nothing more.
drag until-drop drop 3 text/uri-list "$work/web.uri" image/png "$work/noise.png"
[[ "$(statuses)" =~ $at_once ]] || fail "a browser's image was not accepted at once: $out"
grep -qx 'finished 1 [0-9]*' <<<"$out" || fail "the browser's image was not dropped: $out"
! grep -q asked-after-drop <<<"$out" || fail "the drop asked the source again: $out"
# What the window now holds, through Copy and xclip: the dragged pixels.
xclip -selection clipboard -i /dev/null
keys "$(frame)" ctrl+c
for _ in $(seq 1 60); do
  xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx image/png && break
  sleep 0.25
done
xclip -selection clipboard -t image/png -o > "$work/dropped.png" || fail "nothing to copy after the drop"
"$py" - "$work/noise.png" "$work/dropped.png" <<'PY' || fail "the dropped image differs from the dragged one"
import sys
from PIL import Image
a = Image.open(sys.argv[1]).convert("RGB")
b = Image.open(sys.argv[2]).convert("RGB")
assert a.size == b.size, (a.size, b.size)
assert a.tobytes() == b.tobytes()
PY

# A source that never answers: every move is refused and answered promptly (well within the 5 s
# Qt would wait), also after the reading thread has given the source up; Ctrl+O typed during
# the drag opens the file dialog.
before=$(toplevels)
timeout 90 "$drag_source" "$(frame)" never leave 20 text/uri-list "$work/one.uri" image/png "$work/noise.png" \
  > "$work/frozen.out" & frozen=$!
started+=("$frozen")
sleep 0.5
keys "$(frame)" ctrl+o
wait "$frozen" || fail "the frozen drag got no answer: $(cat "$work/frozen.out")"
out=$(cat "$work/frozen.out")
[ "$(statuses)" = 00000000000000000000 ] || fail "a drag that gave nothing was accepted: $out"
[ "$(slowest)" -lt 2000 ] || fail "the window held a move for $(slowest) ms: $out"
for _ in $(seq 1 120); do [ "$(toplevels)" -gt "$before" ] && break; sleep 0.5; done
[ "$(toplevels)" -gt "$before" ] || fail "Ctrl+O typed during the drag was lost"
echo "drag sources: all checks passed"
