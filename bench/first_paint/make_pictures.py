#!/usr/bin/python3
"""Writes the pictures bench/first_paint/run.sh opens, into the folder given:

photo.jpg     6000 x 4000, quality 92, 4:2:0: smooth shading, edges and grain like a photograph,
              in shades of magenta (the colour the probe looks for)
photo-6.jpg   the same pixels with an EXIF orientation tag of 6 (shown 4000 x 6000)
small.jpg     400 x 300, the same kind of picture

Needs numpy and PIL (Debian: python3-numpy, python3-pil).
"""
import sys
from pathlib import Path

import numpy as np
from PIL import Image


def photo_like(width, height, seed=7):
    rng = np.random.default_rng(seed)
    u = np.linspace(0, 1, width, dtype=np.float32)[None, :]
    v = np.linspace(0, 1, height, dtype=np.float32)[:, None]
    grain = rng.integers(-8, 8, size=(height, width), dtype=np.int16).astype(np.float32)
    checker = ((np.arange(width)[None, :] // 150 + np.arange(height)[:, None] // 150) % 2).astype(np.float32)
    r = 205 + 40 * np.sin(6 * u + 2 * v) + grain
    g = 45 + 30 * np.cos(5 * v - 3 * u) + grain
    b = 160 + 60 * checker + grain
    rgb = np.stack([r, g, b], axis=-1)
    return Image.fromarray(np.clip(rgb, 0, 255).astype(np.uint8), "RGB")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    big = photo_like(6000, 4000)
    big.save(out / "photo.jpg", quality=92, subsampling=2)
    exif = Image.Exif()
    exif[0x0112] = 6
    big.save(out / "photo-6.jpg", quality=92, subsampling=2, exif=exif.tobytes())
    photo_like(400, 300).save(out / "small.jpg", quality=92, subsampling=2)


if __name__ == "__main__":
    main()
