#!/usr/bin/python3
"""Which stage of the search leaves each missed red pupil out.

usage: trace.py VARIANT_DIR --cli PATH [--all] [--photo NAME]

VARIANT_DIR is a folder as variants.py writes it (photos, cases.json) or a red-eye set in the
same form. Every photo is searched with KESTRIN_DETECT_TRACE set; for each red pupil the trace's
records near it are read and the first stage that has nothing for it is named:

  candidate  no candidate of the red (or glow) search within the pupil's radius
  refine     candidates, but none passed the close look (the reasons are counted)
  clearest   a blob, left out as the same pupil as a clearer blob elsewhere
  beside     left out as a spot beside a larger, clearer pupil
  iris       the blob's iris did not pass (HasIris)
  pair       in an iris, but paired with nothing and not alone-worthy (the pair records with
             the annotated partner are shown)
  found      a proposed rectangle holds it

A pupil counts as the glow search's when the variant's cases name a shine colour. With --all the
found pupils are listed too.
"""

import argparse
import json
import math
import os
import subprocess
import sys
from collections import Counter
from pathlib import Path


def parse(stderr):
    cands, refines, blobs, pairs = [], [], [], []
    for line in stderr.splitlines():
        w = line.split()
        if not w:
            continue
        if w[0] == "cand":
            cands.append(dict(kind=w[1], x=float(w[2]), y=float(w[3]), r=float(w[4]), resp=int(w[5])))
        elif w[0] == "refine":
            rec = dict(kind=w[1], x=float(w[2]), y=float(w[3]), r=float(w[4]), why=w[5])
            if w[5] == "ok":
                rec.update(bx=float(w[6]), by=float(w[7]), br=float(w[8]))
            refines.append(rec)
        elif w[0] == "blob":
            rec = dict(stage=w[1], kind=w[2], x=float(w[3]), y=float(w[4]), r=float(w[5]))
            for kv in w[6:]:
                k, v = kv.split("=")
                rec[k] = v
            blobs.append(rec)
        elif w[0] == "pair":
            pairs.append(dict(kind=w[1], a=(float(w[2]), float(w[3])), b=(float(w[4]), float(w[5])), why=w[6]))
    return cands, refines, blobs, pairs


def near(x, y, px, py, r):
    return math.hypot(x - px, y - py) <= r


def holds(rect, px, py, r):
    x, y, w, h = rect
    return (x - 1 <= px - r and px + r <= x + w + 1 and y - 1 <= py - r and py + r <= y + h + 1
            and max(w, h) <= 8 * 2 * r + 8)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("variant")
    ap.add_argument("--cli", required=True)
    ap.add_argument("--all", action="store_true")
    ap.add_argument("--photo")
    args = ap.parse_args()
    root = Path(args.variant)
    cases = json.loads((root / "cases.json").read_text())
    stages = Counter()
    reasons = Counter()
    env = dict(os.environ, KESTRIN_DETECT_TRACE="1")
    for photo in cases["photos"]:
        if args.photo and args.photo not in photo["file"]:
            continue
        eyes = [e for e in photo["eyes"] if e.get("red")]
        if not eyes:
            continue
        run = subprocess.run([args.cli, "detect", str(root / photo["file"])], capture_output=True, text=True,
                             env=env)
        rects = []
        for line in run.stdout.splitlines():
            parts = line.strip().split(",")
            if len(parts) == 4:
                try:
                    rects.append(tuple(int(v) for v in parts))
                except ValueError:
                    pass
        cands, refines, blobs, pairs = parse(run.stderr)
        for e in eyes:
            px, py = e["pupil_center"]
            pr = e["pupil_radius"]
            kind = "g" if e.get("shine") else "r"
            reach = max(3.0, pr)
            found = any(holds(r, px, py, pr) for r in rects)
            mine_c = [c for c in cands if c["kind"] == kind and near(c["x"], c["y"], px, py, reach)]
            mine_r = [r for r in refines if r["kind"] == kind and near(r["x"], r["y"], px, py, reach)]
            ok = [r for r in mine_r if r["why"] == "ok" and near(r["bx"], r["by"], px, py, reach)]
            def at(stage):
                return [b for b in blobs if b["stage"] == stage and b["kind"] == kind
                        and near(b["x"], b["y"], px, py, reach)]
            clear, apart = at("clearest"), at("apart")
            eye = at("eye")
            if found:
                stage = "found"
            elif not mine_c:
                stage = "candidate"
            elif not ok:
                stage = "refine"
                for r in mine_r:
                    reasons[r["why"]] += 1
            elif not clear:
                stage = "clearest"
            elif not apart:
                stage = "beside"
            elif kind == "g" and not at("tolook"):
                stage = "tolook"
            elif not eye:
                stage = "eye?"
            elif eye[0]["iris"] == "0" and kind == "r":
                stage = "iris"
            elif kind == "g" and eye[0]["shine"] == "0":
                stage = "shine-pupil"
            else:
                stage = "pair"
            stages[stage] += 1
            if stage == "found" and not args.all:
                continue
            print(f"{photo['file']} ({px:.0f},{py:.0f}) r={pr:.1f} {kind}: {stage}")
            if stage == "refine":
                print("   refine:", dict(Counter(r["why"] for r in mine_r)),
                      "cands", [(round(c["r"], 1), c["resp"]) for c in mine_c[:6]])
            for b in (eye or apart or clear)[:1]:
                print("   blob:", " ".join(f"{k}={v}" for k, v in b.items() if k not in ("stage", "kind")))
            if stage in ("pair", "shine-pupil", "iris"):
                for p in pairs:
                    if p["kind"] != kind:
                        continue
                    ends = [p["a"], p["b"]]
                    if any(near(x, y, px, py, reach) for x, y in ends):
                        other = ends[1] if near(*ends[0], px, py, reach) else ends[0]
                        partner = [o for o in eyes if o is not e and near(*other, *o["pupil_center"],
                                                                        max(3.0, o["pupil_radius"]))]
                        if partner:
                            print(f"   pair with ({other[0]:.0f},{other[1]:.0f}): {p['why']}")
    print("stages:", dict(stages))
    if reasons:
        print("refine reasons:", dict(reasons))


if __name__ == "__main__":
    sys.exit(main())
