#!/usr/bin/python3
"""Generate synthetic face photographs with red eyes and exact ground truth.

Every case is a folder holding:

  input.png    the photograph as the user has it (8-bit RGB)
  natural.png  the same photograph with natural dark pupils: same catch-lights, blur, noise
               and JPEG round trip; only the red-eye differs
  pupil.png    soft mask of every pupil (red or not), 255 inside
  iris.png     soft mask of the irises without their pupils
  glint.png    soft mask of the catch-lights
  skin.png     soft mask of the face's skin (not the eyes, nostrils or mouth)
  redeye.png   the red-eye pixels: red pupils less their catch-lights
  labels.png   what each pixel is, for telling false detections apart (see LABELS)
  truth.json   kind, rectangles, pupils, distractors and the parameters drawn

A case depends only on --seed, its kind and its index within the kind, so a larger --per-kind
extends a set without changing the cases already in it.

  gen.py --seed 1 --per-kind 8 --out build/redeye_quality/seed-1/cases
"""

import argparse
import io
import json
import math
import os
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import numpy as np
from PIL import Image
from scipy import ndimage

# Case kinds, each with what it is meant to test (README.md explains them).
RED_KINDS = ["typical", "small", "large", "pink", "orange", "dark_red", "ring", "glow",
             "glint_on", "glint_off", "blur_noise", "single", "rot90", "rot180", "rot270",
             "rot_odd"]
NORMAL_KINDS = ["normal_brown", "normal_hazel", "normal_blue", "normal_grey", "normal_violet"]
DISTRACTOR_KINDS = ["mouth", "nostril", "clothing", "bead", "shading"]
# Kinds added later go last, so every earlier kind keeps its index and its pictures.
# Glowing pupils of another colour than red are pupils to find and to correct like red ones.
SHINE_KINDS = ["shine_green", "shine_yellow", "shine_cyan", "shine_white"]
NEW_RED_KINDS = SHINE_KINDS + ["animal", "lone", "orange_large", "hair", "border", "glint_cover",
                               "tilt45"]
NEW_DISTRACTOR_KINDS = ["mouth_open", "baby_nostril", "earring", "scarf", "shadow_patch"]
NO_FACE_KINDS = ["no_face"]
LATER_RED_KINDS = ["uneven"]
# Eyes whose iris ends at the lids rather than at the white of the eye, and red eyes under
# magenta light in a turned face.
OPENING_KINDS = ["no_white", "dark_lids", "turned_magenta"]
# A group photographed from afar: several small faces at their own angles in one frame.
GROUP_KINDS = ["far_group"]
# Turned photographs whose eyes do not show as eyes along the line between them: a face under
# warm room light (the white of the eye as yellow as the light, constricted pupils in large
# irises), and two faces cheek to cheek, where the nearer eyes of the two faces are as far apart
# as the two eyes of one.
WARM_KINDS = ["warm_turned"]
PAIR_GROUP_KINDS = ["cheek_turned"]
GROUP_KINDS_ALL = GROUP_KINDS + PAIR_GROUP_KINDS
# Normal eyes with a pink-red inner corner and small round dark-red nostrils, the face upright or
# turned, half of them without flash in dim orange light: an eye's corner and a nostril of one side
# lie at the distance of two eyes, and neither shows the white of an eye.
CORNER_KINDS = ["corner_nostril"]
# Eye-shine as a party photograph has it: the `typical` case of the same index with its pupils
# glowing green, yellow, cyan or white in turn (index mod 4), no brighter than the red they
# replace often is (HSV value 0.6 to 0.8 of it) against flash-lit skin, in front of a wall of
# small bright lights that are brighter and rounder than any skin.
PARTY_SHINE_KINDS = ["shine_party"]
# A close-up with one red eye: its partner normal, or out of the frame (a picture of one eye).
CLOSEUP_KINDS = ["closeup_single"]
KINDS = (RED_KINDS + NORMAL_KINDS + DISTRACTOR_KINDS + NEW_RED_KINDS + NEW_DISTRACTOR_KINDS
         + NO_FACE_KINDS + LATER_RED_KINDS + OPENING_KINDS + GROUP_KINDS + WARM_KINDS + PAIR_GROUP_KINDS
         + CORNER_KINDS + PARTY_SHINE_KINDS + CLOSEUP_KINDS)

# labels.png values; a false rectangle is charged to the label under its middle.
LABELS = {"skin_or_background": 0, "mouth": 1, "nostril": 2, "clothing": 3, "shading": 4,
          "normal_eye": 5, "red_eye": 6, "earring": 7, "scarf": 8, "shadow": 9, "hair": 10,
          "object": 11}

# The colour a glowing pupil of each style shows; everything not listed is red.
SHINE_OF_STYLE = {"shine_green": "green", "shine_yellow": "yellow", "shine_cyan": "cyan",
                  "shine_white": "white"}

SKIN_TONES = {
    "very_light": (246, 224, 208), "light": (236, 198, 172), "light_medium": (222, 176, 140),
    "medium": (199, 146, 110), "tan": (172, 122, 86), "brown": (136, 92, 62),
    "dark_brown": (96, 63, 43), "pinkish": (238, 182, 172), "reddish": (216, 140, 124),
}

# (outer, inner near the pupil, light streaks)
IRIS_COLOURS = {
    "brown": ((96, 58, 32), (66, 38, 20), (140, 96, 56)),
    "dark_brown": ((56, 36, 22), (40, 26, 16), (92, 62, 38)),
    "hazel": ((98, 108, 66), (142, 96, 46), (160, 130, 80)),
    "green": ((88, 118, 74), (150, 120, 62), (130, 160, 110)),
    "blue": ((84, 120, 166), (112, 118, 112), (156, 180, 204)),
    "grey": ((122, 128, 134), (104, 108, 110), (172, 176, 182)),
    "violet": ((112, 88, 148), (128, 96, 134), (172, 150, 204)),
}


# cats and dogs: fur, and irises that fill the eye opening
FUR_TONES = {"ginger": (200, 128, 70), "grey": (132, 128, 122), "cream": (222, 204, 176),
             "brown": (120, 84, 56), "black": (46, 42, 40), "white": (230, 226, 218)}
ANIMAL_IRIS = {
    "amber": ((196, 140, 40), (170, 110, 30), (226, 180, 80)),
    "yellow_green": ((160, 168, 62), (130, 140, 50), (200, 206, 110)),
    "copper": ((168, 96, 40), (140, 76, 30), (206, 140, 70)),
    "ice_blue": ((130, 168, 196), (110, 140, 170), (180, 206, 224)),
    "dark_brown": ((86, 56, 32), (66, 42, 24), (126, 86, 50)),
}
SUNBURNT = (228, 128, 104)

# dark skin and the darkest irises, for eyes where the iris meets lids nearly as dark
DARK_SKIN = {"brown": (136, 92, 62), "dark_brown": (96, 63, 43), "deep": (74, 48, 34),
             "very_deep": (58, 38, 28)}
DARK_IRIS = {
    "dark_brown": IRIS_COLOURS["dark_brown"],
    "near_black": ((40, 27, 18), (30, 20, 13), (66, 46, 30)),
}


# ------------------------------------------------------------------------------- helpers

def col(rgb):
    return np.asarray(rgb, np.float32) / 255.0


def mix(a, b, alpha):
    return a + (b - a) * np.asarray(alpha, np.float32)[..., None]


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def hsv(h, s, v):
    """Vectorised HSV to RGB, hue in turns."""
    h, s, v = np.broadcast_arrays(np.mod(h, 1.0) * 6.0, s, v)
    i = np.floor(h).astype(np.int64) % 6
    f = h - np.floor(h)
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r = np.choose(i, [v, q, p, p, t, v])
    g = np.choose(i, [t, v, v, q, p, p])
    b = np.choose(i, [p, p, t, v, v, q])
    return np.stack([r, g, b], axis=-1).astype(np.float32)


def smooth_field(rng, shape, cells):
    """Low-frequency noise of about unit amplitude: uneven light and skin."""
    h, w = shape
    gh = max(2, int(round(cells * h / max(h, w))) + 2)
    gw = max(2, int(round(cells * w / max(h, w))) + 2)
    grid = rng.normal(size=(gh, gw)).astype(np.float32)
    return np.asarray(Image.fromarray(grid, mode="F").resize((w, h), Image.BICUBIC), np.float32)


class Obj:
    """A bag of drawn parameters."""

    def __init__(self, **kw):
        self.__dict__.update(kw)


# ---------------------------------------------------------------------------- drawing

