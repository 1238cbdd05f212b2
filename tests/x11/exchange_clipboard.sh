#!/usr/bin/env bash
# Copy and Paste against a real X clipboard, with xclip as the other program.
# $1: the directory of the kestrin binary (unused), $2: the build directory.
set -euo pipefail
build=$2
probe="$build/tests/kestrin-exchange-probe"
source "$(dirname "$0")/common.bash"

# Fixtures: an image with transparent pixels, an opaque one, and a JPEG stored on its side with
# orientation 6 (turn 90 degrees clockwise to stand upright).
"$py" - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
im = Image.new("RGBA", (40, 30), (20, 120, 220, 255))
for x in range(10):
    im.putpixel((x, 5), (200, 100, 50, 0))     # fully transparent, stored colour kept
im.putpixel((30, 20), (5, 250, 5, 128))
im.save(f"{work}/alpha.png")
Image.new("RGB", (33, 17), (250, 200, 10)).save(f"{work}/opaque.png")
side = Image.new("RGB", (64, 32))
for y in range(32):
    for x in range(64):
        side.putpixel((x, y), (255, 0, 0) if x < 32 else (0, 0, 255))
exif = Image.Exif()
exif[274] = 6
side.save(f"{work}/side.jpg", quality=95, exif=exif.tobytes())
PY

# Waits until the file $1 exists (the probe has copied).
wait_for() { for _ in $(seq 1 200); do [ -e "$1" ] && return 0; sleep 0.05; done; fail "timed out waiting for $1"; }

# --- 1. Copy, then read with xclip ---------------------------------------------------------
"$probe" copy "$work/alpha.png" "$work/ready" & probe_pid=$!
started+=("$probe_pid")
wait_for "$work/ready"
targets=$(xclip -selection clipboard -t TARGETS -o)
echo "$targets" | grep -qx 'image/png' || fail "no image/png in TARGETS: $targets"
echo "$targets" | grep -qx 'text/uri-list' || fail "no text/uri-list in TARGETS: $targets"
echo "$targets" | grep -qx 'x-special/gnome-copied-files' || fail "no x-special/gnome-copied-files: $targets"
# Only the image and the file list: pasting into a text field gets no file:// address.
for t in UTF8_STRING text/plain STRING; do
  text=$(xclip -selection clipboard -t "$t" -o 2>/dev/null || true)
  case "$text" in *file:*) fail "Copy offers the file's address as $t: $text" ;; esac
done
xclip -selection clipboard -t image/png -o > "$work/bitmap.png"
uris=$(xclip -selection clipboard -t text/uri-list -o)
file=$("$py" -c 'import sys, urllib.parse; u = sys.argv[1].split()[0]; assert u.startswith("file://"); print(urllib.parse.unquote(u[7:]))' "$uris")
[ "$(basename "$file")" = '{5DE6EE95-B841-4C36-B9F3-13B78CE73A5E}.tmp.png' ] || fail "uri list names $file"
[ "$file" = "$("$probe" path)" ] || fail "uri list names $file, not the program's file"
[ ! -L "$file" ] && [ -f "$file" ] || fail "$file is not a regular file"
[ "$(stat -c %a "$(dirname "$file")")" = 700 ] || fail "the file's folder is not owner-only"
"$py" - "$work/alpha.png" "$work/bitmap.png" "$file" <<'PY' || fail "copied pixels differ"
import sys
from PIL import Image
src = Image.open(sys.argv[1]).convert("RGBA")
bitmap = Image.open(sys.argv[2])
png = Image.open(sys.argv[3])
assert bitmap.size == src.size, (bitmap.size, src.size)
assert png.size == src.size and png.mode == "RGBA", (png.size, png.mode)
b = bitmap.convert("RGBA"); p = png.convert("RGBA")
for y in range(src.height):
    for x in range(src.width):
        r, g, bl, a = src.getpixel((x, y))
        # The bitmap carries the stored colour of every pixel, opaque; the file keeps alpha.
        assert b.getpixel((x, y)) == (r, g, bl, 255), ((x, y), b.getpixel((x, y)))
        assert p.getpixel((x, y)) == (r, g, bl, a), ((x, y), p.getpixel((x, y)))
PY

