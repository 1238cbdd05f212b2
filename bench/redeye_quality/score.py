#!/usr/bin/python3
"""Score kestrin-cli's red-eye correction and search on the cases gen.py wrote.

  score.py CASES_DIR --cli PATH [--json FILE] [--jobs N]
  score.py --compare A.json B.json

Per case it runs `kestrin-cli correct input.png -o OUT --eye X,Y,W,H ...` with the careful
user's rectangles (and one on each normal eye), `kestrin-cli detect input.png` and
`kestrin-cli correct --auto input.png -o OUT`. It prints one row per case kind and an overall
line for the correction and the search, the same for --auto, then the false rectangles of the
search by what they lie on. README.md beside this script defines every figure.

The exit status is 1 when a case could not be run or a pixel outside the rectangles changed.
"""

import argparse
import json
import math
import os
import signal
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import numpy as np
from PIL import Image
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen import KINDS, PARTY_SHINE_KINDS, SHINE_KINDS  # noqa: E402  (the generator beside this script)

KEEP_DE = 2.0         # input and natural photograph agree: the pixel needs no correction
AWAY_PX = 2.0         # collateral counts from this far outside the pupil's soft edge
HALO_LOW = 60         # glint.png from here to 200: a catch-light's soft edge (its halo)
HALO_MIN_PX = 3       # fewer halo pixels than this inside the rectangle say nothing
FALSE_KINDS = ["mouth", "nostril", "clothing", "shading", "normal_eye", "red_eye", "other",
               "earring", "scarf", "shadow", "hair", "object"]
LABEL_NAMES = {0: "other", 1: "mouth", 2: "nostril", 3: "clothing", 4: "shading",
               5: "normal_eye", 6: "red_eye", 7: "earring", 8: "scarf", 9: "shadow", 10: "hair",
               11: "object"}
# labels of things that are not eyes, whose change inside a rectangle is charged to `distr`
# (shading is left out: it lies over the eyes too)
DISTRACTOR_LABELS = [1, 2, 3, 7, 8, 9, 10, 11]

# (key, column title, width, decimals); the order of the kind table
COLUMNS = [("resid", "resid", 6, 3), ("rect_dE", "rect_dE", 7, 2), ("base_dE", "base", 6, 1),
           ("collat_dE", "collat", 6, 2), ("iris_dE", "iris", 6, 2), ("glint_dL", "glintdL", 7, 2),
           ("glint_worst", "gl_wst", 7, 1), ("halo_dL", "halodL", 6, 2), ("halo_worst", "ha_wst", 6, 1),
           ("normal_dE", "normal", 6, 2), ("recall", "recall", 6, 2), ("false", "false/c", 7, 2),
           ("outside", "outside", 7, 0), ("chroma", "chroma", 6, 1), ("chroma_max", "chr_max", 7, 1),
           ("distr_dE", "distr", 6, 2)]
CASE_MEANS = ["resid", "rect_dE", "base_dE", "collat_dE", "iris_dE", "glint_dL", "halo_dL", "normal_dE",
              "chroma", "distr_dE"]
# correct --auto: (key, title, width, decimals)
AUTO_COLUMNS = [("a_resid", "resid", 6, 3), ("a_chroma", "chroma", 6, 1), ("a_away", "away/c", 7, 1),
                ("a_away_max", "away_max", 8, 0), ("a_blob", "blob_max", 8, 2), ("a_blob_eye", "blob_eye", 8, 2),
                ("a_neg_changed", "neg_chg", 7, 0), ("a_neg", "neg_n", 5, 0)]
AUTO_MEANS = ["a_resid", "a_chroma", "a_away"]

_LIN = np.array([c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
                 for c in np.arange(256) / 255.0])
_M = np.array([[0.4124564, 0.3575761, 0.1804375],
               [0.2126729, 0.7151522, 0.0721750],
               [0.0193339, 0.1191920, 0.9503041]])
_WHITE = np.array([0.95047, 1.0, 1.08883])


def worst(vals):
    """The value farthest from 0 (its sign kept), or None."""
    vals = [v for v in vals if v is not None]
    return max(vals, key=abs) if vals else None


def srgb_to_lab(rgb):
    """uint8 sRGB (..., 3) to CIELAB (..., 3), D65."""
    xyz = _LIN[rgb] @ _M.T / _WHITE
    d = 6.0 / 29.0
    f = np.where(xyz > d ** 3, np.cbrt(xyz), xyz / (3 * d * d) + 4.0 / 29.0)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]),
                     200 * (f[..., 1] - f[..., 2])], axis=-1)