def draw_red(rng, style):
    """The colour of one red pupil: hue in turns, saturation, value, and its shape in the pupil."""
    r = dict(style=style, hue=rng.uniform(-0.012, 0.022), sat=rng.uniform(0.72, 0.95),
             val=rng.uniform(0.62, 1.0), edge=rng.uniform(0.0, 0.3), ring=0.0, hot=0.0,
             hot_r=0.0, drift=rng.uniform(-0.012, 0.012))
    if style == "pink":
        r.update(hue=rng.uniform(-0.10, -0.045), sat=rng.uniform(0.35, 0.62), val=rng.uniform(0.75, 1.0))
    elif style == "orange":
        r.update(hue=rng.uniform(0.03, 0.07), sat=rng.uniform(0.72, 0.95), val=rng.uniform(0.78, 1.0))
    elif style == "dark_red":
        r.update(sat=rng.uniform(0.75, 0.95), val=rng.uniform(0.26, 0.44))
    elif style == "ring":
        r.update(ring=rng.uniform(0.45, 0.78))
    elif style == "glow":
        # a hot, pale middle: the flash's own light, not a catch-light
        r.update(val=rng.uniform(0.88, 1.0), hot=rng.uniform(0.65, 0.92), hot_r=rng.uniform(0.3, 0.55))
    elif style == "uneven":
        # the flash off to one side: bright red on one side of the pupil, dim brown-red on the
        # other, so a correction that follows the bright part leaves a half-moon
        r.update(side=rng.uniform(0, 2 * math.pi), grad=rng.uniform(0.55, 0.8))
    elif style == "shine_green":
        r.update(hue=rng.uniform(0.28, 0.38), sat=rng.uniform(0.55, 0.9), val=rng.uniform(0.7, 1.0))
    elif style == "shine_yellow":
        r.update(hue=rng.uniform(0.12, 0.17), sat=rng.uniform(0.6, 0.9), val=rng.uniform(0.8, 1.0))
    elif style == "shine_cyan":
        r.update(hue=rng.uniform(0.49, 0.58), sat=rng.uniform(0.5, 0.85), val=rng.uniform(0.7, 1.0))
    elif style == "shine_white":
        # the flash coming back uncoloured: pale grey to white, a hint of any tint
        r.update(hue=rng.uniform(0, 1), sat=rng.uniform(0.0, 0.12), val=rng.uniform(0.8, 1.0),
                 drift=0.0)
    return r


