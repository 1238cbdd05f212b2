#!/usr/bin/env bash
# Starts the real program with a photograph on the command line under the X server this test
# runs in, takes a screenshot and checks what the view shows: the image's top-left pixel 8
# pixels in from the view's corner, the rest of the view in the background colour.
# $1: directory of the kestrin binary, $2: build directory.
set -euo pipefail
bin="$1/kestrin"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A 300 x 200 picture with a marker pixel at its top-left corner and a second at (299, 199).
photo="$work/photo.png"
convert -size 300x200 xc:'rgb(40,120,200)' -fill 'rgb(255,0,0)' -draw 'point 0,0' \
        -fill 'rgb(0,255,0)' -draw 'point 299,199' "$photo"

export HOME="$work"  # settings and temporary files stay in the test's own folder
export XDG_CONFIG_HOME="$work/config"
"$bin" "$photo" &
pid=$!

window=""
for _ in $(seq 1 120); do
  window=$(xwininfo -root -tree 2>/dev/null | grep -F '"photo.png - ケストリン"' | awk '{print $1}' | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.5
done
if [ -z "$window" ]; then
  echo "the main window did not appear" >&2
  exit 1
fi
sleep 2  # let the first paint reach the screen
geometry=$(xwininfo -id "$window")
wx=$(echo "$geometry" | awk '/Absolute upper-left X/ {print $4}')
wy=$(echo "$geometry" | awk '/Absolute upper-left Y/ {print $4}')
ww=$(echo "$geometry" | awk '/Width:/ {print $2}')
wh=$(echo "$geometry" | awk '/Height:/ {print $2}')
shot="$work/shot.png"
import -window root "$shot"
size=$(identify -format '%w %h' "$shot")
convert "$shot" -depth 8 "rgb:$work/shot.rgb"

python3 - "$work/shot.rgb" $size "$wx" "$wy" "$ww" "$wh" <<'PY'
import sys

path, width, height, wx, wy, ww, wh = sys.argv[1], *map(int, sys.argv[2:])
data = open(path, "rb").read()
assert len(data) == width * height * 3


class Pixels:
    def __getitem__(self, xy):
        i = (xy[1] * width + xy[0]) * 3
        return tuple(data[i:i + 3])


px = Pixels()
BG = (219, 215, 213)
reds = [(x, y) for y in range(wy, wy + wh) for x in range(wx, wx + ww) if px[x, y] == (255, 0, 0)]
assert len(reds) == 1, f"expected one top-left marker, found {len(reds)}"
x0, y0 = reds[0]
# The view spans the window's width: its left edge is the window's, so the image starts 8 in.
assert x0 == wx + 8, f"image left edge at {x0 - wx}, expected 8"
# The margin above and to the left is background, and just past it is not the view any more.
for d in range(1, 9):
    assert px[x0 - d, y0] == BG, f"left margin at -{d}: {px[x0 - d, y0]}"
    assert px[x0, y0 - d] == BG, f"top margin at -{d}: {px[x0, y0 - d]}"
    assert px[x0 - d, y0 - d] == BG
assert px[x0, y0 - 9] != BG, "the view reaches further up than 8 pixels above the image"
# One image pixel per screen pixel: the far marker sits 299, 199 away.
assert px[x0 + 299, y0 + 199] == (0, 255, 0), f"far corner {px[x0 + 299, y0 + 199]}"
assert px[x0 + 1, y0 + 1] == (40, 120, 200)
# The rest of the view is background: right of the image and below it, up to the scroll bars.
for y in range(y0 - 8, y0 + 200):
    for x in range(x0 + 300, wx + ww - 40):
        assert px[x, y] == BG, f"right of the image at {x - wx},{y - wy}: {px[x, y]}"
for y in range(y0 + 200, y0 + 260):
    for x in range(x0 - 8, wx + ww - 40):
        assert px[x, y] == BG, f"below the image at {x - wx},{y - wy}: {px[x, y]}"
print("view ok: image at", x0 - wx, y0 - wy, "in the window")
PY
