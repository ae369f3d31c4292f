#!/usr/bin/python3
"""Writes a corpus of studio-like originals for the benchmarks: dishes on a table, in the sizes
and kinds a shoot brings home.

    OUT/jpg/dish_NNNN.jpg   baseline JPEG, quality 92, 4:2:2 (about 10 MB at 6000 x 4000)
    OUT/tif/dish_NNNN.tif   8-bit RGB TIFF; even numbers LZW, odd numbers uncompressed
    OUT/psd/dish_NNNN.psd   8-bit RGB Photoshop file, merged picture only; even numbers
                            PackBits (RLE), odd numbers raw

Every picture is made from its seed and number alone (numpy's seeded generator and PIL's
drawing), so the same Debian packages give the same files. Needs python3-pil and python3-numpy.

    bench/make_corpus.py OUT [--jpeg N] [--tiff N] [--psd N] [--size WxH] [--noise SIGMA]
                             [--quality Q] [--seed S] [--jobs J]

Defaults: 200 JPEG, 20 TIFF, 20 PSD of 6000 x 4000. --noise sets the grain (8-bit levels), which
mostly sets the JPEG size. Files already there with the right size are kept.
"""
import argparse
import os
import struct
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np
from PIL import Image, ImageDraw, ImageFilter


def scene(w, h, seed, number, noise):
    """An RGB picture of a table with plates and food, with fine grain like a camera's."""
    rng = np.random.default_rng([seed, number])
    sw, sh = max(16, w // 10), max(16, h // 10)
    # table: a wood-like two-tone gradient with soft stripes, lit from one corner
    yy, xx = np.mgrid[0:sh, 0:sw].astype(np.float32)
    angle = rng.uniform(0.0, np.pi)
    t = (xx / sw) * np.cos(angle) + (yy / sh) * np.sin(angle)
    t = (t - t.min()) / (np.ptp(t) + 1e-6)
    stripes = 0.5 + 0.5 * np.sin(yy * rng.uniform(0.2, 0.6) + xx * rng.uniform(0.0, 0.1))
    warm, dark = rng.uniform(90, 200, 3), rng.uniform(30, 110, 3)
    light = 1.1 - 0.45 * np.hypot(xx / sw - 0.2, yy / sh - 0.2)
    table = (warm * (1 - t[..., None]) + dark * t[..., None]) * (0.85 + 0.15 * stripes[..., None])
    table *= light[..., None]
    small = Image.fromarray(np.clip(table, 0, 255).astype(np.uint8), "RGB")
    draw = ImageDraw.Draw(small)
    for _ in range(int(rng.integers(1, 5))):
        cx, cy = rng.uniform(0.2, 0.8) * sw, rng.uniform(0.2, 0.8) * sh
        r = rng.uniform(0.12, 0.3) * sh
        shadow = tuple(int(v) for v in rng.uniform(20, 60, 3))
        draw.ellipse([cx - 1.3 * r + r * 0.08, cy - r + r * 0.1, cx + 1.3 * r + r * 0.08, cy + r + r * 0.1], fill=shadow)
        draw.ellipse([cx - 1.3 * r, cy - r, cx + 1.3 * r, cy + r], fill=tuple(int(v) for v in rng.uniform(215, 250, 3)))
        draw.ellipse([cx - r, cy - 0.75 * r, cx + r, cy + 0.75 * r], fill=tuple(int(v) for v in rng.uniform(190, 235, 3)))
        for _ in range(int(rng.integers(5, 16))):
            fx, fy = cx + rng.uniform(-0.65, 0.65) * r, cy + rng.uniform(-0.45, 0.45) * r
            fr = rng.uniform(0.06, 0.22) * r
            colour = tuple(int(v) for v in rng.uniform(25, 235, 3))
            points = [(fx + fr * np.cos(a) * rng.uniform(0.6, 1.3), fy + fr * np.sin(a) * rng.uniform(0.6, 1.3))
                      for a in np.linspace(0.0, 2 * np.pi, 9)[:-1]]
            draw.polygon(points, fill=colour)
    small = small.filter(ImageFilter.GaussianBlur(0.8))
    big = Image.fromarray(np.asarray(small.resize((w, h), Image.BICUBIC)))
    # sharp full-size detail: chopsticks and plate rims
    draw = ImageDraw.Draw(big)
    for _ in range(int(rng.integers(1, 4))):
        x0, y0 = rng.uniform(0, w), rng.uniform(0, h)
        x1, y1 = x0 + rng.uniform(-0.4, 0.4) * w, y0 + rng.uniform(-0.4, 0.4) * h
        draw.line([x0, y0, x1, y1], fill=tuple(int(v) for v in rng.uniform(120, 220, 3)), width=int(rng.integers(12, 40)))
    pixels = np.asarray(big, dtype=np.float32)
    grain = rng.standard_normal((h, w), dtype=np.float32) * noise
    pixels += grain[..., None]
    pixels += rng.standard_normal((h, w, 3), dtype=np.float32) * (noise * 0.5)
    np.clip(pixels, 0, 255, out=pixels)
    return pixels.astype(np.uint8)


def packbits_literal(plane):
    """PackBits of each row of plane (rows x columns bytes) as literal runs of up to 128 bytes:
    what a photo's grain leaves of PackBits in practice. Returns (row byte counts, data)."""
    rows, cols = plane.shape
    full, rest = divmod(cols, 128)
    parts = []
    if full:
        body = plane[:, :full * 128].reshape(rows, full, 128)
        head = np.full((rows, full, 1), 127, np.uint8)
        parts.append(np.concatenate([head, body], axis=2).reshape(rows, -1))
    if rest:
        parts.append(np.concatenate([np.full((rows, 1), rest - 1, np.uint8), plane[:, full * 128:]], axis=1))
    encoded = np.concatenate(parts, axis=1)
    return [encoded.shape[1]] * rows, encoded.tobytes()


def write_psd(path, pixels, rle):
    h, w, _ = pixels.shape
    with open(path + ".part", "wb") as f:
        f.write(b"8BPS" + struct.pack(">H", 1) + b"\0" * 6)
        f.write(struct.pack(">HIIHH", 3, h, w, 8, 3))
        f.write(struct.pack(">I", 0))  # colour mode data
        f.write(struct.pack(">I", 0))  # image resources
        f.write(struct.pack(">I", 0))  # layer and mask information
        planes = [np.ascontiguousarray(pixels[:, :, c]) for c in range(3)]
        if rle:
            encoded = [packbits_literal(p) for p in planes]
            f.write(struct.pack(">H", 1))
            for counts, _ in encoded:
                f.write(struct.pack(">%dH" % len(counts), *counts))
            for _, data in encoded:
                f.write(data)
        else:
            f.write(struct.pack(">H", 0))
            for p in planes:
                f.write(p.tobytes())
    os.replace(path + ".part", path)


def make(job):
    kind, number, a = job
    folder = os.path.join(a.out, kind)
    path = os.path.join(folder, "dish_%04d.%s" % (number, kind))
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return path
    offset = {"jpg": 0, "tif": 100000, "psd": 200000}[kind]
    pixels = scene(a.w, a.h, a.seed, offset + number, a.noise)
    if kind == "psd":
        write_psd(path, pixels, rle=number % 2 == 0)
        return path
    picture = Image.fromarray(pixels, "RGB")
    part = path + ".part"
    if kind == "jpg":
        picture.save(part, "JPEG", quality=a.quality, subsampling=1, optimize=False)
    else:
        picture.save(part, "TIFF", compression="tiff_lzw" if number % 2 == 0 else None)
    os.replace(part, path)
    return path


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("out")
    p.add_argument("--jpeg", type=int, default=200)
    p.add_argument("--tiff", type=int, default=20)
    p.add_argument("--psd", type=int, default=20)
    p.add_argument("--size", default="6000x4000")
    p.add_argument("--noise", type=float, default=8.0)
    p.add_argument("--quality", type=int, default=92)
    p.add_argument("--seed", type=int, default=1729)
    p.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    a = p.parse_args()
    a.w, a.h = (int(v) for v in a.size.lower().split("x"))
    for kind in ("jpg", "tif", "psd"):
        os.makedirs(os.path.join(a.out, kind), exist_ok=True)
    jobs = [("jpg", i, a) for i in range(a.jpeg)] + [("tif", i, a) for i in range(a.tiff)] \
        + [("psd", i, a) for i in range(a.psd)]
    with ProcessPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for path in pool.map(make, jobs):
            print("%8.1f MB  %s" % (os.path.getsize(path) / 1e6, path), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