def draw_case(kind, seed, index, face=None):
    """One face and its frame; with `face`, face number `face` of a group case (its frame is
    the group's, see draw_group)."""
    if kind in GROUP_KINDS_ALL and face is None:
        return draw_group(kind, seed, index)
    # An eye-shine case is the `typical` case of the same index with its pupils in another
    # colour: drawn from typical's numbers, recoloured below from numbers of its own.
    drawn_as = "typical" if kind in SHINE_KINDS or kind in PARTY_SHINE_KINDS else kind
    rng = np.random.default_rng([seed, KINDS.index(drawn_as), index, 0x4b51] + ([face] if face is not None else []))
    p = Obj(kind=kind, seed=seed, index=index, faces=None)
    # how a no_white eye's opening hides the white: a squint, lids close to the iris of an eye
    # looking at the camera, or a small child far off whose iris fills the opening
    # (a dark_lids eye: lids close to the iris in even cases, an opening that shows white in odd)
    p.opening = None
    if kind == "no_white":
        p.opening = ["narrow", "close_lids", "far_child"][index % 3]
    elif kind == "dark_lids":
        p.opening = "close_lids" if index % 2 == 0 else "open"
    elif kind == "closeup_single" and index % 4 >= 2:
        p.opening = "close_lids"    # lids close to the iris: little white beside it

    # Pupil size: a golden-ratio walk over the kind's log range, so few cases cover it evenly.
    lo, hi = {"small": (2.5, 5.0), "large": (24.0, 40.0), "glint_cover": (2.5, 5.0),
              "orange_large": (24.0, 40.0), "animal": (6.0, 20.0), "far_group": (2.5, 4.0),
              "closeup_single": (24.0, 40.0)}.get(kind, (5.5, 14.0))
    if p.opening == "far_child":
        lo, hi = 2.5, 5.0
    # (two faces cheek to cheek are of about one size: the same step of the walk)
    walk = index if face is None or kind == "cheek_turned" else index * 5 + face
    frac = (0.381966 + walk * 0.618034 + rng.uniform(0, 0.05)) % 1.0
    rp = float(math.exp(math.log(lo) + frac * math.log(hi / lo)))
    q = rng.uniform(0.4, 0.62)                       # pupil radius / iris radius
    if kind == "warm_turned" and index % 2 == 1:
        q = rng.uniform(0.28, 0.4)                   # a pupil narrowed by the room's light
    if kind == "animal":
        q = rng.uniform(0.62, 0.86)                  # a wide pupil filling much of the eye
    ri = rp / q
    d = ri * rng.uniform(9.0, 11.0)                  # pupil to pupil
    if kind == "animal":
        d = ri * rng.uniform(4.4, 5.6)               # the eye opening is little more than the iris
    p.rp, p.ri, p.d = rp, ri, d

    angle = float(rng.normal(0, 0.06))
    if kind == "rot90":
        angle = math.pi / 2
    elif kind == "rot180":
        angle = math.pi
    elif kind == "rot270":
        angle = 3 * math.pi / 2
    elif kind == "rot_odd":
        angle = float(rng.choice([1, -1]) * rng.uniform(0.35, 1.2) + rng.integers(2) * math.pi)
    elif kind == "tilt45":
        angle = float(rng.choice([1, -1]) * rng.uniform(0.7, 0.87))
    elif kind == "turned_magenta":
        # the shading kind's face turned by a quarter either way, with its small tilt
        angle += math.pi / 2 if index % 2 == 0 else 3 * math.pi / 2
    elif kind == "far_group":
        # heads in a group lean every way; now and then one lies down or hangs upside down
        angle += float(rng.uniform(-0.6, 0.6) if rng.random() < 0.75 else rng.uniform(0, 2 * math.pi))
    elif kind == "warm_turned":
        # a quarter turn either way (a photograph without its orientation tag), or a head tilted
        # by 40 to 50 degrees either way
        angle += [math.pi / 2, 3 * math.pi / 2, 0.79, -0.79][index % 4]
    elif kind == "cheek_turned":
        # the photograph turned by a quarter either way: every face of it alike
        angle += math.pi / 2 if index % 2 == 0 else 3 * math.pi / 2
    elif kind == "corner_nostril":
        angle += [0.0, math.pi / 2, 3 * math.pi / 2, math.pi][index % 4]
    p.angle = angle
    # warm room light that the white balance left in: gains of green and blue against red
    p.cast = None
    if kind == "warm_turned":
        p.cast = (1.0, float(rng.uniform(0.8, 0.9)), float(rng.uniform(0.58, 0.75)))
    elif kind == "corner_nostril" and index % 2 == 1:
        # no flash: dim, orange room light, in which the skin itself reads red
        dim = float(rng.uniform(0.5, 0.7))
        p.cast = (dim, dim * float(rng.uniform(0.6, 0.7)), dim * float(rng.uniform(0.35, 0.45)))

    p.blur = rng.uniform(0.5, 0.9)
    p.noise = rng.uniform(0.5, 1.6)
    p.jpeg = int(rng.integers(80, 94)) if rng.random() < 0.3 else None
    if kind == "blur_noise":
        p.blur = rng.uniform(1.3, 2.2)
        p.noise = rng.uniform(4.0, 8.0)
        p.jpeg = int(rng.integers(68, 86)) if rng.random() < 0.6 else None

    p.skin_name = list(SKIN_TONES)[rng.integers(len(SKIN_TONES))]
    p.skin = (col(SKIN_TONES[p.skin_name]) * rng.uniform(0.94, 1.05, 3)).clip(0, 1)
    iris_name = list(IRIS_COLOURS)[rng.integers(len(IRIS_COLOURS))]
    if kind.startswith("normal_"):
        iris_name = kind[len("normal_"):]
    iris_table = IRIS_COLOURS
    if kind == "animal":
        p.skin_name = list(FUR_TONES)[rng.integers(len(FUR_TONES))]
        p.skin = (col(FUR_TONES[p.skin_name]) * rng.uniform(0.94, 1.05, 3)).clip(0, 1)
        iris_name = list(ANIMAL_IRIS)[rng.integers(len(ANIMAL_IRIS))]
        iris_table = ANIMAL_IRIS
    elif kind == "border":
        p.skin_name = "sunburnt"
        p.skin = (col(SUNBURNT) * rng.uniform(0.95, 1.04, 3)).clip(0, 1)
    elif kind == "dark_lids":
        p.skin_name = list(DARK_SKIN)[rng.integers(len(DARK_SKIN))]
        p.skin = (col(DARK_SKIN[p.skin_name]) * rng.uniform(0.94, 1.05, 3)).clip(0, 1)
        iris_name = list(DARK_IRIS)[rng.integers(len(DARK_IRIS))]
        iris_table = DARK_IRIS
    p.iris_name = iris_name
    p.no_face = kind in NO_FACE_KINDS

    # Which eyes are red, and in what way.
    lone_side = None
    if kind in NORMAL_KINDS or kind in NO_FACE_KINDS or kind in CORNER_KINDS:
        red_styles = [None, None]
    elif kind in NEW_DISTRACTOR_KINDS:
        style = "bright" if index % 2 == 0 else None
        red_styles = [style, style]
    elif kind in SHINE_KINDS or kind in PARTY_SHINE_KINDS:
        red_styles = ["bright", "bright"]
    elif kind == "animal":
        style = ["bright", "shine_green", "shine_yellow", "shine_cyan", "shine_white"][rng.integers(5)]
        red_styles = [style, style]
    elif kind == "lone":
        # the partner was corrected already (a flat dark disc): no pair left to find
        lone_side = int(rng.integers(2))
        red_styles = ["bright" if k == lone_side else None for k in range(2)]
    elif kind == "orange_large":
        red_styles = ["orange", "orange"]
    elif kind == "uneven":
        red_styles = ["uneven", "uneven"]
    elif kind in NEW_RED_KINDS:
        red_styles = ["bright", "bright"]
    elif kind in DISTRACTOR_KINDS:
        # half the distractor cases have red eyes too, so that a search tuned to pairs is tried
        style = "bright" if index % 2 == 0 else None
        red_styles = [style, style]
    elif kind in ("single", "closeup_single"):
        red_styles = ["bright", None] if rng.random() < 0.5 else [None, "bright"]
    elif kind == "far_group":
        # most of a group the flash catches has red eyes; some look away
        style = "bright" if rng.random() < 0.85 else None
        red_styles = [style, style]
    elif kind == "cheek_turned":
        red_styles = ["bright", "bright"]
    else:
        style = kind if kind in ("pink", "orange", "dark_red", "ring", "glow") else "bright"
        red_styles = [style, style]

    eyes = []
    for k in range(2):
        side = -1.0 if k == 0 else 1.0               # face u of the eye; +u of the eye is the nose
        e = Obj(k=k, fu=side * d / 2, fv=0.0, mirror=-side)
        # (cheek to cheek: one eye of a face catches the flash wider than the other, so that an
        # eye of the other face may be more like it than its partner is)
        e.rp = rp * (rng.uniform(0.85, 1.15) if kind == "cheek_turned" else rng.uniform(0.96, 1.04))
        e.ri = e.rp / q
        e.a = e.ri * rng.uniform(2.3, 2.7)
        e.b_up = e.ri * rng.uniform(0.8, 1.05)
        e.b_lo = e.ri * rng.uniform(0.65, 0.9)
        e.gu = rng.uniform(-0.18, 0.18) * e.a        # pupil offset in the opening (gaze)
        e.gv = rng.uniform(-0.06, 0.1) * e.ri
        e.b_up = max(e.b_up, (e.rp - e.gv + 1.5) / max(0.3, 1 - (e.gu / e.a) ** 2))
        e.b_lo = max(e.b_lo, (e.rp + e.gv + 1.5) / max(0.3, 1 - (e.gu / e.a) ** 2))
        expo = rng.uniform(0.85, 1.15)
        e.iris = [col(c) * expo for c in iris_table[iris_name]]
        e.iris_seed = int(rng.integers(2**31))
        e.limbal = rng.uniform(0.3, 0.55)
        e.collar = e.rp + rng.uniform(0.15, 0.4) * (e.ri - e.rp)
        e.sclera = col((232, 226, 220)) * rng.uniform(0.84, 1.0)
        e.dark_v = rng.uniform(0.05, 0.14)
        e.dark_tint = rng.uniform(0.0, 0.2)
        e.red = draw_red(rng, red_styles[k]) if red_styles[k] else None
        e.lash = col((30, 24, 22)) * rng.uniform(0.8, 1.4)

        # Catch-lights: (du, dv, radius, aspect, angle, grey) relative to the pupil centre.
        e.glints = []
        if kind == "glint_on":
            n = 1 + int(rng.random() < 0.4)
            where = ["on"] * n
        elif kind == "glint_off":
            where = ["off"]
        elif kind == "glint_cover":
            where = ["on"]
        else:
            choices = [[], ["on"], ["on", "on"], ["off"]]
            where = choices[rng.choice(len(choices), p=[0.2, 0.55, 0.15, 0.1])]
        base = rng.uniform(0, 2 * math.pi)
        for g, w in enumerate(where):
            ang = base + (0 if g == 0 else rng.uniform(0.8, 2.4))
            rg = max(1.0, e.rp * rng.uniform(0.1, 0.22) * (1.0 if g == 0 else 0.6))
            if kind in ("glint_on", "glint_off") and g == 0:
                rg = max(rg, 2.0)     # large enough to have pixels that are all catch-light
            if kind == "glint_cover":
                # a small pupil mostly under its catch-light: a thin red crescent is left
                rg = max(1.2, e.rp * rng.uniform(0.5, 0.8))
            if kind == "glint_cover":
                rad = (e.rp - rg) * rng.uniform(0.0, 0.6)
            elif w == "on":
                rad = (e.rp - rg) * rng.uniform(0.0, 0.75)
            else:
                # on the iris, clear of the pupil by two blur widths
                rg = min(rg, 0.3 * (e.ri - e.rp))
                rad = e.rp + rg + 2 * p.blur + 1 + rng.uniform(0, 0.3) * (e.ri - e.rp - rg)
            e.glints.append((rad * math.cos(ang), rad * math.sin(ang), rg,
                             rng.uniform(0.7, 1.0), rng.uniform(0, math.pi), rng.uniform(0.92, 1.0),
                             w))
        e.pasp = 1.0           # pupil height / width
        e.corrected = False
        e.sock = 0.12          # how much the socket around the opening darkens the skin
        if kind == "no_white" or (kind == "closeup_single" and p.opening == "close_lids"):
            # the opening little wider than the iris, the lids over its top and bottom: what
            # white there is lies in the corners, in the lids' shadow; the eye looks at the camera
            a_lo, a_hi, b_lo, b_hi = {"narrow": (1.3, 1.7, 0.45, 0.75),
                                      "close_lids": (1.08, 1.4, 0.75, 0.95),
                                      "far_child": (1.0, 1.2, 0.8, 1.0)}[p.opening]
            e.a = e.ri * rng.uniform(a_lo, a_hi)
            e.b_up = e.ri * rng.uniform(b_lo, b_hi)
            e.b_lo = e.ri * rng.uniform(b_lo, b_hi) * 0.92
            e.gu = rng.uniform(-0.04, 0.04) * e.a
            e.gv = rng.uniform(-0.04, 0.06) * e.ri
            e.b_up = max(e.b_up, (e.rp - e.gv + 1.5) / max(0.3, 1 - (e.gu / e.a) ** 2))
            e.b_lo = max(e.b_lo, (e.rp + e.gv + 1.5) / max(0.3, 1 - (e.gu / e.a) ** 2))
            e.sclera = e.sclera * rng.uniform(0.55, 0.8)
        if kind == "dark_lids":
            # darker skin around the eyes, lids closer to the iris than usual (in half of them
            # the opening is little wider than the iris, so the iris must end at the lids), and
            # a white that is dimmer and tinged with the skin's brown
            e.sock = rng.uniform(0.2, 0.35)
            e.a = e.ri * (rng.uniform(1.05, 1.35) if p.opening == "close_lids" else rng.uniform(1.6, 2.4))
            e.b_up = e.ri * rng.uniform(0.72, 0.98)
            e.b_lo = e.ri * rng.uniform(0.62, 0.88)
            e.b_up = max(e.b_up, (e.rp - e.gv + 1.5) / max(0.3, 1 - (e.gu / e.a) ** 2))
            e.b_lo = max(e.b_lo, (e.rp + e.gv + 1.5) / max(0.3, 1 - (e.gu / e.a) ** 2))
            e.sclera = mix(e.sclera * rng.uniform(0.6, 0.85), p.skin, np.array(rng.uniform(0.1, 0.3), np.float32))
        if kind == "animal":
            # round or upright oval pupil (rp is its half height), iris almost filling the
            # opening, little or no white
            e.pasp = float(rng.uniform(1.0, 1.5))
            e.a = e.ri * rng.uniform(1.08, 1.3)
            e.b_up = e.ri * rng.uniform(0.85, 1.0)
            e.b_lo = e.ri * rng.uniform(0.85, 1.0)
            e.gu = rng.uniform(-0.04, 0.04) * e.a
            e.gv = rng.uniform(-0.04, 0.04) * e.ri
            e.b_up = max(e.b_up, (e.rp - e.gv + 1.5) / max(0.3, 1 - (e.gu / e.a) ** 2))
            e.b_lo = max(e.b_lo, (e.rp + e.gv + 1.5) / max(0.3, 1 - (e.gu / e.a) ** 2))
            e.sclera = e.iris[0] * rng.uniform(0.55, 0.8)
        if kind == "uneven" and rng.random() < 0.5:
            # the upper lid over the top of the pupil: what shows is a notched disc
            e.b_up = max(0.5 * e.rp, (e.rp - e.gv) * rng.uniform(0.6, 0.85))
        if kind == "lone" and k != lone_side:
            e.corrected = True
            e.dark_v = rng.uniform(0.06, 0.13)
            if rng.random() < 0.5:
                e.glints = []   # a correction that took the catch-light too
        eyes.append(e)
    p.eyes = eyes
    if kind in SHINE_KINDS:
        shine_rng = np.random.default_rng([seed, KINDS.index(kind), index, 0x5348])
        for e in eyes:
            # the hue turned, HSV value (brightness) and saturation kept; white loses the colour
            shine = draw_red(shine_rng, kind)
            e.red = dict(e.red, style=kind, hue=shine["hue"], drift=shine["drift"],
                         sat=shine["sat"] if kind == "shine_white" else e.red["sat"])
    p.lights = []
    if kind in PARTY_SHINE_KINDS:
        shine_rng = np.random.default_rng([seed, KINDS.index(kind), index, 0x5348])
        colour = SHINE_KINDS[index % 4]
        dim = float(shine_rng.uniform(0.6, 0.8))
        for e in eyes:
            shine = draw_red(shine_rng, colour)
            e.red = dict(e.red, style=colour, hue=shine["hue"], drift=shine["drift"], val=e.red["val"] * dim,
                         sat=shine["sat"] if colour == "shine_white" else e.red["sat"])
        # the lights, as fractions of the frame (which is drawn later): warm white, some yellow
        for _ in range(int(shine_rng.integers(150, 260))):
            p.lights.append((float(shine_rng.uniform(0, 1)), float(shine_rng.uniform(0, 1)),
                             float(shine_rng.uniform(1.2, 3.5)),
                             hsv(shine_rng.uniform(0.08, 0.16), shine_rng.uniform(0.05, 0.5), shine_rng.uniform(0.85, 1.0))))

    # Distractors.
    p.mouth_open = kind == "mouth"
    p.nostril_red = kind == "nostril"
    p.clothing = kind == "clothing"
    p.polka = kind == "clothing" and rng.random() < 0.5
    p.beads = []
    if kind == "bead":
        for _ in range(int(rng.integers(1, 4))):
            side = rng.choice([-1, 1])
            p.beads.append((side * d * rng.uniform(0.78, 0.98), d * rng.uniform(-0.35, 0.65),
                            rp * rng.uniform(0.8, 1.4), rng.uniform(-0.01, 0.03),
                            rng.uniform(0.75, 0.95), rng.uniform(0.55, 0.95)))
    p.shout = None
    if kind == "mouth_open":
        # a shouting child: a large, round, dark red cavity, often with teeth and tongue
        p.shout = dict(w=rng.uniform(0.26, 0.36), h=rng.uniform(0.17, 0.3),
                       col=hsv(rng.uniform(-0.02, 0.015), rng.uniform(0.7, 0.9), rng.uniform(0.32, 0.55)),
                       teeth=bool(rng.random() < 0.6), tongue=bool(rng.random() < 0.6))
    p.caruncle = None
    p.baby_nostrils = None
    if kind == "corner_nostril":
        # the pink flesh of the inner corner, as a flash lights it, and dark-red nostrils
        p.caruncle = dict(r=rng.uniform(0.22, 0.34), col=hsv(rng.uniform(-0.03, 0.01), rng.uniform(0.45, 0.65),
                                                              rng.uniform(0.62, 0.85)))
        p.baby_nostrils = dict(r=rp * rng.uniform(0.9, 1.4), sep=d * rng.uniform(0.09, 0.13),
                               asp=rng.uniform(1.0, 1.25),
                               col=hsv(rng.uniform(-0.02, 0.02), rng.uniform(0.6, 0.8), rng.uniform(0.28, 0.42)))
    if kind == "baby_nostril":
        # round nostrils of pupil size, spaced and coloured like a small red-eye pair
        p.baby_nostrils = dict(r=rp * rng.uniform(0.8, 1.25), sep=d * rng.uniform(0.07, 0.1),
                               asp=rng.uniform(1.0, 1.3),
                               col=hsv(rng.uniform(-0.02, 0.02), rng.uniform(0.65, 0.85), rng.uniform(0.36, 0.56)))
    p.earrings = []
    if kind == "earring":
        sides = [-1, 1] if rng.random() < 0.7 else [int(rng.choice([-1, 1]))]
        br = rp * rng.uniform(0.8, 1.3)
        hue, sat, val = rng.uniform(-0.1, -0.04), rng.uniform(0.35, 0.65), rng.uniform(0.75, 1.0)
        n = int(rng.integers(1, 4))
        top = d * rng.uniform(0.45, 0.7)
        for side in sides:
            bu = side * d * rng.uniform(0.93, 1.02)
            for j in range(n):
                p.earrings.append((bu, top + j * 2.2 * br, br, hue, sat, val))
    p.scarf = None
    if kind == "scarf":
        p.scarf = dict(width=rp * rng.uniform(1.4, 3.0), angle=rng.uniform(-0.5, 0.5),
                       red=hsv(rng.uniform(-0.015, 0.02), rng.uniform(0.75, 0.95), rng.uniform(0.6, 0.9)),
                       other=col(rng.choice([(232, 228, 220), (40, 48, 80), (30, 30, 32)])),
                       fold=rng.uniform(0.06, 0.12) * d, phase=rng.uniform(0, 6.3))
    p.patches = []
    if kind == "shadow_patch":
        spots = [(0.0, 1.62), (0.3, 0.62), (-0.3, 0.62), (0.86, 0.3), (-0.86, 0.3), (0.55, 1.45),
                 (-0.55, 1.45), (1.25, 0.2), (-1.25, 0.9)]
        for j in rng.choice(len(spots), size=int(rng.integers(1, 4)), replace=False):
            su, sv = spots[j]
            p.patches.append((su * d, sv * d, rp * rng.uniform(1.0, 2.4), rng.uniform(2.5, 4.5),
                              rng.uniform(0.35, 0.6), rng.uniform(-0.015, 0.02), rng.uniform(0.6, 0.9),
                              rng.uniform(0.3, 0.5)))
    p.strands = []
    if kind == "hair":
        for e in eyes:
            for _ in range(int(rng.integers(3, 8))):
                p.strands.append(draw_strand(rng, e))
        p.hair_col = (rng.uniform(0.03, 0.075), rng.uniform(0.55, 0.85), rng.uniform(0.55, 0.95))
    p.objects = []
    if kind == "no_face":
        # a room with red things and magenta light, and nobody in it
        for _ in range(int(rng.integers(2, 6))):
            p.objects.append((rng.uniform(-1.2, 1.2) * d, rng.uniform(-0.6, 1.6) * d,
                              rp * rng.uniform(0.8, 5.0), rng.uniform(0.75, 1.3), rng.uniform(0, math.pi),
                              rng.uniform(-0.06, 0.03), rng.uniform(0.55, 0.95), rng.uniform(0.35, 0.95),
                              bool(rng.random() < 0.5)))
    p.shades = []
    if kind in ("shading", "no_face", "turned_magenta"):
        for _ in range(int(rng.integers(2, 4))):
            big = rng.random() < 0.6
            p.shades.append((rng.uniform(-1.2, 1.2) * d, rng.uniform(-0.6, 1.4) * d,
                             rp * (rng.uniform(4, 10) if big else rng.uniform(1.3, 2.5)),
                             rng.uniform(-0.12, -0.02), rng.uniform(0.5, 0.85), rng.uniform(0.8, 1.0),
                             rng.uniform(0.45, 0.8)))

    # What must be in the frame, in face coordinates; the frame then follows the face's angle.
    framed = eyes
    if kind == "closeup_single" and index % 2 == 1:
        framed = [e for e in eyes if e.red is not None]   # the red eye alone fills the frame
    keep = [(e.fu + s * e.a * 1.1, t * e.ri * 1.6) for e in framed for s in (-1, 1) for t in (-1, 1)]
    if rp < 20:
        keep += [(0, 1.2 * d), (-0.2 * d, 0.85 * d), (0.2 * d, 0.85 * d)]
        if kind == "clothing":
            keep += [(-0.6 * d, 2.1 * d), (0.6 * d, 2.1 * d)]
        if kind in ("scarf", "mouth_open"):
            keep += [(-0.6 * d, 1.9 * d), (0.6 * d, 1.9 * d)]
        keep += [(b[0], b[1]) for b in p.earrings]
        keep += [(s[0], s[1]) for s in p.patches]
        keep += [(o[0], o[1]) for o in p.objects]
        keep += [(b[0], b[1]) for b in p.beads]
        keep += [(s[0], s[1]) for s in p.shades if s[2] < 3 * rp]
    c, s = math.cos(angle), math.sin(angle)
    pts = np.array([(u * c - v * s, u * s + v * c) for u, v in keep])
    span = pts.max(axis=0) - pts.min(axis=0)
    margin = max(12.0, 0.25 * d)
    w = int(np.clip((span[0] + 2 * margin) * rng.uniform(1.0, 1.3), 240, 1100))
    h = int(np.clip((span[1] + 2 * margin) * rng.uniform(1.0, 1.3), 200, 1000))
    w, h = max(w, int(span[0] + 8)), max(h, int(span[1] + 8))
    ox = rng.uniform(-pts[:, 0].min(), w - pts[:, 0].max()) if w > span[0] else -pts[:, 0].min()
    oy = rng.uniform(-pts[:, 1].min(), h - pts[:, 1].max()) if h > span[1] else -pts[:, 1].min()
    p.width, p.height, p.ox, p.oy = w, h, ox, oy

    if kind == "border":
        # one eye at the left or right edge of the frame: its pupil may be cut by the edge
        k = int(rng.integers(2))
        e = eyes[k]
        eu, ev = e.fu + e.mirror * e.gu, e.fv + e.gv
        px = ox + eu * c - ev * s
        edge = float(rng.uniform(0.6, e.rp + 3.0))
        ox += (edge - px) if px < w / 2 else (w - edge - px)
        p.ox = ox
    for e in eyes:
        eu, ev = e.fu + e.mirror * e.gu, e.fv + e.gv
        e.cx, e.cy = ox + e.fu * c - e.fv * s, oy + e.fu * s + e.fv * c
        e.px, e.py = ox + eu * c - ev * s, oy + eu * s + ev * c
        e.rect = careful_rect(rng, e, p.blur)
        e.angle = p.angle
    return p, rng