def delta_e(a, b):
    """CIE76 colour difference of two Lab arrays."""
    return np.sqrt(((a - b) ** 2).sum(axis=-1))


def redness(rgb):
    c = rgb.astype(np.int32)
    return np.maximum(0, c[..., 0] - np.maximum(c[..., 1], c[..., 2]))


def glow_excess(lab, lab_nat):
    """The eye's own light beyond the natural pupil's: chroma and lightness above it (CIELAB)."""
    dc = np.hypot(lab[..., 1], lab[..., 2]) - np.hypot(lab_nat[..., 1], lab_nat[..., 2])
    dl = lab[..., 0] - lab_nat[..., 0]
    return np.hypot(np.maximum(0, dc), np.maximum(0, dl))


def residual(colour, out, inp, lab_out, lab_in, lab_nat, px):
    """Colour left in one glowing pupil's pixels, as a fraction of the input's (None when the
    input shows too little of it to measure). Red: redness; eye-shine: glow_excess."""
    if colour == "red":
        red_in = redness(inp)[px].sum()
        return float(redness(out)[px].sum() / red_in) if red_in >= 0.5 * px.sum() else None
    g_in = glow_excess(lab_in[px], lab_nat[px]).sum()
    return float(glow_excess(lab_out[px], lab_nat[px]).sum() / g_in) if g_in >= 0.5 * px.sum() else None


def chroma_of(lab, px):
    return float(np.hypot(lab[..., 1], lab[..., 2])[px].mean())


def read_rgb(path):
    with Image.open(path) as im:
        return np.asarray(im.convert("RGB"))


def read_grey(path):
    with Image.open(path) as im:
        return np.asarray(im.convert("L"))


def load_case(case):
    case = Path(case)
    t = json.loads((case / "truth.json").read_text())
    arrays = {n: read_rgb(case / f"{n}.png") for n in ("input", "natural")}
    for n in ("pupil", "iris", "glint", "redeye", "skin", "labels"):
        arrays[n] = read_grey(case / f"{n}.png")
    return t, arrays


def clip_rect(r, h, w):
    x, y, rw, rh = r
    return max(0, y), max(0, min(h, y + rh)), max(0, x), max(0, min(w, x + rw))


def mean_or_none(values, mask):
    return float(values[mask].mean()) if mask.any() else None


def holds(rect, pupil, size=None):
    """A rectangle finds a pupil when it holds its whole disc (1 px slack) and is not huge.
    With the image size, only the part of the disc inside the image needs holding (a pupil cut
    by the border)."""
    x, y, w, h = rect
    cx, cy, r = pupil
    left, right, top, bottom = cx - r, cx + r, cy - r, cy + r
    if size is not None:
        left, top = max(left, 0.0), max(top, 0.0)
        right, bottom = min(right, float(size[0])), min(bottom, float(size[1]))
    return (x - 1 <= left and right <= x + w + 1 and y - 1 <= top and bottom <= y + h + 1
            and max(w, h) <= 8 * 2 * r + 8)


def match(rects, pupils, size=None):
    """Greedy one-to-one matching, smallest rectangles first; returns the unmatched rectangles."""
    used, unmatched = set(), []
    for i in sorted(range(len(rects)), key=lambda k: rects[k][2] * rects[k][3]):
        j = next((j for j, p in enumerate(pupils) if j not in used and holds(rects[i], p, size)), None)
        if j is None:
            unmatched.append(rects[i])
        else:
            used.add(j)
    return len(used), unmatched


