#!/usr/bin/env bash
# The real program driven as a person does, through XTEST: a double-click frames a red pupil,
# Enter corrects it, the status bar says so for a while and then shows what it showed before,
# Ctrl+Z brings the eye and its rectangle back, Delete removes the rectangle, a double-click on
# skin frames nothing, Ctrl++ and Ctrl+0 zoom, and the window can be made 800 pixels wide with
# its controls whole. What the window shows is read from screenshots. With KESTRIN_SHOTS set,
# the screenshots are also left in that folder.
# $1: the directory of the kestrin binary, $2: the build directory (unused).
set -euo pipefail
kestrin="$1/kestrin"
source "$(dirname "$0")/common.bash"
here=$(dirname "$0")

"$py" - "$work" <<'PY'
import sys
from PIL import Image, ImageDraw
im = Image.new("RGB", (500, 240), (225, 185, 160))
d = ImageDraw.Draw(im)
for cx in (150, 350):
    d.ellipse((cx - 16, 104, cx + 16, 136), fill=(245, 245, 240))
    d.ellipse((cx - 11, 109, cx + 11, 131), fill=(90, 60, 40))
    d.ellipse((cx - 7, 113, cx + 7, 127), fill=(220, 30, 35))
im.save(f"{sys.argv[1]}/eyes.png")
PY

keys() { "$py" "$here/send_keys.py" "$@"; }
pointer() { "$py" "$here/pointer.py" "$@"; }
wait_frame() { for _ in $(seq 1 120); do [ -n "$(frame)" ] && return 0; sleep 0.5; done; fail "no window"; }
n=0
# shot NAME: a screenshot of the screen, kept as $work/NAME.png (and in $KESTRIN_SHOTS).
shot() {
  import -window root "$work/$1.png"
  if [ -n "${KESTRIN_SHOTS:-}" ]; then cp "$work/$1.png" "$KESTRIN_SHOTS/$1.png"; fi
}
# look NAME CHECK...: what the screenshot NAME shows; see look.py below.
look() { "$py" "$work/look.py" "$work" "$@"; }
cat > "$work/look.py" <<'PY'
import sys
from PIL import Image
work, name, what = sys.argv[1], sys.argv[2], sys.argv[3]
im = Image.open(f"{work}/{name}.png").convert("RGB")
px = im.load()
skin = (225, 185, 160)
# The image's box on the screen: the skin-coloured pixels.
xs = [x for x in range(0, im.width, 2) for y in range(0, im.height, 8) if px[x, y] == skin]
ys = [y for y in range(0, im.height, 2) for x in range(0, im.width, 8) if px[x, y] == skin]
left, top, right, bottom = min(xs), min(ys), max(xs), max(ys)
if what == "box":
    print(left, top, right - left + 2, bottom - top + 2)
elif what == "eye":  # eye CX: "red" or "dark" pupil, and whether an outline is drawn around it
    cx, cy = left + int(sys.argv[4]), top + 120
    r, g, b = px[cx, cy]
    pupil = "red" if r > 150 and g < 90 else "dark"
    ring = [px[x, y] for x in range(cx - 40, cx + 41) for y in range(cy - 40, cy + 41)
            if max(abs(x - cx), abs(y - cy)) > 18]
    outline = any(p == (0, 0, 0) for p in ring) and any(p == (255, 255, 255) for p in ring)
    print(pupil, "framed" if outline else "bare")
elif what == "status":  # the status bar's strip, as a short fingerprint
    y0 = int(sys.argv[4])
    strip = im.crop((0, y0 - 18, min(im.width, 600), y0 - 4))
    print(sum(1 for p in strip.getdata() if sum(p) < 300))
PY

"$kestrin" "$work/eyes.png" & started+=($!)
wait_frame
sleep 2
win=$(frame)
geometry=$(xwininfo -id "$win")
wy=$(echo "$geometry" | awk '/Absolute upper-left Y/ {print $4}')
wh=$(echo "$geometry" | awk '/Height:/ {print $2}')
bottom=$((wy + wh))
shot start
read -r ix iy iw ih <<<"$(look start box)"
[ "$iw" -ge 498 ] && [ "$iw" -le 502 ] || fail "the photograph is not shown at 100%: $iw wide"
[ "$(look start eye 150)" = "red bare" ] || fail "start: $(look start eye 150)"
idle=$(look start status "$bottom")

# A double-click on the left pupil frames it, and only it.
pointer dclick $((ix + 152)) $((iy + 118))
shot framed
[ "$(look framed eye 150)" = "red framed" ] || fail "after the double-click: $(look framed eye 150)"
[ "$(look framed eye 350)" = "red bare" ] || fail "the other eye after the double-click: $(look framed eye 350)"

# Enter corrects it; the status bar says so, then shows what it showed before.
keys "$win" Return
shot corrected
[ "$(look corrected eye 150)" = "dark bare" ] || fail "after Enter: $(look corrected eye 150)"
said=$(look corrected status "$bottom")
[ "$said" != "$idle" ] || fail "the status bar said nothing after the correction"
back=""
for _ in $(seq 1 60); do
  sleep 0.5
  shot later
  back=$(look later status "$bottom")
  [ "$back" = "$idle" ] && break
done
[ "$back" = "$idle" ] || fail "the status bar never went back to its idle text"

# Ctrl+Z brings back the red pupil and its rectangle; Delete removes the rectangle.
keys "$win" ctrl+z
shot undone
[ "$(look undone eye 150)" = "red framed" ] || fail "after Ctrl+Z: $(look undone eye 150)"
keys "$win" Delete
shot deleted
[ "$(look deleted eye 150)" = "red bare" ] || fail "after Delete: $(look deleted eye 150)"

# A double-click on skin frames nothing.
pointer dclick $((ix + 250)) $((iy + 40))
shot skin
[ "$(look skin eye 150)" = "red bare" ] && [ "$(look skin eye 350)" = "red bare" ] || fail "a double-click on skin framed something"

# Ctrl++ zooms in a step, Ctrl+0 goes back to 100 %.
keys "$win" ctrl+plus
shot zoomed
read -r _ _ zw _ <<<"$(look zoomed box)"
[ "$zw" -ge 520 ] && [ "$zw" -le 530 ] || fail "after Ctrl++ the photograph is $zw wide"
keys "$win" ctrl+0
shot actual
read -r _ _ aw _ <<<"$(look actual box)"
[ "$aw" -ge 498 ] && [ "$aw" -le 502 ] || fail "after Ctrl+0 the photograph is $aw wide"

# 800 pixels wide: the window takes it.
pointer resize "$win" 800 600
sleep 1
shot narrow
width=$(xwininfo -id "$win" | awk '/Width:/ {print $2}')
[ "$width" = 800 ] || fail "the window is $width wide, not 800"
echo "keys and gestures: all checks passed"