def place_faces(p, faces, boxes, rng, x0=0.0, y0=0.0):
    """Puts each face at the middle of its box (shifted by -x0, -y0), its eyes in the picture's
    coordinates, and gives each eye its careful rectangle; returns (p, rng) as draw_case does."""
    p.eyes = []
    for f, (bx, by, _, _) in zip(faces, boxes):
        bx, by = bx - x0, by - y0
        c, s = math.cos(f.angle), math.sin(f.angle)
        f.ox, f.oy = bx + 0.45 * f.d * s, by - 0.45 * f.d * c
        for e in f.eyes:
            eu, ev = e.fu + e.mirror * e.gu, e.fv + e.gv
            e.cx, e.cy = f.ox + e.fu * c - e.fv * s, f.oy + e.fu * s + e.fv * c
            e.px, e.py = f.ox + eu * c - ev * s, f.oy + eu * s + ev * c
            e.rect = careful_rect(rng, e, p.blur)
            p.eyes.append(e)
    p.rp = max(f.rp for f in faces)
    p.ox, p.oy = faces[0].ox, faces[0].oy
    return p, rng


def draw_group(kind, seed, index):
    """A group from afar: three to five faces with small pupils, each drawn as a face of its
    own (draw_case with `face`), set side by side in rows in one frame, lit by the same flash."""
    rng = np.random.default_rng([seed, KINDS.index(kind), index, 0x4750])
    if kind == "cheek_turned":
        return draw_cheek_group(kind, seed, index, rng)
    faces = [draw_case(kind, seed, index, face=j)[0] for j in range(int(rng.integers(3, 6)))]
    p = Obj(**{k: v for k, v in faces[0].__dict__.items()})
    # the faces' own angles, skin and irises are in truth.json's `faces`
    p.faces, p.angle, p.skin_name, p.iris_name = faces, 0.0, None, None
    p.blur = rng.uniform(0.5, 0.9)
    p.noise = rng.uniform(0.5, 1.6)
    p.jpeg = int(rng.integers(80, 94)) if rng.random() < 0.3 else None
    margin, max_w = 10.0, 1100.0
    x, y, row_h, boxes = margin, margin, 0.0, []
    for f in faces:
        c, s = math.cos(f.angle), math.sin(f.angle)
        # the face ellipse (half axes 0.95 d and 1.3 d about (0, 0.45 d)) turned by its angle
        hx = math.hypot(0.95 * f.d * c, 1.3 * f.d * s) + 3
        hy = math.hypot(0.95 * f.d * s, 1.3 * f.d * c) + 3
        if x + 2 * hx > max_w - margin and boxes:
            x, y, row_h = margin, y + row_h + rng.uniform(2, 12), 0.0
        drop = rng.uniform(0, 0.25 * hy)        # not all heads at one height
        boxes.append((x + hx, y + drop + hy, hx, hy))
        x += 2 * hx + rng.uniform(2, 0.3 * f.d)
        row_h = max(row_h, drop + 2 * hy)
    p.width = int(max(240, max(b[0] + b[2] for b in boxes) + margin))
    p.height = int(max(200, max(b[1] + b[3] for b in boxes) + margin))
    return place_faces(p, faces, boxes, rng)


