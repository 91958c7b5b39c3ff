"""Seed corpora for the fuzz targets, from the test images in tests/data/corpus/."""
import os
import sys

# fuzz_seeds.py CORPUS OUT TARGET...: every target gets a folder, seeded or not.
corpus, out, targets = sys.argv[1], sys.argv[2], sys.argv[3:]
modules = {".bmp": 0, ".dib": 0, ".png": 1, ".tif": 2, ".tiff": 2, ".gif": 3,
           ".jpg": 4, ".jpeg": 4, ".pbm": 5, ".pgm": 5, ".ppm": 5, ".pnm": 5, ".pfm": 5,
           ".webp": 6, ".heic": 7, ".avif": 8}
seeded = ("fuzz_load", "fuzz_formats", "fuzz_dib", "fuzz_warp", "fuzz_scale", "fuzz_lines")
for name in set(targets) | set(seeded):
    os.makedirs(os.path.join(out, name), exist_ok=True)
count = 0
for folder, _, files in os.walk(corpus):
    for f in files:
        ext = os.path.splitext(f)[1].lower()
        if ext not in modules:
            continue
        path = os.path.join(folder, f)
        if os.path.getsize(path) > 200000:
            continue
        data = open(path, "rb").read()
        count += 1
        for target in ("fuzz_load", "fuzz_formats"):
            with open(os.path.join(out, target, f"{count:04d}{ext}"), "wb") as g:
                g.write(bytes([modules[ext]]) + data)
        if ext in (".webp", ".heic", ".avif", ".tif", ".tiff"):
            # The same files through full records (frames, pages, metadata,
            # alpha, deep samples).
            with open(os.path.join(out, "fuzz_formats", f"{count:04d}-full{ext}"), "wb") as g:
                g.write(bytes([modules[ext] + 9]) + data)
        if ext == ".bmp" and len(data) > 14:
            with open(os.path.join(out, "fuzz_dib", f"{count:04d}.dib"), "wb") as g:
                g.write(data[14:])
        if f.endswith(".dib") or f.endswith(".bin"):
            with open(os.path.join(out, "fuzz_dib", f"{count:04d}.raw"), "wb") as g:
                g.write(data)
for name, seeds in (("fuzz_warp", [bytes(range(64)), bytes([3, 0, 20, 0, 9, 0, 0xC2, 1, 5, 0] + [0] * 40)]),
                    ("fuzz_scale", [bytes(range(48)), bytes([1, 0, 10, 0, 10, 0, 20, 0, 0, 0, 7, 0, 0, 0, 1, 3])]),
                    ("fuzz_lines", [bytes([i, 0, 100, 0, 0, 0, 50, 0, 0, 0, 128]) for i in range(21)])):
    for i, seed in enumerate(seeds):
        with open(os.path.join(out, name, f"seed{i}"), "wb") as g:
            g.write(seed)
print(f"seeds: {count} files from {corpus}")
