# Reads the window from a screenshot: which photograph the view shows, and what the status bar
# says, judged by how far its text reaches (the idle text is one short word, the busy text a
# short line with a progress bar at the far end, a message a long line).
#   look.py SHOT.png shows|status
import sys
from PIL import Image

im = Image.open(sys.argv[1]).convert("RGB")
px = im.load()
W, H = im.size
colours = {"red": (200, 40, 40), "blue": (40, 40, 200)}


def box(colour):
    pts = [(x, y) for y in range(0, H, 2) for x in range(0, W, 2) if px[x, y] == colour]
    if len(pts) < 100:
        return None
    return min(p[0] for p in pts), min(p[1] for p in pts), max(p[0] for p in pts), max(p[1] for p in pts)


found = {name: box(c) for name, c in colours.items()}
shown = [name for name, b in found.items() if b]
if sys.argv[2] == "shows":
    print(shown[0] if len(shown) == 1 else "none")
    sys.exit(0)

# The status bar's text starts a few pixels left of the photograph's left edge (both hug the
# window's left side) and is the lowest text of the window.
left, top = found[shown[0]][0], found[shown[0]][1]
dark = lambda p: max(p) < 90
x0, x1 = max(0, left - 14), min(W, left + 40)
# Rows inside the window (light at its left margin) that hold text.
rows = [y for y in range(top + 100, H)
        if min(px[max(0, left - 6), y]) > 200 and any(dark(px[x, y]) for x in range(x0, x1))]
if not rows:
    print("none")
    sys.exit(0)
bottom = rows[-1]
band = range(max(0, bottom - 16), bottom + 1)
# Within the window: every window here is wider than 700 pixels, a message is about 480 long.
reach = max((x for x in range(x0, min(W, left + 600)) for y in band if dark(px[x, y])), default=left) - left
# The progress bar's chunk: saturated blue at the bar's far end.
progress = any(p[2] > 150 and p[2] - p[0] > 60 and p != colours["blue"]
               for y in band for x in range(left + 600, W) for p in [px[x, y]])
if reach < 60:
    print("ready")
elif reach < 250 and progress:
    print("busy")
elif reach >= 350:
    print("message")
else:
    print("other", reach)