def draw_cheek_group(kind, seed, index, rng):
    """Two faces cheek to cheek, of about the same size, in a photograph turned by a quarter:
    the second face lies a face's width further along the first face's own u axis, less a
    little overlap, so that the nearer eyes of the two are as far apart as the two eyes of one."""
    faces = [draw_case(kind, seed, index, face=j)[0] for j in range(2)]
    base = faces[0]
    for f in faces[1:]:
        f.angle = base.angle + float(rng.normal(0, 0.05))
    p = Obj(**{k: v for k, v in base.__dict__.items()})
    p.faces, p.angle, p.skin_name, p.iris_name = faces, base.angle, None, None
    p.blur = rng.uniform(0.5, 0.9)
    p.noise = rng.uniform(0.5, 1.6)
    p.jpeg = int(rng.integers(80, 94)) if rng.random() < 0.3 else None
    # half of them under the warm light of warm_turned
    p.cast = (1.0, float(rng.uniform(0.8, 0.9)), float(rng.uniform(0.58, 0.75))) if index % 2 else None
    c0, s0 = math.cos(base.angle), math.sin(base.angle)
    step = 0.5 * (faces[0].d + faces[1].d) * rng.uniform(1.75, 1.95)   # face widths 1.9 d
    centres = [(0.0, 0.0), (step * c0, step * s0)]
    boxes = []
    for f, (cx, cy) in zip(faces, centres):
        c, s = math.cos(f.angle), math.sin(f.angle)
        hx = math.hypot(0.95 * f.d * c, 1.3 * f.d * s) + 3
        hy = math.hypot(0.95 * f.d * s, 1.3 * f.d * c) + 3
        boxes.append((cx, cy, hx, hy))
    margin = 10.0
    x0 = min(b[0] - b[2] for b in boxes) - margin
    y0 = min(b[1] - b[3] for b in boxes) - margin
    p.width = int(max(240, max(b[0] + b[2] for b in boxes) - x0 + margin))
    p.height = int(max(200, max(b[1] + b[3] for b in boxes) - y0 + margin))
    return place_faces(p, faces, boxes, rng, x0, y0)


def draw_strand(rng, e):
    """A hair over one eye: a gentle curve in the eye's own coordinates (u, v from the eye's
    centre), crossing above the pupil somewhere between the upper iris and the lid; two in
    three touch the pupil's edge at most, the others may cross the pupil too."""
    width = rng.uniform(0.8, 2.0)
    if rng.random() < 1 / 3:
        vc = e.gv + rng.uniform(-1.1 * e.b_up, 0.3 * e.rp)
        u0, u1 = e.gu - e.a * rng.uniform(0.5, 1.2), e.gu + e.a * rng.uniform(0.5, 1.2)
        return (u0, u1, vc, rng.uniform(-0.45, 0.45), rng.uniform(-0.3, 0.3) * e.ri, width, e.k)
    for _ in range(50):
        vc = e.gv + rng.uniform(-1.1 * e.b_up, -(e.rp + width / 2 + 0.3))
        slope = rng.uniform(-0.45, 0.45)
        bend = rng.uniform(-0.3, 0.3) * e.ri
        u0, u1 = e.gu - e.a * rng.uniform(0.5, 1.2), e.gu + e.a * rng.uniform(0.5, 1.2)
        pu = np.linspace(u0, u1, 60)
        pv = vc + slope * (pu - e.gu) + bend * ((pu - e.gu) / e.a) ** 2
        if np.min(np.hypot(pu - e.gu, pv - e.gv)) > e.rp + width / 2 + 0.3:
            return (u0, u1, vc, slope, bend, width, e.k)
    return (u0, u1, e.gv - 1.1 * e.b_up, 0.0, 0.0, width, e.k)


def careful_rect(rng, e, blur):
    """What a careful user drags: the whole pupil with some iris around it, about centred."""
    half_min = e.rp + 2 * blur + 2
    side = max(2 * half_min, 2 * e.rp * rng.uniform(1.6, 3.0))
    w = side * rng.uniform(0.9, 1.1)
    h = side * rng.uniform(0.9, 1.1)
    jx = max(0.0, w / 2 - half_min) * rng.uniform(-0.4, 0.4)
    jy = max(0.0, h / 2 - half_min) * rng.uniform(-0.4, 0.4)
    x0, y0 = math.floor(e.px + jx - w / 2), math.floor(e.py + jy - h / 2)
    x1, y1 = math.ceil(e.px + jx + w / 2), math.ceil(e.py + jy + h / 2)
    return [int(x0), int(y0), int(x1 - x0), int(y1 - y0)]


# -------------------------------------------------------------------------- rendering

def face_coords(p, xx, yy):
    c, s = math.cos(p.angle), math.sin(p.angle)
    dx, dy = xx - p.ox, yy - p.oy
    return dx * c + dy * s, -dx * s + dy * c


def render_background_and_face(p, rng, xx, yy, img, labels, skin_m):
    h, w = img.shape[:2]
    # a wall: a neutral, unevenly lit colour
    wall = col(rng.uniform(60, 200, 3)) * 0.5 + col(rng.uniform(80, 180)) * 0.5
    light = 1 + 0.12 * smooth_field(rng, (h, w), 3)
    img[:] = wall * light[..., None]
    for fx, fy, lr, lc in getattr(p, "lights", ()):
        lx, ly = fx * w, fy * h
        x0, x1 = max(0, int(lx - lr - 2)), min(w, int(lx + lr + 3))
        y0, y1 = max(0, int(ly - lr - 2)), min(h, int(ly + lr + 3))
        if x0 >= x1 or y0 >= y1:
            continue
        cov = smoothstep(lr + 0.8, lr - 0.8, np.hypot(xx[y0:y1, x0:x1] - lx, yy[y0:y1, x0:x1] - ly))
        img[y0:y1, x0:x1] = mix(img[y0:y1, x0:x1], lc, cov)
    if p.no_face:
        return
    for f in p.faces or [p]:
        render_face(f, rng, xx, yy, img, labels, skin_m)


