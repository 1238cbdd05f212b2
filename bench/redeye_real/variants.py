#!/usr/bin/python3
"""Derived copies of an annotated real red-eye set: turned, tilted and eye-shine versions.

usage: variants.py REAL_DIR [--out DIR] [--variants NAME,...] [--keep value|lstar] [--jobs N]

REAL_DIR holds the photographs, cases.json and masks/ (pupil and catch-light masks in stored
pixels; rectangles and pupil centres in stored pixels too, centres as pixel-index centroids).
Each variant becomes DIR/NAME/ with PNG photos, masks/ and a cases.json of the same form, so
the set's own scorers take it with --cases DIR/NAME/cases.json and DIR/NAME as the photo
folder. Every photo is first shown upright by its EXIF orientation tag (as the scorers and the
tool do); the written PNGs carry no tag, and every annotation is given in their pixels.

Variants (default: all):
  upright              the photo as shown, losslessly re-stored: the baseline for the others
  rot90 rot180 rot270  turned clockwise by that angle (exact pixel moves)
  tilt+20 tilt-20 tilt+45 tilt-45
                       turned about the centre by that many degrees (+ = clockwise) onto a
                       larger canvas (bicubic; masks bilinear then thresholded at half);
                       the corners outside the photo continue its edge pixels outwards
  shine-green shine-yellow shine-cyan shine-white
                       eye-shine: every red pupil's pixels (pupil mask less catch-light) get
                       the hue of that colour, their brightness kept (see --keep); white
                       removes the colour instead. The pupil keeps its own spread of hues
                       (all turned by one angle) and its soft rim (pixels just outside the
                       mask as red as the pupil above its surroundings are turned in
                       proportion). Catch-lights and everything else stay as they were.
--keep value (default): HSV value (the brightest channel) and saturation kept: the reflector
       returns the flash as strongly, in another colour; green, yellow and white come out
       brighter in L* than the red. --keep lstar: CIELAB L* and chroma kept (chroma reduced
       where the colour leaves sRGB), white = same L*, no chroma.
--glint-tint keep (default): catch-lights stay exactly as they were, a pink tint included.
       turn: their tint turns with the pupil (brightness kept), as the pupil's own light
       around a catch-light would tint it.
In eye-shine variants the turned eyes keep red: true (they are pupils to find and correct)
and get shine: COLOUR; the set's own non-red eyes are left as annotated.
"""
import argparse, json, math, os, sys
from concurrent.futures import ProcessPoolExecutor
import numpy as np
from PIL import Image
from scipy import ndimage as ndi

ROTATIONS = {'rot90': [Image.Transpose.ROTATE_270], 'rot180': [Image.Transpose.ROTATE_180],
             'rot270': [Image.Transpose.ROTATE_90]}
TILTS = {'tilt+20': 20.0, 'tilt-20': -20.0, 'tilt+45': 45.0, 'tilt-45': -45.0}
SHINE_HUE = {'shine-green': 120.0, 'shine-yellow': 55.0, 'shine-cyan': 195.0, 'shine-white': None}
ALL = ['upright'] + list(ROTATIONS) + list(TILTS) + list(SHINE_HUE)

# EXIF orientation -> the transpositions that show the photo upright (as PIL's exif_transpose)
ORIENT = {2: [Image.Transpose.FLIP_LEFT_RIGHT], 3: [Image.Transpose.ROTATE_180],
          4: [Image.Transpose.FLIP_TOP_BOTTOM], 5: [Image.Transpose.TRANSPOSE],
          6: [Image.Transpose.ROTATE_270], 7: [Image.Transpose.TRANSVERSE],
          8: [Image.Transpose.ROTATE_90]}


def transpose_point(x, y, W, H, t):
    """Where pixel-index point (x, y) of a W x H image lands under PIL transposition t."""
    T = Image.Transpose
    return {T.FLIP_LEFT_RIGHT: (W - 1 - x, y), T.FLIP_TOP_BOTTOM: (x, H - 1 - y),
            T.ROTATE_90: (y, W - 1 - x), T.ROTATE_180: (W - 1 - x, H - 1 - y),
            T.ROTATE_270: (H - 1 - y, x), T.TRANSPOSE: (y, x),
            T.TRANSVERSE: (H - 1 - y, W - 1 - x)}[t]