def false_kind(rect, labels):
    """What a false rectangle lies on: the commonest label in its middle half."""
    h, w = labels.shape
    x, y, rw, rh = rect
    y0, y1, x0, x1 = clip_rect((x + rw // 4, y + rh // 4, max(1, rw // 2), max(1, rh // 2)), h, w)
    n = len(LABEL_NAMES)
    counts = np.bincount(labels[y0:y1, x0:x1].ravel(), minlength=n) if y1 > y0 and x1 > x0 else np.zeros(n)
    counts[0] = 0
    return LABEL_NAMES[int(counts.argmax())] if counts.any() else "other"


def measure(truth, a, out, detected, auto=None):
    """Every figure of one case. out: the corrected image (or None if correction did not run);
    detected: the search's rectangles (or None); auto: what correct --auto wrote (or None)."""
    inp, nat = a["input"], a["natural"]
    h, w = inp.shape[:2]
    res = {"kind": truth["kind"]}
    all_rects = truth["rects"] + truth["normal_rects"]
    colours = truth.get("pupil_colours") or ["red"] * len(truth["red_pupils"])
    lab_in = lab_nat = None
    if (out is not None and all_rects) or auto is not None:
        lab_in, lab_nat = srgb_to_lab(inp), srgb_to_lab(nat)
    if out is not None and all_rects:
        union = np.zeros((h, w), bool)
        for r in all_rects:
            y0, y1, x0, x1 = clip_rect(r, h, w)
            union[y0:y1, x0:x1] = True
        res["outside"] = int(((out != inp).any(axis=-1) & ~union).sum())
        lab_out = srgb_to_lab(out)
        de_nat, de_in, de_base = delta_e(lab_out, lab_nat), delta_e(lab_out, lab_in), delta_e(lab_in, lab_nat)
        keep = de_base < KEEP_DE
        away = ndimage.distance_transform_edt(a["pupil"] < 13) > AWAY_PX
        yy, xx = np.mgrid[0:h, 0:w]
        per = {k: [] for k in ("resid", "rect_dE", "base_dE", "collat_dE", "iris_dE", "glint_dL",
                               "halo_dL", "chroma", "distr_dE")}
        distr = np.isin(a["labels"], DISTRACTOR_LABELS) & away
        for rect, (cx, cy, r), colour in zip(truth["rects"], truth["red_pupils"], colours):
            y0, y1, x0, x1 = clip_rect(rect, h, w)
            inr = np.zeros((h, w), bool)
            inr[y0:y1, x0:x1] = True
            own = inr & ((xx + 0.5 - cx) ** 2 + (yy + 0.5 - cy) ** 2 <= (1.5 * r + 4) ** 2)
            red_px = own & (a["redeye"] > 127)
            if red_px.any():
                per["resid"].append(residual(colour, out, inp, lab_out, lab_in, lab_nat, red_px))
                per["chroma"].append(chroma_of(lab_out, red_px))
            per["distr_dE"].append(mean_or_none(de_in, inr & distr))
            per["rect_dE"].append(float(de_nat[inr].mean()))
            per["base_dE"].append(float(de_base[inr].mean()))
            per["collat_dE"].append(mean_or_none(de_in, inr & away & keep))
            per["iris_dE"].append(mean_or_none(de_in, inr & away & keep & (a["iris"] > 127)))
            # the catch-light's own pixels: its blurred rim carries the pupil's colour
            gl = inr & (a["glint"] > 200)
            if gl.any():
                per["glint_dL"].append(float((lab_out[..., 0] - lab_in[..., 0])[gl].mean()))
            # its soft edge, part catch-light, part pupil: against the natural photograph, whose
            # halo is as dark as a natural pupil makes it (the input's is lit by the red)
            halo = inr & (a["glint"] >= HALO_LOW) & (a["glint"] <= 200)
            if halo.sum() >= HALO_MIN_PX:
                per["halo_dL"].append(float((lab_out[..., 0] - lab_nat[..., 0])[halo].mean()))
        res["chroma_max"] = max(per["chroma"]) if per["chroma"] else None
        res["glint_worst"] = worst(per["glint_dL"])
        res["halo_worst"] = worst(per["halo_dL"])
        for k, vals in per.items():
            vals = [v for v in vals if v is not None]
            res[k] = float(np.mean(vals)) if vals else None
        normal = []
        for rect in truth["normal_rects"]:
            y0, y1, x0, x1 = clip_rect(rect, h, w)
            eye = np.zeros((h, w), bool)
            eye[y0:y1, x0:x1] = True
            eye &= (a["iris"] > 127) | (a["pupil"] > 127)
            if eye.any():
                normal.append(float(de_in[eye].mean()))
        res["normal_dE"] = float(np.mean(normal)) if normal else None
    if auto is not None:
        measure_auto(truth, a, auto, lab_in, lab_nat, colours, res)
    if detected is not None:
        found, unmatched = match(detected, truth["red_pupils"], (w, h))
        res["red_pupils"] = len(truth["red_pupils"])
        res["found"] = found
        res["false_on"] = {k: 0 for k in FALSE_KINDS}
        for r in unmatched:
            res["false_on"][false_kind(r, a["labels"])] += 1
        res["false"] = len(unmatched)
    return res


def measure_auto(truth, a, auto, lab_in, lab_nat, colours, res):
    """correct --auto: the red left, and what changed away from every red pupil.
    a_away: changed pixels farther than the pupil's radius + 2 + 2 blur + r/5 from every red
    pupil's centre; a_blob: the largest 8-connected area of changed pixels anywhere, in units of
    the picture's pupil area (pi r^2, r the largest red pupil's, else the drawn pupil size), and
    a_blob_eye the same in units of an eye (pi ri^2, ri the largest iris radius drawn);
    a_changed on a picture with no red pupil: every changed pixel (must be 0)."""
    inp = a["input"]
    h, w = inp.shape[:2]
    changed = (auto != inp).any(axis=-1)
    yy, xx = np.mgrid[0:h, 0:w]
    near = np.zeros((h, w), bool)
    blur = truth.get("blur", 0.7)
    lab_auto = srgb_to_lab(auto)
    resid, chroma = [], []
    for (cx, cy, r), colour in zip(truth["red_pupils"], colours):
        near |= (xx + 0.5 - cx) ** 2 + (yy + 0.5 - cy) ** 2 <= (r + 2 + 2 * blur + 0.2 * r) ** 2
        own = ((xx + 0.5 - cx) ** 2 + (yy + 0.5 - cy) ** 2 <= (1.5 * r + 4) ** 2) & (a["redeye"] > 127)
        if own.any():
            resid.append(residual(colour, auto, inp, lab_auto, lab_in, lab_nat, own))
            chroma.append(chroma_of(lab_auto, own))
    resid = [v for v in resid if v is not None]
    res["a_resid"] = float(np.mean(resid)) if resid else None
    res["a_chroma"] = float(np.mean(chroma)) if chroma else None
    res["a_away"] = int((changed & ~near).sum())
    radii = [p[2] for p in truth["red_pupils"]]
    ref = max(radii) if radii else truth.get("rp", 6.0)
    blob = 0
    if changed.any():
        lab, n = ndimage.label(changed, structure=np.ones((3, 3)))
        blob = int(np.bincount(lab.ravel())[1:].max()) if n else 0
    res["a_blob"] = blob / (math.pi * ref * ref)
    ri = truth.get("iris_radius", 2 * truth.get("rp", 6.0))
    res["a_blob_eye"] = blob / (math.pi * ri * ri)
    res["a_changed"] = int(changed.sum())
    res["a_negative"] = not truth["red_pupils"]


def parse_rects(text):
    rects = []
    for line in text.splitlines():
        parts = line.replace(",", " ").split()
        if len(parts) == 4:
            try:
                rects.append([int(round(float(v))) for v in parts])
            except ValueError:
                pass
    return rects


def run_case(job):
    case, cli, timeout = job
    case = Path(case)
    truth, a = load_case(case)
    name = case.name
    eyes = []
    for x, y, w, h in truth["rects"] + truth["normal_rects"]:
        eyes += ["--eye", f"{x},{y},{w},{h}"]
    out = None
    try:
        if eyes:
            with tempfile.TemporaryDirectory(prefix="kestrin-rq-") as tmp:
                out_path = Path(tmp) / "out.png"
                p = subprocess.run([cli, "correct", str(case / "input.png"), "-o", str(out_path)] + eyes,
                                   capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL)
                if p.returncode != 0 or not out_path.exists():
                    return name, {"kind": truth["kind"], "error": f"correct exit {p.returncode}: {p.stderr.strip()[-200:]}"}
                out = read_rgb(out_path)
                if out.shape != a["input"].shape:
                    return name, {"kind": truth["kind"], "error": "output size differs"}
        with tempfile.TemporaryDirectory(prefix="kestrin-rq-") as tmp:
            out_path = Path(tmp) / "auto.png"
            q = subprocess.run([cli, "correct", "--auto", str(case / "input.png"), "-o", str(out_path)],
                               capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL)
            if q.returncode != 0 or not out_path.exists():
                return name, {"kind": truth["kind"], "error": f"correct --auto exit {q.returncode}: {q.stderr.strip()[-200:]}"}
            auto = read_rgb(out_path)
            if auto.shape != a["input"].shape:
                return name, {"kind": truth["kind"], "error": "--auto output size differs"}
        p = subprocess.run([cli, "detect", str(case / "input.png")], capture_output=True, text=True,
                           timeout=timeout, stdin=subprocess.DEVNULL)
        if p.returncode != 0:
            return name, {"kind": truth["kind"], "error": f"detect exit {p.returncode}: {p.stderr.strip()[-200:]}"}
    except (subprocess.TimeoutExpired, OSError) as exc:
        return name, {"kind": truth["kind"], "error": str(exc)}
    res = measure(truth, a, out, parse_rects(p.stdout), auto)
    res["detected"] = parse_rects(p.stdout)
    return name, res


def summarise(cases):
    """Per kind (in the order cases first appear) and overall: means over cases, recall over pupils."""
    def fold(rows):
        s = {"cases": len(rows), "failed": sum(1 for r in rows if "error" in r)}
        ok = [r for r in rows if "error" not in r]
        for k in CASE_MEANS:
            vals = [r[k] for r in ok if r.get(k) is not None]
            s[k] = float(np.mean(vals)) if vals else None
        reds = sum(r.get("red_pupils", 0) for r in ok)
        s["recall"] = sum(r.get("found", 0) for r in ok) / reds if reds else None
        det = [r for r in ok if "false" in r]
        s["false"] = sum(r["false"] for r in det) / len(det) if det else None
        s["false_on"] = {k: sum(r["false_on"][k] for r in det) for k in FALSE_KINDS}
        s["outside"] = sum(r.get("outside", 0) for r in ok)
        cm = [r["chroma_max"] for r in ok if r.get("chroma_max") is not None]
        s["chroma_max"] = max(cm) if cm else None
        for k in ("glint_worst", "halo_worst"):
            s[k] = worst([r[k] for r in ok if r.get(k) is not None])
        for k in AUTO_MEANS:
            vals = [r[k] for r in ok if r.get(k) is not None]
            s[k] = float(np.mean(vals)) if vals else None
        au = [r for r in ok if "a_away" in r]
        s["a_away_max"] = max(r["a_away"] for r in au) if au else None
        s["a_blob"] = max(r["a_blob"] for r in au) if au else None
        s["a_blob_eye"] = max(r.get("a_blob_eye", 0.0) for r in au) if au else None
        # the search's false rectangles on pictures without a red pupil
        s["false_neg"] = sum(r["false"] for r in det if not r.get("red_pupils")) if det else None
        s["false_neg_cases"] = sum(1 for r in det if not r.get("red_pupils"))
        neg = [r for r in au if r["a_negative"]]
        s["a_neg"] = len(neg) if au else None
        s["a_neg_changed"] = sum(1 for r in neg if r["a_changed"]) if au else None
        return s

    kinds = {}
    for r in cases.values():
        kinds.setdefault(r["kind"], []).append(r)
    return {k: fold(rows) for k, rows in kinds.items()}, fold(list(cases.values()))


def fmt(v, width, prec):
    if v is None:
        return "-".rjust(width)
    return f"{v:{width}.{prec}f}" if prec else str(int(v)).rjust(width)


def print_tables(kinds, overall, out=sys.stdout):
    head = f"{'kind':<14}{'n':>3} " + " ".join(t.rjust(wd) for _, t, wd, _ in COLUMNS)
    print(head, file=out)
    for name, s in list(kinds.items()) + [("OVERALL", overall)]:
        if name == "OVERALL":
            print("-" * len(head), file=out)
        line = f"{name:<14}{s['cases']:>3} " + " ".join(fmt(s[k], wd, pr) for k, _, wd, pr in COLUMNS)
        if s["failed"]:
            line += f"  ({s['failed']} failed)"
        print(line, file=out)
    print(file=out)
    print("correct --auto: red left, pixels changed away from every red pupil, the largest changed area", file=out)
    head = f"{'kind':<14}{'n':>3} " + " ".join(t.rjust(wd) for _, t, wd, _ in AUTO_COLUMNS)
    print(head, file=out)
    for name, s in list(kinds.items()) + [("OVERALL", overall)]:
        if name == "OVERALL":
            print("-" * len(head), file=out)
        print(f"{name:<14}{s['cases']:>3} " + " ".join(fmt(s.get(k), wd, pr) for k, _, wd, pr in AUTO_COLUMNS),
              file=out)
    print(file=out)
    print("false rectangles of the search, by what they lie on (counts)", file=out)
    head = f"{'kind':<14}{'n':>3} " + " ".join(k.rjust(max(7, len(k))) for k in FALSE_KINDS)
    print(head, file=out)
    for name, s in list(kinds.items()) + [("OVERALL", overall)]:
        if name == "OVERALL":
            print("-" * len(head), file=out)
        print(f"{name:<14}{s['cases']:>3} " + " ".join(str(s["false_on"][k]).rjust(max(7, len(k)))
                                                      for k in FALSE_KINDS), file=out)


# faces turned out of upright, each held against the upright kinds (far_group: heads at every angle)
TURNED_KINDS = ["rot90", "rot180", "rot270", "rot_odd", "tilt45", "turned_magenta", "far_group", "warm_turned",
                "cheek_turned"]
LOOKALIKE_FALSE = ["mouth", "nostril", "clothing", "shading", "earring", "scarf", "shadow", "hair", "object"]


def targets(cases, kinds, overall):
    """The quality goals, each as (what, value, goal, met). Upright recall is over every kind
    but the turned ones; eye-shine is held against `typical` (the same bright pupils in red)."""
    out = []

    def add(what, value, goal, met):
        out.append((what, value, goal, bool(met) if value is not None else None))

    ok = [r for r in cases.values() if "error" not in r and "found" in r]
    up = [r for r in ok if r["kind"] not in TURNED_KINDS]
    reds = sum(r["red_pupils"] for r in up)
    upright = sum(r["found"] for r in up) / reds if reds else None
    add("recall, upright kinds", upright, ">= 0.97", upright is not None and upright >= 0.97)
    for k in TURNED_KINDS:
        v = kinds.get(k, {}).get("recall")
        add(f"recall, {k}", v, "upright - 0.02", v is not None and upright is not None and v >= upright - 0.02)
    typ = kinds.get("typical", {})
    for k in SHINE_KINDS + PARTY_SHINE_KINDS:
        s = kinds.get(k, {})
        v = s.get("recall")
        add(f"recall, {k}", v, "= typical", v is not None and typ.get("recall") is not None and v >= typ["recall"])
        v = s.get("rect_dE")
        add(f"rect_dE, {k}", v, "typical x 1.2", v is not None and typ.get("rect_dE") is not None
            and v <= 1.2 * typ["rect_dE"])
    add("false rectangles per case", overall.get("false"), "<= 0.1", (overall.get("false") or 0) <= 0.1)
    add("false rectangles, cases without a red pupil", overall.get("false_neg"), "0", overall.get("false_neg") == 0)
    on = sum(overall["false_on"][k] for k in LOOKALIKE_FALSE)
    add("false rectangles on look-alikes", on, "0", on == 0)
    add("--auto: cases without a red pupil changed", overall.get("a_neg_changed"), "0", overall.get("a_neg_changed") == 0)
    add("--auto: most pixels changed away from the red pupils in a case", overall.get("a_away_max"), "<= 20",
        (overall.get("a_away_max") or 0) <= 20)
    add("--auto: largest changed area, in eyes", overall.get("a_blob_eye"), "<= 1", (overall.get("a_blob_eye") or 0) <= 1)
    add("pupil chroma, mean", overall.get("chroma"), "<= 3", (overall.get("chroma") or 0) <= 3)
    add("pupil chroma, every pupil", overall.get("chroma_max"), "<= 6", (overall.get("chroma_max") or 0) <= 6)
    add("catch-light kept, |glint_dL| mean", overall.get("glint_dL"), "<= 3", abs(overall.get("glint_dL") or 0) <= 3)
    add("catch-light kept, |glint_dL| every eye", overall.get("glint_worst"), "<= 8",
        abs(overall.get("glint_worst") or 0) <= 8)
    nd = [s["normal_dE"] for s in kinds.values() if s.get("normal_dE") is not None]
    add("normal eyes changed, worst kind (dE)", max(nd) if nd else None, "< 0.1", nd and max(nd) < 0.1)
    return out


def print_targets(rows, out=sys.stdout):
    print("goals of the quality round", file=out)
    for what, value, goal, met in rows:
        v = "-" if value is None else (f"{value:.3f}" if isinstance(value, float) else str(value))
        mark = "-" if met is None else ("met" if met else "NOT MET")
        print(f"  {what:<64} {v:>8}  goal {goal:<15} {mark}", file=out)


def compare(path_a, path_b):
    a, b = (json.loads(Path(p).read_text()) for p in (path_a, path_b))
    print(f"A = {path_a}\nB = {path_b}\nrows give B - A; the overall lines give A and B\n")
    keys = [c for c in COLUMNS if c[0] not in ("base_dE",)] + \
        [("a_resid", "a.resid", 7, 3), ("a_away", "a.away", 7, 1), ("a_blob", "a.blob", 7, 2),
         ("a_neg_changed", "a.negch", 7, 0)]
    head = f"{'kind':<14} " + " ".join(t.rjust(max(wd, 7)) for _, t, wd, _ in keys)
    print(head)
    names = list(a["kinds"]) + [k for k in b["kinds"] if k not in a["kinds"]]

    def cell(x, y, wd, pr, delta=True):
        if x is None or y is None:
            return "-".rjust(max(wd, 7))
        v = y - x if delta else y
        return (f"{v:+{max(wd, 7)}.{max(pr, 2)}f}" if delta else f"{v:{max(wd, 7)}.{max(pr, 2)}f}")

    for n in names:
        sa, sb = a["kinds"].get(n), b["kinds"].get(n)
        if sa is None or sb is None:
            print(f"{n:<14} only in {'B' if sa is None else 'A'}")
            continue
        print(f"{n:<14} " + " ".join(cell(sa.get(k), sb.get(k), wd, pr) for k, _, wd, pr in keys))
    print("-" * len(head))
    for label, s in (("OVERALL A", a["overall"]), ("OVERALL B", b["overall"])):
        print(f"{label:<14} " + " ".join(cell(0.0, s.get(k), wd, pr, delta=False) for k, _, wd, pr in keys))
    print(f"{'OVERALL B-A':<14} " + " ".join(cell(a['overall'].get(k), b['overall'].get(k), wd, pr) for k, _, wd, pr in keys))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog=__doc__.split("\n\n", 1)[1])
    ap.add_argument("cases", type=Path, nargs="?", help="folder of case folders (gen.py --out)")
    ap.add_argument("--cli", help="the kestrin-cli to measure")
    ap.add_argument("--json", type=Path, help="write every figure here, for --compare")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--timeout", type=float, default=120.0, help="seconds per command (120)")
    ap.add_argument("--cases-table", action="store_true", help="also print one line per case")
    ap.add_argument("--compare", nargs=2, type=Path, metavar=("A.json", "B.json"),
                    help="print the change from one run's figures to another's and stop")
    args = ap.parse_args(argv)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    if args.compare:
        compare(*args.compare)
        return 0
    if not args.cases or not args.cli:
        ap.error("CASES_DIR and --cli are needed (or --compare A.json B.json)")
    dirs = sorted(d for d in args.cases.iterdir() if (d / "truth.json").is_file())
    if not dirs:
        ap.error(f"no cases in {args.cases}")
    cli = os.path.abspath(args.cli)
    with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        cases = dict(pool.map(run_case, [(str(d), cli, args.timeout) for d in dirs]))
    # the kinds in the generator's order, whatever the folder names sort to
    cases = dict(sorted(cases.items(), key=lambda kv: (KINDS.index(kv[1]["kind"]) if kv[1]["kind"] in KINDS else 99, kv[0])))
    kinds, overall = summarise(cases)
    if args.cases_table:
        for n, r in cases.items():
            if "error" in r:
                print(f"{n:<18} FAILED: {r['error']}")
            else:
                print(f"{n:<18} " + " ".join(f"{k}={r[k]:.3f}" for k in CASE_MEANS + ["outside", "false"] + AUTO_MEANS
                                              + ["a_blob", "a_changed"]
                                              if r.get(k) is not None)
                      + (f" found={r['found']}/{r['red_pupils']}" if "found" in r else ""))
        print()
    print_tables(kinds, overall)
    goals = targets(cases, kinds, overall)
    print()
    print_targets(goals)
    failures = [(n, r["error"]) for n, r in cases.items() if "error" in r]
    for n, e in failures:
        print(f"FAILED {n}: {e}")
    if overall["outside"]:
        print(f"VIOLATION: {overall['outside']} pixels changed outside the rectangles")
    if args.json:
        args.json.parent.mkdir(parents=True, exist_ok=True)
        args.json.write_text(json.dumps({"cli": args.cli, "cases_dir": str(args.cases), "kinds": kinds,
                                         "overall": overall, "targets": goals, "cases": cases}, indent=1) + "\n")
    return 1 if failures or overall["outside"] else 0


if __name__ == "__main__":
    sys.exit(main())
