#!/usr/bin/python3
"""The red-eye guard on the shared photographs: runs kestrin-cli over them and compares the
corrected pixels and the rectangles found with a recorded table.

For every photograph of SHARED/real (its eye rectangles from cases.json) and every case of
SHARED/cases (rects.txt) it runs

  kestrin-cli correct INPUT -o OUT.bmp --eye ... --strip-metadata   hash of OUT.bmp's pixel rows
  kestrin-cli detect INPUT                                          the rectangles it prints

The photographs are third-party files: only hashes and rectangles go into the table, and the
corrected images are written to a temporary folder that is removed at the end.

  guard_shared.py            compare with the table; exit 1 and name each case that differs
  guard_shared.py --record   write the table anew (after a deliberate change of the output)

Without the shared folder it says so and exits 0, so that it can run anywhere.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HEADER = (
    "# The red-eye guard on the shared photographs (scripts/redeye/guard_shared.py): per photograph\n"
    "# the SHA-256 (first 16 hex digits) of the corrected pixels and the rectangles the search\n"
    "# finds (X,Y,W,H;...). Hashes and rectangles only: the photographs are third-party.\n"
    "# Written by guard_shared.py --record; never edited by hand.\n"
    "# name corrected detected\n"
)


def exif_orientation(path):
    """The EXIF orientation of a JPEG (1 when it has none), read from its first APP1 segment."""
    data = Path(path).read_bytes()[:256 * 1024]
    if data[:2] != b"\xff\xd8":
        return 1
    i = 2
    while i + 4 <= len(data) and data[i] == 0xFF:
        marker, size = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        seg = data[i + 4:i + 2 + size]
        if marker == 0xE1 and seg[:6] == b"Exif\0\0":
            tiff = seg[6:]
            order = "<" if tiff[:2] == b"II" else ">"
            (ifd,) = struct.unpack(order + "I", tiff[4:8])
            (count,) = struct.unpack(order + "H", tiff[ifd:ifd + 2])
            for k in range(count):
                entry = tiff[ifd + 2 + 12 * k:ifd + 14 + 12 * k]
                tag, kind = struct.unpack(order + "HH", entry[:4])
                if tag == 0x0112 and kind == 3:
                    value = struct.unpack(order + "H", entry[8:10])[0]
                    return value if 1 <= value <= 8 else 1
            return 1
        if marker == 0xDA:
            break
        i += 2 + size
    return 1


def upright_rect(rect, orientation, width, height):
    """A rectangle in stored pixels as it lies in the photograph turned upright."""
    x, y, w, h = rect
    return {
        1: (x, y, w, h),
        2: (width - x - w, y, w, h),
        3: (width - x - w, height - y - h, w, h),
        4: (x, height - y - h, w, h),
        5: (y, x, h, w),
        6: (height - y - h, x, h, w),
        7: (height - y - h, width - x - w, h, w),
        8: (y, width - x - w, h, w),
    }[orientation]


def cases(shared):
    """(name, input path, rectangles) for every photograph and drawn case of the shared folder."""
    found = []
    real = shared / "real"
    if (real / "cases.json").exists():
        for photo in json.loads((real / "cases.json").read_text())["photos"]:
            src = real / photo["file"]
            if not src.exists():
                continue
            o = exif_orientation(src) if src.suffix.lower() in (".jpg", ".jpeg") else 1
            w, h = photo["size"]
            rects = [upright_rect(e["rect"], o, w, h) for e in photo["eyes"]]
            found.append(("real/" + photo["file"], src, rects))
    drawn = shared / "cases"
    if drawn.is_dir():
        for case in sorted(p for p in drawn.iterdir() if (p / "input.png").exists()):
            lines = (case / "rects.txt").read_text().split("\n") if (case / "rects.txt").exists() else []
            rects = [tuple(int(v) for v in line.split()) for line in lines if line.strip()]
            found.append(("cases/" + case.name, case / "input.png", rects))
    return found


def bmp_pixels_hash(path):
    """SHA-256 of a BMP's size and pixel rows: what the image is, not how its header is laid out."""
    data = Path(path).read_bytes()
    if data[:2] != b"BM":
        raise ValueError("not a BMP: %s" % path)
    (offset,) = struct.unpack("<I", data[10:14])
    width, height = struct.unpack("<ii", data[18:26])
    (bits,) = struct.unpack("<H", data[28:30])
    stride = (width * bits + 31) // 32 * 4
    digest = hashlib.sha256(struct.pack("<iiH", width, height, bits))
    digest.update(data[offset:offset + stride * abs(height)])
    return digest.hexdigest()[:16]