def render_face(p, rng, xx, yy, img, labels, skin_m):
    h, w = img.shape[:2]
    d = p.d
    u, v = face_coords(p, xx, yy)
    # the face: an ellipse of skin with shading and pores
    fu, fv = u / (0.95 * d), (v - 0.45 * d) / (1.3 * d)
    fr = np.sqrt(fu * fu + fv * fv)
    face = smoothstep(1.02, 0.98, fr)
    shade = (1 - 0.22 * fr ** 2) * (1 + 0.04 * smooth_field(rng, (h, w), 6))
    skin = p.skin * shade[..., None]
    blot = smooth_field(rng, (h, w), 9) * 0.02
    skin[..., 0] += blot
    skin[..., 1] -= 0.6 * blot
    skin[..., 2] -= 0.4 * blot
    skin *= (1 + 0.02 * ndimage.gaussian_filter(rng.normal(size=(h, w)).astype(np.float32), 1.1))[..., None]
    if p.kind == "border":
        # sunburn: blotchy red over the whole face, strongest where the skin is thin
        burn = np.clip(smooth_field(rng, (h, w), 5), -0.5, 1.5) * 0.06 + 0.04
        skin[..., 0] += burn
        skin[..., 1] -= 0.8 * burn
        skin[..., 2] -= 0.6 * burn
    if p.kind == "animal":
        # fur: fine streaks along the face
        fur = ndimage.gaussian_filter(rng.normal(size=(h, w)).astype(np.float32), (2.5, 0.7))
        skin *= (1 + 0.25 * fur)[..., None]
    # eyebrows
    for side in (-1, 1) if p.kind != "animal" else ():
        bu = (u - side * d / 2) / (0.32 * d)
        bv = (v + 0.33 * d + 0.06 * d * bu * bu) / (0.045 * d + 0.7)
        brow = 0.55 * np.exp(-bv * bv) * smoothstep(1.1, 0.8, np.abs(bu))
        skin = mix(skin, p.skin * 0.3, brow)
    # nose shadow and nostrils
    nose = 0.08 * np.exp(-((np.abs(u) - 0.1 * d) / (0.04 * d)) ** 2) * smoothstep(0.85, 0.3, v / d) * smoothstep(0.15, 0.35, v / d)
    skin *= (1 - nose)[..., None]
    nost_col = col((92, 30, 26)) if p.nostril_red else p.skin * 0.35
    bn = p.baby_nostrils
    if bn:
        nost_col = bn["col"]
    for side in (-1, 1):
        nu, nv = (u - side * 0.12 * d) / (0.055 * d), (v - 0.8 * d) / (0.032 * d)
        if bn:
            nu, nv = (u - side * bn["sep"]) / bn["r"], (v - 0.8 * d) / (bn["r"] / bn["asp"])
        nr = np.sqrt(nu * nu + nv * nv)
        a = smoothstep(1.15, 0.75, nr)
        skin = mix(skin, nost_col * (0.75 + 0.25 * nr[..., None] ** 2), a)
        labels[(nr < 1.2) & (face > 0.5)] = LABELS["nostril"]
    # mouth: closed lips, or an open mouth with a red inside
    mu, mv = u / (0.33 * d), (v - 1.15 * d) / ((0.15 if p.mouth_open else 0.09) * d)
    lips_r = np.sqrt(mu * mu + mv * mv)
    if p.shout:
        mu, mv = u / ((p.shout["w"] + 0.05) * d), (v - 1.2 * d) / ((p.shout["h"] + 0.05) * d)
        lips_r = np.sqrt(mu * mu + mv * mv)
    lip_col = mix(p.skin, col((190, 70, 76)), np.array(0.55, np.float32))
    if p.kind != "animal":
        skin = mix(skin, lip_col, smoothstep(1.08, 0.9, lips_r))
    if p.shout:
        iu, iv = u / (p.shout["w"] * d), (v - 1.2 * d) / (p.shout["h"] * d)
        ir = np.sqrt(iu * iu + iv * iv)
        # darkest deep inside, lighter towards the lips
        inside = p.shout["col"] * (0.55 + 0.45 * np.clip(ir, 0, 1)[..., None] ** 2)
        if p.shout["tongue"]:
            inside = mix(inside, col((186, 70, 76)), smoothstep(0.35, 0.75, iv) * 0.85)
        if p.shout["teeth"]:
            inside = mix(inside, col((232, 226, 212)), smoothstep(-0.62, -0.78, iv) * (np.abs(iu) < 0.7))
        skin = mix(skin, inside, smoothstep(1.05, 0.92, ir))
    if p.mouth_open:
        iu, iv = u / (0.27 * d), (v - 1.15 * d) / (0.11 * d)
        ir = np.sqrt(iu * iu + iv * iv)
        inside = col((120, 22, 24)) * (0.7 + 0.5 * np.clip(iv, -1, 1)[..., None] ** 2)
        tongue = col((190, 60, 64))
        inside = mix(inside, tongue, smoothstep(0.2, 0.7, iv) * 0.8)
        inside = mix(inside, col((228, 222, 206)), smoothstep(-0.55, -0.75, iv) * (np.abs(iu) < 0.8))
        skin = mix(skin, inside, smoothstep(1.05, 0.9, ir))
    labels[(lips_r < 1.1) & (face > 0.5)] = LABELS["mouth"]
    img[:] = mix(img, skin, face)
    skin_m[:] = np.maximum(skin_m, face)     # several faces in a group
    skin_m[(lips_r < 1.1) | (labels == LABELS["nostril"])] = 0

    if p.clothing:
        # a red garment below the chin, with folds; half of them carry a polka-dot band
        cv = v - 1.5 * d
        cloth = smoothstep(-0.02 * d, 0.02 * d, cv)
        folds = 0.8 + 0.2 * np.sin(u / (0.07 * d) + 2 * np.sin(v / (0.2 * d)))
        red = col((200, 26, 36)) * folds[..., None] * (1 + 0.05 * smooth_field(rng, (h, w), 8))[..., None]
        if p.polka:
            band = (cv > 0.15 * d) & (cv < 0.45 * d)
            red = np.where(band[..., None], col((236, 230, 222)) * folds[..., None], red)
            pitch = 2.6 * p.rp + 6
            gu_, gv_ = np.mod(u, pitch) - pitch / 2, np.mod(cv, pitch) - pitch / 2
            dot = smoothstep(0.9 * p.rp + 1, 0.9 * p.rp - 0.5, np.sqrt(gu_ ** 2 + gv_ ** 2)) * band
            red = mix(red, col((196, 24, 34)), dot)
        img[:] = mix(img, red, cloth)
        labels[cloth > 0.5] = LABELS["clothing"]
        skin_m[cloth > 0.5] = 0

    if p.scarf:
        # a knitted scarf under the chin, striped red, folded so the stripes break into blobs
        sc = p.scarf
        cv = v - 1.45 * d
        band = smoothstep(-0.02 * d, 0.02 * d, cv) * smoothstep(0.5 * d, 0.46 * d, cv)
        ca, sa = math.cos(sc["angle"]), math.sin(sc["angle"])
        across = (u * ca + cv * sa) / sc["width"]
        stripe = smoothstep(0.15, 0.0, np.abs(np.mod(across, 2.0) - 0.5) - 0.35)
        # deep creases across the stripes cut them into short, pupil-sized segments
        fold = 0.3 + 0.7 * np.abs(np.sin((u * sa - cv * ca) / sc["fold"] + sc["phase"])) ** 0.6
        knit = 1 + 0.06 * np.sin(u * 2.1) * np.sin(v * 1.7)
        scarf = mix(np.broadcast_to(sc["other"], img.shape).copy(), sc["red"], stripe)
        scarf = scarf * (fold * knit)[..., None]
        img[:] = mix(img, scarf, band)
        labels[(band > 0.5) & (stripe > 0.5)] = LABELS["scarf"]
        skin_m[band > 0.5] = 0

    for su, sv, sr, spread, dim, hue, sat, val in p.patches:
        # a red patch (a bruise, a sore, a red toy) in a shadow that darkens around it
        rr = np.sqrt((u - su) ** 2 + (v - sv) ** 2)
        shadow = np.exp(-(rr / (spread * sr)) ** 2)
        img *= (1 - dim * shadow)[..., None]
        cov = smoothstep(sr + 1.0, sr - 1.0, rr)
        patch = hsv(hue, sat, val * (1 - dim) * (0.8 + 0.2 * np.clip(1 - rr / sr, 0, 1)))
        img[:] = mix(img, patch, cov)
        labels[rr < sr + 1] = LABELS["shadow"]
        skin_m[rr < sr + 1] = 0


def render_beads(p, xx, yy, img, labels, beads=None, label="clothing"):
    u, v = face_coords(p, xx, yy)
    for bu, bv, br, hue, sat, val in (p.beads if beads is None else beads):
        du, dv = (u - bu) / br, (v - bv) / br
        r = np.sqrt(du * du + dv * dv)
        cov = np.clip(0.5 - (r - 1) * br, 0, 1)
        sphere = np.sqrt(np.clip(1 - r * r, 0, 1))
        shade = 0.45 + 0.55 * np.clip(sphere - 0.4 * du - 0.4 * dv, 0, 1)
        bead = hsv(hue, sat, val * shade)
        glint = np.exp(-(((du + 0.35) ** 2 + (dv + 0.35) ** 2) / 0.03))
        bead = mix(bead, np.ones(3, np.float32), glint * 0.9)
        img[:] = mix(img, bead, cov)
        labels[r < 1.3] = LABELS[label]


def render_objects(p, xx, yy, img, labels):
    """Red things in a room: balls, cushions, fruit; lit from the top left, some shiny."""
    u, v = face_coords(p, xx, yy)
    for ou, ov, orad, asp, ang, hue, sat, val, shiny in p.objects:
        ca, sa = math.cos(ang), math.sin(ang)
        du, dv = ((u - ou) * ca + (v - ov) * sa) / orad, (-(u - ou) * sa + (v - ov) * ca) / (orad * asp)
        r = np.sqrt(du * du + dv * dv)
        cov = np.clip(0.5 - (r - 1) * orad, 0, 1)
        sphere = np.sqrt(np.clip(1 - r * r, 0, 1))
        shade = 0.4 + 0.6 * np.clip(sphere - 0.35 * du - 0.35 * dv, 0, 1)
        obj = hsv(hue, sat, val * shade)
        if shiny:
            obj = mix(obj, np.ones(3, np.float32), 0.8 * np.exp(-((du + 0.4) ** 2 + (dv + 0.4) ** 2) / 0.02))
        img[:] = mix(img, obj, cov)
        labels[r < 1.1] = LABELS["object"]