def swaps(t):
    T = Image.Transpose
    return t in (T.ROTATE_90, T.ROTATE_270, T.TRANSPOSE, T.TRANSVERSE)


def transpose_photo(img, masks, eyes, ops):
    """Image, masks and eye annotations through a list of transpositions."""
    for t in ops:
        W, H = img.size
        img = img.transpose(t)
        masks = [m.transpose(t) for m in masks]
        out = []
        for e in eyes:
            e = dict(e)
            x, y, w, h = e['rect']
            (ax, ay), (bx, by) = transpose_point(x, y, W, H, t), transpose_point(x + w - 1, y + h - 1, W, H, t)
            e['rect'] = [min(ax, bx), min(ay, by), abs(bx - ax) + 1, abs(by - ay) + 1]
            cx, cy = transpose_point(e['pupil_center'][0], e['pupil_center'][1], W, H, t)
            e['pupil_center'] = [round(cx, 2), round(cy, 2)]
            out.append(e)
        eyes = out
    return img, masks, eyes


def tilt_photo(img, masks, eyes, deg):
    """Turn by deg degrees clockwise about the centre onto the canvas that holds the whole photo."""
    a = np.asarray(img).astype(np.float64)
    H, W = a.shape[:2]
    th = math.radians(deg)
    c, s = math.cos(th), math.sin(th)
    W2 = int(math.ceil(abs(W * c) + abs(H * s)))
    H2 = int(math.ceil(abs(W * s) + abs(H * c)))
    cx, cy, cx2, cy2 = (W - 1) / 2, (H - 1) / 2, (W2 - 1) / 2, (H2 - 1) / 2

    def fwd(x, y):  # clockwise on screen (y down)
        dx, dy = x - cx, y - cy
        return cx2 + dx * c - dy * s, cy2 + dx * s + dy * c

    # output (row, col) -> input (row, col): the inverse turn
    inv = np.array([[c, -s], [s, c]])  # acts on (dy2, dx2) -> (dy, dx)
    off = np.array([cy, cx]) - inv @ np.array([cy2, cx2])

    def warp(ch, order, mode):
        return ndi.affine_transform(ch, inv, offset=off, output_shape=(H2, W2), order=order,
                                    mode=mode, cval=0.0, prefilter=order > 1)

    # The corners continue the photo's edge pixels outwards: whatever the photo's border cuts
    # still reaches the picture's border, as in the upright photo. A flat fill would close a
    # red area cut by the border into a blob that the photo itself does not have.
    out = np.empty((H2, W2, a.shape[2]))
    for k in range(a.shape[2]):
        out[..., k] = warp(a[..., k], 3, 'nearest')
    img2 = Image.fromarray(np.clip(np.rint(out), 0, 255).astype(np.uint8), img.mode)
    masks2 = [Image.fromarray(np.where(warp(np.asarray(m).astype(np.float64), 1, 'constant') > 127, 255, 0).astype(np.uint8))
              for m in masks]
    out_eyes = []
    for e in eyes:
        e = dict(e)
        x, y, w, h = e['rect']
        rx, ry = fwd(x + (w - 1) / 2, y + (h - 1) / 2)
        # the rectangle a user drags around the turned eye: the box of the turned ellipse the
        # rectangle inscribes (a square keeps its size)
        w2 = math.hypot(w * c, h * s)
        h2 = math.hypot(w * s, h * c)
        e['rect'] = [int(round(rx - (w2 - 1) / 2)), int(round(ry - (h2 - 1) / 2)), int(round(w2)), int(round(h2))]
        px, py = fwd(*e['pupil_center'])
        e['pupil_center'] = [round(px, 2), round(py, 2)]
        out_eyes.append(e)
    return img2, masks2, out_eyes


def rgb_to_hsv(rgb):
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    v = rgb.max(-1)
    mn = rgb.min(-1)
    d = v - mn
    s = np.where(v > 0, d / np.maximum(v, 1e-9), 0.0)
    dd = np.maximum(d, 1e-9)
    h = np.where(v == r, ((g - b) / dd) % 6, np.where(v == g, (b - r) / dd + 2, (r - g) / dd + 4)) * 60.0
    return np.where(d > 0, h, 0.0), s, v