# While the clipboard names the file, a clean-up (another window starting) keeps it.
"$probe" cleanup
[ -f "$file" ] || fail "clean-up deleted the file the clipboard still names"
# Paste right after Copy reads the file back: transparency survives.
"$probe" paste "$work/roundtrip.png" || fail "paste after copy failed"
"$py" -c '
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGBA")
assert im.getpixel((3, 5)) == (200, 100, 50, 0), im.getpixel((3, 5))
' "$work/roundtrip.png" || fail "round trip lost transparency"
kill "$probe_pid"; wait "$probe_pid" || true

# An opaque image: another program asking for image/png gets the very bytes of Copy's file,
# encoded once, not a fresh encoding of the bitmap.
"$probe" copy "$work/opaque.png" "$work/ready-opaque" & probe_pid=$!
started+=("$probe_pid")
wait_for "$work/ready-opaque"
xclip -selection clipboard -t image/png -o > "$work/opaque-bitmap.png"
cmp -s "$work/opaque-bitmap.png" "$("$probe" path)" || fail "image/png is not the bytes of Copy's file"
kill "$probe_pid"; wait "$probe_pid" || true

# --- 2. Another program's text: Paste disabled, and the clean-up deletes the file ----------
printf 'just text' | xclip -selection clipboard -i
[ "$("$probe" canpaste)" = 0 ] || fail "Paste enabled for text"
"$probe" cleanup
[ ! -e "$file" ] || fail "clean-up kept the file after the clipboard changed"

# --- 3. An image/png from xclip pastes -------------------------------------------------------
xclip -selection clipboard -t image/png -i "$work/opaque.png"
[ "$("$probe" canpaste)" = 1 ] || fail "Paste disabled for image/png"
"$probe" paste "$work/pasted.png" || fail "image/png did not paste"
"$py" -c '
import sys
from PIL import Image
a = Image.open(sys.argv[1]).convert("RGB"); b = Image.open(sys.argv[2]).convert("RGB")
assert a.size == b.size and a.tobytes() == b.tobytes(), (a.size, b.size)
' "$work/opaque.png" "$work/pasted.png" || fail "pasted image/png differs"

# --- 4. A uri list naming one JPEG stored on its side pastes upright ------------------------
printf 'file://%s\r\n' "$work/side.jpg" | xclip -selection clipboard -t text/uri-list -i
"$probe" paste "$work/upright.png" || fail "uri list did not paste"
"$py" -c '
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
assert im.size == (32, 64), im.size
top = im.getpixel((16, 8)); bottom = im.getpixel((16, 56))
assert top[0] > 200 and top[2] < 60, top          # red on top once turned
assert bottom[2] > 200 and bottom[0] < 60, bottom
' "$work/upright.png" || fail "JPEG did not arrive upright"

# --- 5. Two files: Paste enabled (format only) but pasting yields nothing -------------------
printf 'file://%s\r\nfile://%s\r\n' "$work/opaque.png" "$work/alpha.png" | xclip -selection clipboard -t text/uri-list -i
[ "$("$probe" canpaste)" = 1 ] || fail "Paste disabled for a file list"
if "$probe" paste "$work/none.png"; then fail "two files pasted"; fi
# --- 6. A browser's copied link (text/x-moz-url alone): Paste stays disabled --------------
printf 'https://example.com/\nExample' | iconv -f UTF-8 -t UTF-16LE | xclip -selection clipboard -t text/x-moz-url -i
[ "$("$probe" canpaste)" = 0 ] || fail "Paste enabled for a copied link"

# --- 7. A large photograph as image/png (above Qt's own 128 MB reading limit) pastes --------
"$py" -c '
import sys
from PIL import Image
im = Image.new("RGB", (7000, 5200), (20, 90, 160)); im.putpixel((6999, 5199), (250, 5, 5)); im.save(sys.argv[1])
' "$work/large.png"
xclip -selection clipboard -t image/png -i "$work/large.png"
"$probe" paste "$work/large-pasted.png" || fail "a 36-megapixel image/png did not paste"
"$py" -c '
import sys
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
im = Image.open(sys.argv[1]).convert("RGB")
assert im.size == (7000, 5200), im.size
assert im.getpixel((6999, 5199)) == (250, 5, 5), im.getpixel((6999, 5199))
' "$work/large-pasted.png" || fail "the large pasted image differs"
echo "exchange clipboard: all checks passed"