def render_strands(p, xx, yy, imgs, labels, masks):
    """Orange hair over the lids and upper irises, over both photographs alike."""
    c, s = math.cos(p.angle), math.sin(p.angle)
    hue, sat, val = p.hair_col
    pts = np.linspace(0, 1, 60)
    for u0, u1, vc, slope, bend, width, k in p.strands:
        e = p.eyes[k]
        pu = u0 + pts * (u1 - u0)
        pv = vc + slope * (pu - e.gu) + bend * ((pu - e.gu) / e.a) ** 2
        fu = pu * e.mirror       # back from the eye's mirrored u to the face's
        X = e.cx + fu * c - pv * s
        Y = e.cy + fu * s + pv * c
        x0, x1 = int(max(0, X.min() - width - 3)), int(min(p.width, X.max() + width + 4))
        y0, y1 = int(max(0, Y.min() - width - 3)), int(min(p.height, Y.max() + width + 4))
        if x0 >= x1 or y0 >= y1:
            continue
        sl = (slice(y0, y1), slice(x0, x1))
        gx, gy = xx[sl], yy[sl]
        dist = np.full(gx.shape, 1e9, np.float32)
        for a_, b_, c_, d_ in zip(X[:-1], Y[:-1], X[1:], Y[1:]):
            ex, ey = c_ - a_, d_ - b_
            t = np.clip(((gx - a_) * ex + (gy - b_) * ey) / max(ex * ex + ey * ey, 1e-9), 0, 1)
            dist = np.minimum(dist, np.hypot(gx - a_ - t * ex, gy - b_ - t * ey))
        cov = np.clip(0.5 - (dist - width / 2), 0, 1)
        shine = 1 + 0.2 * np.cos(dist / max(width, 0.5) * 3)
        strand = hsv(hue, sat, np.clip(val * shine, 0, 1))
        for img in imgs:
            img[sl] = mix(img[sl], strand, cov)
        labels[sl][cov > 0.3] = LABELS["hair"]
        for m in masks:
            m[sl] *= 1 - cov


def render_shading(p, xx, yy, img, labels):
    u, v = face_coords(p, xx, yy)
    for su, sv, sr, hue, sat, val, amt in p.shades:
        g = np.exp(-((u - su) ** 2 + (v - sv) ** 2) / (2 * sr * sr))
        a = amt * g
        img[:] = mix(img, hsv(hue, sat, val * np.ones_like(g)), a)
        lit = a > 0.2
        if p.kind == "turned_magenta":
            # the eyes stay eyes: a second rectangle on a red eye is not a look-alike's
            lit &= ~np.isin(labels, [LABELS["normal_eye"], LABELS["red_eye"]])
        labels[lit] = LABELS["shading"]


def render_eye(p, e, bufs):
    img_in, img_nat, pupil_m, iris_m, glint_m, red_m, labels, skin_m, xx, yy = bufs
    h, w = img_in.shape[:2]
    rad = 1.6 * e.a + 4
    x0, x1 = max(0, int(e.cx - rad)), min(w, int(e.cx + rad) + 1)
    y0, y1 = max(0, int(e.cy - rad)), min(h, int(e.cy + rad) + 1)
    if x0 >= x1 or y0 >= y1:
        return
    sl = (slice(y0, y1), slice(x0, x1))
    X, Y = xx[sl], yy[sl]
    c, s = math.cos(e.angle), math.sin(e.angle)
    dx, dy = X - e.cx, Y - e.cy
    u = (dx * c + dy * s) * e.mirror
    v = -dx * s + dy * c
    rng = np.random.default_rng(e.iris_seed)

    t = u / e.a
    one = 1 - t * t
    f = np.maximum(-e.b_up * one - v, v - e.b_lo * one)      # > 0 outside the opening
    open_cov = np.clip(0.5 - f, 0, 1)
    sock = 1 - e.sock * np.exp(-((u / (1.4 * e.a)) ** 2 + ((v + 0.3 * e.b_up) / (2.0 * e.b_up)) ** 2))

    su, sv = u - e.gu, v - e.gv
    r = np.sqrt(su * su + sv * sv)
    phi = np.arctan2(sv, su)
    corner = smoothstep(0.55, 1.0, np.abs(t)) * 0.35
    sclera = mix(np.broadcast_to(e.sclera, X.shape + (3,)).copy(), col((208, 150, 146)), corner)
    rho = r / e.ri
    nmax = max(6.0, min(80.0, 2 * math.pi * e.ri / 4.0))
    streak = np.zeros_like(r)
    for _ in range(6):
        n = rng.uniform(nmax / 4, nmax)
        streak += rng.uniform(0.5, 1.0) * np.cos(n * phi + rng.uniform(0, 6.3) + rng.uniform(-3, 3) * rho)
    streak /= 3.5
    outer, inner, light = e.iris
    inner_w = 1 - smoothstep(e.collar - 0.1 * e.ri, e.collar + 0.1 * e.ri, r)
    iris = mix(np.broadcast_to(outer, X.shape + (3,)).copy(), inner, inner_w)
    iris = mix(iris, light, np.clip(streak, 0, 1) * 0.35)
    iris *= (1 + 0.1 * np.clip(streak, -1, 1))[..., None]
    iris *= (1 - e.limbal * smoothstep(0.8, 1.0, rho))[..., None]
    iris_cov = np.clip(0.5 - (r - e.ri), 0, 1)
    contents = mix(sclera, iris, iris_cov)
    contents *= (1 - 0.3 * np.exp(-np.maximum(0, v + e.b_up * one) / (0.35 * e.b_up)))[..., None]

    if e.pasp == 1.0:
        pupil_cov = np.clip(0.5 - (r - e.rp), 0, 1)
        rho_p = r / e.rp
    else:
        # an upright oval: rp is its half height
        rho_p = np.sqrt((su * e.pasp) ** 2 + sv * sv) / e.rp
        pupil_cov = np.clip(0.5 - (rho_p - 1) * e.rp / e.pasp, 0, 1)
    tint = mix(np.ones(3, np.float32), outer / max(float(outer.max()), 1e-3), np.array(e.dark_tint, np.float32))
    dark = (e.dark_v * (1 + 0.25 * rho_p ** 2))[..., None] * tint
    if e.corrected:
        # what an earlier correction left: flat, neutral, a little larger than the pupil
        dark = np.full(rho_p.shape + (3,), e.dark_v, np.float32)
        pupil_cov = np.clip(0.5 - (r - e.rp - 0.8) / 1.6, 0, 1)
    if e.red is not None:
        rd = e.red
        sat = rd["sat"] * (1 - rd["hot"] * np.exp(-(rho_p / max(rd["hot_r"], 1e-3)) ** 2)) if rd["hot"] else rd["sat"]
        val = rd["val"] * (1 - rd["edge"] * rho_p ** 2)
        if rd.get("grad"):
            away = 0.5 + 0.5 * np.clip((su * math.cos(rd["side"]) + sv * math.sin(rd["side"])) / e.rp, -1, 1)
            val = val * (1 - rd["grad"] * away)
            sat = sat * (1 - 0.25 * rd["grad"] * away)
        red = hsv(rd["hue"] + rd["drift"] * rho_p, np.clip(sat, 0, 1), np.clip(val, 0, 1))
        if rd["ring"] > 0:
            centre = dark * 1.2 + np.array([0.05, 0.0, 0.0], np.float32)
            red = mix(centre, red, smoothstep(rd["ring"] - 0.1, rd["ring"] + 0.1, rho_p))
    else:
        red = dark

    lash_w = 0.06 * e.b_up + 0.7
    f_up = -e.b_up * one - v
    lash = 0.85 * np.exp(-(f_up / lash_w) ** 2) * smoothstep(1.08, 0.85, np.abs(t))
    low_line = 0.22 * np.exp(-((v - e.b_lo * one) / (0.04 * e.b_lo + 0.6)) ** 2) * smoothstep(1.05, 0.8, np.abs(t))

    core = np.zeros_like(r)
    halo = np.zeros_like(r)
    grey = 1.0
    for gx, gy, rg, asp, ang, gcol, _where in e.glints:
        du, dv = su - gx, sv - gy
        ca, sa = math.cos(ang), math.sin(ang)
        pu, pv = du * ca + dv * sa, (-du * sa + dv * ca) / asp
        dist = np.sqrt(pu * pu + pv * pv)
        core = np.maximum(core, np.clip(0.5 - (dist - rg), 0, 1))
        halo = np.maximum(halo, 0.12 * np.exp(-(dist / (1.6 * rg)) ** 2))
        grey = gcol
    glint_a = np.maximum(core, halo) * open_cov

    for img, pcol in ((img_in, red), (img_nat, dark)):
        region = img[sl] * sock[..., None]
        region = mix(region, mix(contents, pcol, pupil_cov), open_cov)
        region = mix(region, e.lash, lash)
        region = region * (1 - low_line)[..., None]
        region = mix(region, np.full(3, grey, np.float32), glint_a)
        img[sl] = region
    visible = open_cov * (1 - lash)
    # how much white of the eye shows near the pupil: its share of the ring from 1.2 to 4 pupil
    # radii (a child's or a narrowed eye shows little or none)
    ring = (r >= 1.2 * e.rp) & (r <= 4 * e.rp)
    e.sclera_4r = float(((1 - iris_cov) * visible)[ring].sum() / (math.pi * (16 - 1.44) * e.rp * e.rp))
    pupil_a = pupil_cov * visible
    pupil_m[sl] = np.maximum(pupil_m[sl], pupil_a)
    iris_m[sl] = np.maximum(iris_m[sl], (iris_cov - pupil_cov).clip(0, 1) * visible)
    glint_m[sl] = np.maximum(glint_m[sl], core * visible)
    if e.red is not None:
        red_m[sl] = np.maximum(red_m[sl], pupil_a * (1 - core))
    lab = labels[sl]
    lab[(iris_cov > 0.01) & (open_cov > 0.01)] = LABELS["red_eye" if e.red is not None else "normal_eye"]
    skin_m[sl] *= (1 - open_cov) * (1 - lash)