def hsv_to_rgb(h, s, v):
    h = (h % 360.0) / 60.0
    i = np.floor(h).astype(int) % 6
    f = h - np.floor(h)
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    choices = [np.stack(x, -1) for x in ((v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q))]
    out = np.zeros(h.shape + (3,))
    for k in range(6):
        out = np.where((i == k)[..., None], choices[k], out)
    return out


M = np.array([[0.4124564, 0.3575761, 0.1804375], [0.2126729, 0.7151522, 0.0721750],
              [0.0193339, 0.1191920, 0.9503041]])
WHITE = np.array([0.95047, 1.0, 1.08883])


def srgb_to_lab(rgb):
    c = rgb / 255.0
    lin = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    xyz = lin @ M.T / WHITE
    f = np.where(xyz > 216 / 24389, np.cbrt(xyz), (24389 / 27 * xyz + 16) / 116)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], -1)


def lab_to_srgb(lab):
    fy = (lab[..., 0] + 16) / 116
    f = np.stack([fy + lab[..., 1] / 500, fy, fy - lab[..., 2] / 200], -1)
    xyz = np.where(f ** 3 > 216 / 24389, f ** 3, (116 * f - 16) / (24389 / 27)) * WHITE
    lin = xyz @ np.linalg.inv(M).T
    c = np.where(lin <= 0.0031308, 12.92 * lin, 1.055 * np.abs(lin) ** (1 / 2.4) * np.sign(lin) - 0.055)
    return c * 255.0


def circ_mean_deg(h, w):
    z = (w * np.exp(1j * np.radians(h))).sum()
    return math.degrees(np.angle(z)) if abs(z) > 0 else 0.0


def turn_colour(rgb, target, keep):
    """rgb: (N, 3) float pupil pixels -> the same pupil in the target hue (None = white)."""
    if keep == 'value':
        h, s, v = rgb_to_hsv(rgb)
        if target is None:
            return np.repeat(v[:, None], 3, 1)
        turn = target - circ_mean_deg(h, s * v)
        return hsv_to_rgb(h + turn, s, v)
    lab = srgb_to_lab(rgb)
    L, C = lab[:, 0], np.hypot(lab[:, 1], lab[:, 2])
    if target is None:
        return lab_to_srgb(np.stack([L, 0 * L, 0 * L], -1))
    hue = np.degrees(np.arctan2(lab[:, 2], lab[:, 1]))
    # the target named as an sRGB hue: take the CIELAB hue of that fully saturated colour
    t = srgb_to_lab(hsv_to_rgb(np.array([target]), np.array([1.0]), np.array([255.0])))[0]
    turn = math.degrees(math.atan2(t[2], t[1])) - circ_mean_deg(hue, C)
    hr = np.radians(hue + turn)
    lo, hi = np.zeros_like(C), C.copy()  # the largest chroma up to C that stays inside sRGB
    for _ in range(14):
        mid = (lo + hi) / 2
        rgb2 = lab_to_srgb(np.stack([L, mid * np.cos(hr), mid * np.sin(hr)], -1))
        ok = np.all((rgb2 >= -0.5) & (rgb2 <= 255.5), -1)
        lo, hi = np.where(ok, mid, lo), np.where(ok, hi, mid)
    return lab_to_srgb(np.stack([L, lo * np.cos(hr), lo * np.sin(hr)], -1))


def shine_photo(img, pupil, glint, target, keep, glint_tint='keep'):
    a = np.asarray(img).astype(np.float64)
    rgb = a[..., :3]
    P, G = np.asarray(pupil) > 127, np.asarray(glint) > 127
    lab, n = ndi.label(P)
    weight = np.zeros(P.shape)
    red = np.maximum(0, rgb[..., 0] - np.maximum(rgb[..., 1], rgb[..., 2]))
    for k in range(1, n + 1):
        comp = lab == k
        core = comp & ~G
        if not core.any():
            continue
        weight[core] = 1.0
        # the soft rim: pixels just outside the mask that are red above the surroundings
        ring = ndi.binary_dilation(comp, iterations=2) & ~comp & ~G
        far = ndi.binary_dilation(comp, iterations=6) & ~ndi.binary_dilation(comp, iterations=4)
        r_in, r_out = np.median(red[core]), (np.median(red[far]) if far.any() else 0.0)
        if r_in > r_out + 1:
            weight[ring] = np.maximum(weight[ring], np.clip((red[ring] - r_out) / (r_in - r_out), 0, 1))
    if glint_tint == 'turn':
        # the catch-light's tint comes from the pupil's light around it: it changes colour with
        # the pupil, its brightness stays
        weight[P & G] = 1.0
    sel = weight > 0
    if not sel.any():
        return img
    turned = turn_colour(rgb[sel], target, keep)
    w = weight[sel][:, None]
    rgb[sel] = (1 - w) * rgb[sel] + w * turned
    a[..., :3] = rgb
    return Image.fromarray(np.clip(np.rint(a), 0, 255).astype(np.uint8), img.mode)