def run_case(cli, tmp, index, case):
    name, src, rects = case
    out = Path(tmp) / ("%03d.bmp" % index)
    eyes = [arg for r in rects for arg in ("--eye", "%d,%d,%d,%d" % tuple(r))]
    corrected = "no-rectangles"
    if eyes:
        p = subprocess.run([cli, "correct", str(src), "-o", str(out), *eyes, "--strip-metadata"],
                           capture_output=True, text=True)
        if p.returncode != 0:
            return name, None, "correct failed (%d): %s" % (p.returncode, p.stderr.strip())
        corrected = bmp_pixels_hash(out)
        out.unlink()
    p = subprocess.run([cli, "detect", str(src)], capture_output=True, text=True)
    if p.returncode != 0:
        return name, None, "detect failed (%d): %s" % (p.returncode, p.stderr.strip())
    detected = ";".join(line.strip() for line in p.stdout.splitlines() if line.strip()) or "-"
    return name, (corrected, detected), None


def read_table(path):
    table = {}
    if path.exists():
        for line in path.read_text().splitlines():
            if line.strip() and not line.startswith("#"):
                name, corrected, detected = line.split()
                table[name] = (corrected, detected)
    return table


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cli", default=str(ROOT / "build/release/tools/kestrin-cli"),
                    help="the kestrin-cli to run (default: the release build that ./scripts/run.sh makes)")
    ap.add_argument("--shared", default=str(ROOT.parent / "shared/redeye"),
                    help="the shared red-eye folder (default: ../shared/redeye beside the repository)")
    ap.add_argument("--table", default=str(ROOT / "scripts/redeye/guard_shared.txt"),
                    help="the recorded table (default: scripts/redeye/guard_shared.txt)")
    ap.add_argument("--record", action="store_true", help="write the table instead of comparing")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = ap.parse_args()

    shared = Path(args.shared)
    if not shared.is_dir():
        print("guard_shared: skipped, no shared red-eye folder at %s" % shared)
        return 0
    if not os.access(args.cli, os.X_OK):
        print("guard_shared: no kestrin-cli at %s; build it first:\n"
              "  ./scripts/run.sh builds it in build/release" % args.cli, file=sys.stderr)
        return 2
    todo = cases(shared)
    if not todo:
        print("guard_shared: skipped, no photographs or cases in %s" % shared)
        return 0

    results, failures = {}, []
    with tempfile.TemporaryDirectory(prefix="kestrin-guard-") as tmp:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for name, outcome, error in pool.map(lambda ic: run_case(args.cli, tmp, *ic), enumerate(todo)):
                if error:
                    failures.append("%s: %s" % (name, error))
                else:
                    results[name] = outcome
    for f in failures:
        print("guard_shared: " + f, file=sys.stderr)
    if failures:
        return 1

    table_path = Path(args.table)
    if args.record:
        table_path.write_text(HEADER + "".join("%s %s %s\n" % (n, *results[n]) for n, _, _ in todo))
        print("guard_shared: recorded %d cases in %s" % (len(results), table_path))
        return 0

    table = read_table(table_path)
    differ = 0
    for name, _, _ in todo:
        was, now = table.get(name), results[name]
        if was is None:
            print("%s: not in the table" % name)
            differ += 1
        elif was != now:
            what = [k for k, a, b in zip(("correction", "search"), was, now) if a != b]
            print("%s: the %s changed (recorded %s %s, now %s %s)" % (name, " and the ".join(what), *was, *now))
            differ += 1
    if differ:
        print("guard_shared: %d of %d cases differ. If the change is deliberate, record anew with\n"
              "  scripts/redeye/guard_shared.py --record\nand review the table's diff." % (differ, len(todo)))
        return 1
    print("guard_shared: all %d cases as recorded" % len(todo))
    return 0


if __name__ == "__main__":
    sys.exit(main())