def jpeg_roundtrip(arr, quality):
    buf = io.BytesIO()
    Image.fromarray(arr).save(buf, format="JPEG", quality=quality)
    buf.seek(0)
    with Image.open(buf) as im:
        return np.asarray(im.convert("RGB"))


def render_case(p, rng):
    h, w = p.height, p.width
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32) + 0.5
    base = np.zeros((h, w, 3), np.float32)
    labels = np.zeros((h, w), np.uint8)
    masks = [np.zeros((h, w), np.float32) for _ in range(5)]   # pupil, iris, glint, red, skin
    pupil_m, iris_m, glint_m, red_m, skin_m = masks
    render_background_and_face(p, rng, xx, yy, base, labels, skin_m)
    render_beads(p, xx, yy, base, labels)
    if p.earrings:
        render_beads(p, xx, yy, base, labels, p.earrings, "earring")
    if p.objects:
        render_objects(p, xx, yy, base, labels)
    img_in, img_nat = base, base.copy()
    for e in p.eyes if not p.no_face else ():
        render_eye(p, e, (img_in, img_nat, pupil_m, iris_m, glint_m, red_m, labels, skin_m, xx, yy))
    if getattr(p, "caruncle", None):
        cr = p.caruncle
        for e in p.eyes:
            # at the nose's end of the opening (+u of the eye, in its own turned frame)
            c, s = math.cos(e.angle), math.sin(e.angle)
            kx, ky = e.cx + e.mirror * 0.9 * e.a * c, e.cy + e.mirror * 0.9 * e.a * s
            rr = np.hypot(xx - kx, yy - ky) / (cr["r"] * e.ri)
            cov = smoothstep(1.15, 0.75, rr)
            for img in (img_in, img_nat):
                img[:] = mix(img, cr["col"] * (0.85 + 0.15 * np.clip(1 - rr, 0, 1))[..., None], cov)
    if p.strands:
        # hair over a pupil hides it: the masks lose what the strands cover
        render_strands(p, xx, yy, (img_in, img_nat), labels, (iris_m, skin_m, pupil_m, red_m))
    # shading lies over everything, eyes included, as light does
    for img in (img_in, img_nat):
        render_shading(p, xx, yy, img, labels)
        if getattr(p, "cast", None):
            img *= np.array(p.cast, np.float32)

    noise_l = rng.normal(size=(h, w, 1)).astype(np.float32) * (p.noise / 255.0)
    noise_c = rng.normal(size=(h, w, 3)).astype(np.float32) * (0.5 * p.noise / 255.0)
    out = []
    for img in (img_in, img_nat):
        img = ndimage.gaussian_filter(img, sigma=(p.blur, p.blur, 0)) + noise_l + noise_c
        arr = np.clip(np.round(img * 255.0), 0, 255).astype(np.uint8)
        if p.jpeg:
            arr = jpeg_roundtrip(arr, p.jpeg)
        out.append(arr)
    soft = [np.clip(np.round(ndimage.gaussian_filter(m, p.blur) * 255), 0, 255).astype(np.uint8)
            for m in masks]
    return out, soft, labels


def truth_of(p):
    eyes = [] if p.no_face else p.eyes
    red = [e for e in eyes if e.red is not None]
    normal = [e for e in eyes if e.red is None]
    inside = lambda e: 0 <= e.px < p.width and 0 <= e.py < p.height
    return {
        "kind": p.kind, "seed": p.seed, "index": p.index, "size": [p.width, p.height],
        # the careful user's rectangles, one per red pupil
        "rects": [e.rect for e in red if inside(e)],
        # a rectangle on each normal eye too: the correction must leave that eye as it is
        "normal_rects": [e.rect for e in normal if inside(e)],
        "red_pupils": [[round(e.px, 2), round(e.py, 2), round(e.rp, 2)] for e in red if inside(e)],
        "normal_pupils": [[round(e.px, 2), round(e.py, 2), round(e.rp, 2)] for e in normal if inside(e)],
        "red_styles": [e.red["style"] for e in red],
        # what colour each red pupil glows: red, or an eye-shine colour
        "pupil_colours": [SHINE_OF_STYLE.get(e.red["style"], "red") for e in red if inside(e)],
        "rp": round(p.rp, 2),
        "iris_radius": round(max(e.ri for e in p.eyes), 2),   # the size of an eye of the picture
        "glints": [[g[6] for g in e.glints] for e in eyes],
        # per red pupil: the share of the ring 1.2 to 4 radii around it where the white shows
        "sclera_4r": [round(e.sclera_4r, 3) for e in red if inside(e)],
        "opening": p.opening,
        # a group: each face's angle, skin, iris, pupil size and whether its eyes are red
        "faces": [{"angle_deg": round(math.degrees(f.angle), 1), "skin": f.skin_name, "iris": f.iris_name,
                   "rp": round(f.rp, 2), "red": any(e.red is not None for e in f.eyes)}
                  for f in p.faces] if p.faces else None,
        "skin": p.skin_name, "iris": p.iris_name, "angle_deg": round(math.degrees(p.angle), 1),
        "blur": round(p.blur, 3), "noise": round(p.noise, 3), "jpeg": p.jpeg,
        "distractors": ([["mouth_open"]] if p.mouth_open else []) + ([["red_nostrils"]] if p.nostril_red else [])
                       + ([["red_clothing", "polka" if p.polka else "plain"]] if p.clothing else [])
                       + [["bead", round(b[2], 1)] for b in p.beads]
                       + [["magenta_shading", round(s[2], 1)] for s in p.shades]
                       + ([["shouting_mouth", "teeth" if p.shout["teeth"] else "no_teeth"]] if p.shout else [])
                       + ([["baby_nostrils", round(p.baby_nostrils["r"], 1)]] if p.baby_nostrils else [])
                       + [["earring_bead", round(b[2], 1)] for b in p.earrings]
                       + ([["scarf_stripes", round(p.scarf["width"], 1)]] if p.scarf else [])
                       + [["shadow_patch", round(q[2], 1)] for q in p.patches]
                       + [["red_object", round(o[2], 1)] for o in p.objects]
                       + ([["hair_strands", len(p.strands)]] if p.strands else [])
                       + ([["sunburnt_border"]] if p.kind == "border" else [])
                       + [["corrected_partner"] for e in eyes if e.corrected],
    }


def generate(kind, seed, index):
    p, rng = draw_case(kind, seed, index)
    (inp, nat), soft, labels = render_case(p, rng)
    return p, inp, nat, soft, labels


def write_case(args):
    kind, seed, index, out = args
    p, inp, nat, soft, labels = generate(kind, seed, index)
    d = Path(out) / f"{kind}_{index:02d}"
    d.mkdir(parents=True, exist_ok=True)
    # compress_level 1: these are scratch files, written and read once per run
    save = lambda a, name: Image.fromarray(a).save(d / name, compress_level=1)
    save(inp, "input.png")
    save(nat, "natural.png")
    for m, name in zip(soft, ("pupil.png", "iris.png", "glint.png", "redeye.png", "skin.png")):
        save(m, name)
    save(labels, "labels.png")
    (d / "truth.json").write_text(json.dumps(truth_of(p), indent=1) + "\n")
    return d.name


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog=__doc__.split("\n\n", 1)[1])
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--per-kind", type=int, default=8, help="cases of each kind (8)")
    ap.add_argument("--kinds", default=",".join(KINDS), help="comma-separated subset of: " + ", ".join(KINDS))
    ap.add_argument("--out", type=Path, required=True)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = ap.parse_args(argv)
    kinds = [k for k in args.kinds.split(",") if k]
    unknown = [k for k in kinds if k not in KINDS]
    if unknown:
        ap.error("unknown kind: " + ", ".join(unknown))
    work = [(k, args.seed, i, str(args.out)) for k in kinds for i in range(args.per_kind)]
    args.out.mkdir(parents=True, exist_ok=True)
    # a case left from a larger earlier set would be scored with this one: only case folders go
    wanted = {f"{k}_{i:02d}" for k, _, i, _ in work}
    for old in args.out.iterdir():
        if old.is_dir() and (old / "truth.json").is_file() and old.name not in wanted:
            for f in old.iterdir():
                f.unlink()
            old.rmdir()
    with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        names = list(pool.map(write_case, work))
    print(f"{len(names)} cases in {args.out}")


if __name__ == "__main__":
    main()
