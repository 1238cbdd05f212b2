#!/usr/bin/env bash
# The real program with a real clipboard: Ctrl+C in the window, read by xclip; an image put on
# the clipboard by xclip, pasted with Ctrl+V. Keys go in through the XTEST extension.
# $1: the directory of the kestrin binary, $2: the build directory (unused).
set -euo pipefail
kestrin="$1/kestrin"
source "$(dirname "$0")/common.bash"

"$py" - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
im = Image.new("RGBA", (60, 40), (30, 140, 60, 255))
for x in range(20):
    im.putpixel((x, 3), (250, 0, 0, 0))
im.save(f"{work}/photo.png")
Image.new("RGB", (24, 18), (250, 200, 10)).save(f"{work}/yellow.png")
PY

# keys WINDOW CHORD...: focuses the window and types each chord (e.g. ctrl+c).
keys() { "$py" "$(dirname "$0")/send_keys.py" "$@"; }
title() { xwininfo -root -tree 2>/dev/null | grep -o '"[^"]* - ケストリン"' | head -1 || true; }
# Start-up under the sanitizers on a busy machine can take a while.
wait_frame() { for _ in $(seq 1 120); do [ -n "$(frame)" ] && return 0; sleep 0.5; done; fail "no window"; }

# Polls until the clipboard offers $1 (a Copy has landed).
wait_target() {
  for _ in $(seq 1 60); do
    xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx "$1" && return 0
    sleep 0.25
  done
  fail "the clipboard never offered $1"
}

"$kestrin" "$work/photo.png" & started+=($!)
wait_frame
sleep 2

# Ctrl+C: other programs see image/png (stored colours) and a file list naming the PNG (alpha).
keys "$(frame)" ctrl+c
wait_target text/uri-list
targets=$(xclip -selection clipboard -t TARGETS -o)
for t in image/png text/uri-list x-special/gnome-copied-files; do
  echo "$targets" | grep -qx "$t" || fail "$t missing after Ctrl+C: $targets"
done
# No text: the file's address never pastes into a text field.
for t in text/plain text/x-moz-url UTF8_STRING STRING TEXT; do
  if echo "$targets" | grep -qx "$t"; then fail "$t offered after Ctrl+C: $targets"; fi
  text=$(timeout 5 xclip -selection clipboard -t "$t" -o 2>/dev/null | tr -d '\0' || true)
  [ -z "$text" ] || fail "Ctrl+C gave $t: $text"
done
xclip -selection clipboard -t image/png -o > "$work/bitmap.png"
uri=$(xclip -selection clipboard -t text/uri-list -o | head -1 | tr -d '\r')
"$py" - "$work/bitmap.png" "$uri" <<'PY' || fail "copied image differs"
import sys, urllib.parse
from PIL import Image
bitmap = Image.open(sys.argv[1]).convert("RGBA")
png = Image.open(urllib.parse.unquote(sys.argv[2][len("file://"):])).convert("RGBA")
assert bitmap.size == png.size == (60, 40), (bitmap.size, png.size)
assert bitmap.getpixel((5, 3)) == (250, 0, 0, 255), bitmap.getpixel((5, 3))
assert png.getpixel((5, 3)) == (250, 0, 0, 0), png.getpixel((5, 3))
assert png.getpixel((50, 30)) == (30, 140, 60, 255), png.getpixel((50, 30))
PY

# Another program's image, Ctrl+V: an untitled, modified document holding it.
xclip -selection clipboard -t image/png -i "$work/yellow.png"
sleep 0.5
keys "$(frame)" ctrl+v
for _ in $(seq 1 60); do [ "$(title)" = '"無題 * - ケストリン"' ] && break; sleep 0.25; done
case "$(title)" in
  '"無題 * - ケストリン"') ;;
  *) fail "title after paste: $(title)" ;;
esac
# Copy it back out and compare with what xclip offered.
keys "$(frame)" ctrl+Insert
wait_target text/uri-list
xclip -selection clipboard -t image/png -o > "$work/back.png"
"$py" -c '
import sys
from PIL import Image
a = Image.open(sys.argv[1]).convert("RGB"); b = Image.open(sys.argv[2]).convert("RGB")
assert a.size == b.size and a.tobytes() == b.tobytes(), (a.size, b.size)
' "$work/yellow.png" "$work/back.png" || fail "pasted image differs"
echo "exchange window keys: all checks passed"
