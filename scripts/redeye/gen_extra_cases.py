#!/usr/bin/python3
"""Extra red-eye cases for the kinds the shared benchmark generator draws rarely or not at all.

It builds on that generator (gen_cases.py, given with --gen) for the face, the eyes and the
rendering, then forces one of three kinds on each case, in turn:

  overlap  two or three rectangles on one eye: a second rectangle of another size around it, a
           small one nested in a loose one, or two that each hold part of the pupil
  ring     a red ring around a dark centre (a partial red-eye), the centre from half to four
           fifths of the pupil's radius
  noisy    strong sensor noise (and often JPEG) with little blur, so that the rim of the pupil
           breaks up into specks

The cases are written in the layout the benchmark's score.py reads (input.png, reference.png,
pupil.png, glint.png, rects.txt, meta.json); the output depends only on --seed and the index.

  gen_extra_cases.py --gen PATH/TO/gen_cases.py --seed 1 --count 30 --out extra
"""

import argparse
import importlib.util
import json
import math
from pathlib import Path

import numpy as np
from PIL import Image

KINDS = ("overlap", "ring", "noisy")


def load_generator(path):
    found = importlib.util.spec_from_file_location("gen_cases", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def rect_of(gc, rng, e, p):
    return gc.make_rect(rng, e, 2.0 * p["blur"] + 1.0, True)


def force_overlap(gc, rng, p):
    eyes = [e for e in p["eyes"] if e.has_rect]
    rects = [rect_of(gc, rng, e, p) for e in eyes]
    extra = []
    for k, e in enumerate(eyes):
        mode = ("second", "nested", "split")[int(rng.integers(3))]
        if mode == "second":
            extra.append(rect_of(gc, rng, e, p))
        elif mode == "nested":
            # a loose rectangle, and a tight one inside it drawn again later
            x, y, w, h = rects[k]
            pad = int(math.ceil(e.rp * rng.uniform(1.5, 2.5)))
            rects[k] = (x - pad, y - pad, w + 2 * pad, h + 2 * pad)
            extra.append((x, y, w, h))
        else:
            x, y, w, h = rects[k]
            cut = e.px + rng.uniform(-0.4, 0.4) * e.rp
            ov = max(2, int(rng.uniform(0.15, 0.5) * e.rp))
            rects[k] = (x, y, max(1, int(math.ceil(cut)) + ov - x), h)
            right_x = int(math.floor(cut)) - ov
            extra.append((right_x, y + int(rng.integers(-2, 3)), x + w - right_x, h))
    p["rects"] = rects + extra
    p["scenarios"] = sorted(set(p["scenarios"]) | {"overlap"})


def force_ring(gc, rng, p):
    for e in p["eyes"]:
        if not e.is_red:
            continue
        e.red = gc.draw_red(rng, "partial", True)
        e.red["ring"] = rng.uniform(0.5, 0.8)
    p["red_kind"] = "partial"


def force_noisy(gc, rng, p):
    p["noise"] = rng.uniform(5.0, 9.0)
    p["blur"] = rng.uniform(0.4, 0.9)
    p["jpeg"] = int(rng.integers(60, 85)) if rng.random() < 0.5 else None


def generate(gc, seed, index):
    rng = np.random.default_rng([seed, index, 0x6578])
    p = gc.draw_case(rng, True, index)
    kind = KINDS[index % len(KINDS)]
    {"overlap": force_overlap, "ring": force_ring, "noisy": force_noisy}[kind](gc, rng, p)
    return kind, p, gc.render_case(p, rng)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--gen", type=Path, required=True, help="the benchmark's gen_cases.py")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=30)
    ap.add_argument("--out", type=Path, required=True)
    args = ap.parse_args(argv)
    gc = load_generator(args.gen)
    args.out.mkdir(parents=True, exist_ok=True)
    for i in range(args.count):
        kind, p, (inp, ref, pupil, glint) = generate(gc, args.seed, i)
        d = args.out / f"case_{i:03d}"
        d.mkdir(exist_ok=True)
        Image.fromarray(inp).save(d / "input.png", optimize=True)
        Image.fromarray(ref).save(d / "reference.png", optimize=True)
        Image.fromarray(pupil).save(d / "pupil.png", optimize=True)
        Image.fromarray(glint).save(d / "glint.png", optimize=True)
        (d / "rects.txt").write_text("".join(f"{x} {y} {w} {h}\n" for x, y, w, h in p["rects"]))
        meta = gc.meta_of(p, args.seed, i)
        meta["extra_kind"] = kind
        (d / "meta.json").write_text(json.dumps(meta, indent=1) + "\n")
        print(f"{d.name}: {kind:7s} {p['width']}x{p['height']} r={p['rp']:.1f} {p['red_kind']:8s} "
              f"iris={p['iris_name']} noise={p['noise']:.1f} jpeg={p['jpeg']} rects={len(p['rects'])}")


if __name__ == "__main__":
    main()
