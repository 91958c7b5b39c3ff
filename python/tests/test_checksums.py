"""The package gives the C calls' results bit for bit: the wide seeded
sources of tests/determinism/checksums.cpp, made here from the same
generator, run through every image-level operation, and each result hashed
as that program hashes it and compared with tests/data/golden-checksums.txt.
"""

import pathlib

import numpy as np
import pytest

import kepxfm

ROOT = pathlib.Path(__file__).resolve().parents[2]
WIDTH, HEIGHT = 613, 71


def golden():
    lines = (ROOT / "tests" / "data" / "golden-checksums.txt").read_text().split("\n")
    return dict(line.split() for line in lines if line.strip())


def mt19937(seed, count):
    """The first outputs of the C++ standard library's mt19937 for a seed."""
    generator = np.random.MT19937(0)
    generator._legacy_seeding(seed)
    return generator.random_raw(count).astype(np.uint64)


def noise_source(kind):
    """NoiseSource of checksums.cpp: the same draws, line after line."""
    w, h = WIDTH, HEIGHT
    per_line = {0: (w + 7) // 8, 1: w, 2: w, 3: 3 * w, 4: w, 5: w, 6: w, 7: 4 * w}[kind]
    draws = mt19937(7919 * kind + w, per_line * h).reshape(h, per_line)
    if kind == 0:
        packed = (draws & 0xFF).astype(np.uint8)
        return np.unpackbits(packed, axis=1, count=w).astype(bool)
    if kind in (1, 2):
        indices = (draws & 0xFF).astype(np.uint8)
        if kind == 1:
            return indices
        palette = ((np.arange(768) * 37 + 11) & 0xFF).astype(np.uint8).reshape(256, 3)
        return kepxfm.Image(indices, palette=palette)
    if kind in (3, 7):
        return (draws & 0xFF).astype(np.uint8).reshape(h, w, 3 if kind == 3 else 4)
    if kind in (4, 6):
        words = (draws & (0xFFF if kind == 4 else 0xFFFF)).astype(np.uint16)
        return kepxfm.Image(words, bits=12 if kind == 4 else 16)
    values = (draws % 2000001).astype(np.int64) - 1000000
    return values.astype(np.float32) / np.float32(37.0)


def fnv(values, hash_=1469598103934665603):
    for v in values:
        hash_ = ((hash_ ^ v) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return hash_


TYPE_CODES = {name: code for code, name in enumerate(
    ("bilevel", "gray8", "palette", "rgb", "gray12", "float", "gray16", "quad"))}


def checksum(image):
    """Checksum of tests/hardening/operations.cpp: type, size, packed pixel bytes."""
    pixels = image.to_numpy()
    if isinstance(pixels, tuple):
        pixels = pixels[0]
    if pixels.dtype == bool:
        data = np.packbits(pixels, axis=1)
    else:
        data = np.ascontiguousarray(pixels).view(np.uint8)
    head = fnv([TYPE_CODES[image.type], image.width, image.height])
    return fnv(data.tobytes(), head)


w, h = WIDTH, HEIGHT
OPERATIONS = {
    "orient-mirror": lambda s: s.orient("mirror"),
    "orient-flip": lambda s: s.orient("flip"),
    "orient-transpose": lambda s: s.orient("transpose"),
    "orient-turn-left": lambda s: s.orient("turn-left"),
    "orient-turn-right": lambda s: s.orient("turn-right"),
    "orient-half-turn": lambda s: s.orient("half"),
    "nearest-2x": lambda s: s.scale(2 * w, 2 * h, "nearest"),
    "nearest-1.5x": lambda s: s.scale(3 * w // 2, 3 * h // 2, "nearest"),
    "nearest-0.5x": lambda s: s.scale(w // 2, h // 2, "nearest"),
    "nearest-0.37x": lambda s: s.scale(w * 37 // 100, h * 37 // 100, "nearest"),
    "smooth-2x": lambda s: s.scale(2 * w, 2 * h),
    "smooth-1.5x": lambda s: s.scale(3 * w // 2, 3 * h // 2),
    "smooth-0.5x": lambda s: s.scale(w // 2, h // 2),
    "smooth-0.37x": lambda s: s.scale(w * 37 // 100, h * 37 // 100),
    "smooth-wider-shorter": lambda s: s.scale(2 * w + 7, h // 3),
    "rotate-30": lambda s: s.rotate(30, "centre"),
    # The C call turns by -1234 tenths; the package reduces -123.4 degrees
    # to 236.6 first, which must change nothing.
    "rotate-minus-123.4": lambda s: s.rotate(-123.4, "top-left"),
    "keystone": lambda s: s.distort([(40, 0), (0, h - 1), (w - 1, h - 1), (w - 41, 0)]),
}


@pytest.mark.parametrize("kind", range(8))
def test_wide_operations_match_the_golden_checksums(kind):
    sums = golden()
    source = kepxfm.Image(noise_source(kind))
    assert source.type == list(TYPE_CODES)[kind]
    for name, operation in OPERATIONS.items():
        try:
            value = checksum(operation(source))
        except kepxfm.Error as error:
            value = error.code & 0xFFFFFFFF
        assert f"{value:016x}" == sums[f"wide/{name}/type{kind}"], name