def make_one(job):
    real_dir, out_dir, variant, photo, keep, glint_tint = job
    name = photo['file']
    stem = name.rsplit('.', 1)[0]
    im = Image.open(os.path.join(real_dir, name))
    try:
        o = int(im.getexif().get(0x0112) or 1)
    except Exception:
        o = 1
    im.load()
    img = im.convert('RGBA') if ('A' in im.mode or 'transparency' in im.info) else im.convert('RGB')
    masks = [Image.open(os.path.join(real_dir, photo[k])).convert('L') for k in ('pupil_mask', 'glint_mask')]
    eyes = [dict(e) for e in photo['eyes']]
    img, masks, eyes = transpose_photo(img, masks, eyes, ORIENT.get(o, []))
    if variant in ROTATIONS:
        img, masks, eyes = transpose_photo(img, masks, eyes, ROTATIONS[variant])
    elif variant in TILTS:
        img, masks, eyes = tilt_photo(img, masks, eyes, TILTS[variant])
    elif variant in SHINE_HUE:
        img = shine_photo(img, masks[0], masks[1], SHINE_HUE[variant], keep, glint_tint)
        colour = variant.split('-', 1)[1]
        eyes = [dict(e, shine=colour) if e['red'] else e for e in eyes]
    img.save(os.path.join(out_dir, stem + '.png'))
    rec = dict(photo, file=stem + '.png', size=list(img.size),
               pupil_mask='masks/%s_pupil.png' % stem, glint_mask='masks/%s_glint.png' % stem, eyes=eyes)
    rec.pop('source', None)
    masks[0].save(os.path.join(out_dir, rec['pupil_mask']))
    masks[1].save(os.path.join(out_dir, rec['glint_mask']))
    return rec


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('real_dir')
    ap.add_argument('--out', default=os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                                  'build', 'redeye_real'))
    ap.add_argument('--variants', default=','.join(ALL))
    ap.add_argument('--keep', choices=['value', 'lstar'], default='value')
    ap.add_argument('--glint-tint', choices=['keep', 'turn'], default='keep')
    ap.add_argument('--jobs', type=int, default=min(4, os.cpu_count() or 1))
    args = ap.parse_args()
    variants = [v for v in args.variants.split(',') if v]
    for v in variants:
        if v not in ALL:
            sys.exit('variants.py: unknown variant %s (known: %s)' % (v, ', '.join(ALL)))
    cases = json.load(open(os.path.join(args.real_dir, 'cases.json')))
    jobs = []
    for v in variants:
        d = os.path.join(args.out, v)
        os.makedirs(os.path.join(d, 'masks'), exist_ok=True)
        jobs += [(args.real_dir, d, v, p, args.keep, args.glint_tint) for p in cases['photos']]
    with ProcessPoolExecutor(args.jobs) as pool:
        recs = list(pool.map(make_one, jobs))
    k = 0
    for v in variants:
        n = len(cases['photos'])
        desc = ('Derived copy (%s) of a real red-eye set, made by variants.py; annotations in these PNGs\' '
                'pixels, no orientation tag. ' % v) + cases.get('description', '')
        json.dump({'description': desc, 'variant': v, 'keep': args.keep, 'glint_tint': args.glint_tint,
                   'photos': recs[k:k + n]},
                  open(os.path.join(args.out, v, 'cases.json'), 'w'), indent=1)
        k += n
        print('%s: %d photos in %s' % (v, n, os.path.join(args.out, v)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
