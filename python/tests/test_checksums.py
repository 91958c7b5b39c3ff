"""The package gives the C calls' results bit for bit: the wide seeded
sources of tests/determinism/checksums.cpp, made here from the same
generator, run through every image-level operation, and each result hashed
as that program hashes it and compared with tests/data/golden-checksums.txt;
and the same for its seeded rounds of every line routine.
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


# ---- The line routines ---------------------------------------------------------

from kepxfm import lines  # noqa: E402

# name, layout (0 bilevel, 1 8-bit, 2 3-byte, 3 16-bit, 4 float), form, bits
LINE_ROUTINES = [
    ("KepScaleGray", 1, "nearest", None), ("KepScaleBilevel", 0, "nearest", None),
    ("KepScaleChunks", 2, "nearest", None), ("KepScaleGray12", 3, "nearest", 12),
    ("KepScaleGray16", 3, "nearest", 16), ("KepScaleFloat", 4, "nearest", None),
    ("KepScaleBilinearGray", 1, "smooth", None), ("KepScaleBilinearChunks", 2, "smooth", None),
    ("KepScaleBilinearLineGray12", 3, "smooth", 12), ("KepScaleBilinearLineGray16", 3, "smooth", 16),
    ("KepScaleBilinearLineFloat", 4, "smooth", None),
    ("KepScaleBilinear", 1, "blend", None), ("KepScaleBilinearGray12", 3, "blend", 12),
    ("KepScaleBilinearGray16", 3, "blend", 16), ("KepScaleBilinearFloat", 4, "blend", None),
    ("KepScaleFactorBilevel", 0, "factor", None), ("KepScaleFactorGray", 1, "factor", None),
    ("KepScaleFactorChunks", 2, "factor", None), ("KepScaleFactorGray12", 3, "factor", 12),
    ("KepScaleFactorGray16", 3, "factor", 16), ("KepScaleFactorFloat", 4, "factor", None),
]
BYTES = [1, 1, 3, 2, 4]


class Draws:
    """mt19937 outputs one at a time, as checksums.cpp draws them."""

    def __init__(self, seed):
        self.generator = np.random.MT19937(0)
        self.generator._legacy_seeding(seed)

    def next(self, count=None):
        values = self.generator.random_raw(count if count is not None else 1).astype(np.uint64)
        return values if count is not None else int(values[0])


def samples(draws, layout, pixels):
    """Samples() of checksums.cpp: a buffer of pixels * bytes + 16 bytes."""
    size = pixels * BYTES[layout] + 16
    if layout == 4:
        values = (draws.next(pixels + 4) % 2000001).astype(np.int64) - 1000000
        return (values.astype(np.float32) / np.float32(37.0)).view(np.uint8)
    return (draws.next(size) & 0xFF).astype(np.uint8)


def as_line(buffer, layout, pixels, bits):
    """The first `pixels` pixels of a sample buffer as the package's line."""
    if layout == 0:
        return np.unpackbits(buffer[: (pixels + 7) // 8], count=pixels).astype(bool)
    data = buffer[: pixels * BYTES[layout]]
    if layout == 2:
        return data.reshape(pixels, 3)
    return data.view({1: np.uint8, 3: np.uint16, 4: np.float32}[layout])


def line_bytes(line):
    return np.packbits(line) if line.dtype == bool else np.ascontiguousarray(line).view(np.uint8).reshape(-1)


@pytest.mark.parametrize("name,layout,form,bits", LINE_ROUTINES, ids=[f"{r[0]}-{r[2]}" for r in LINE_ROUTINES])
def test_line_routines_match_the_golden_checksums(name, layout, form, bits):
    draws = Draws(2024)
    hash_ = 1469598103934665603
    for _ in range(200):
        d = 1 + draws.next() % 3000
        s = 1 + draws.next() % 3000
        factor = draws.next() % 9 - 4 or 3
        source_pixels = (d if factor > 0 else d * -factor) if form == "factor" else s
        a = samples(draws, layout, source_pixels + d)
        b = samples(draws, layout, d)
        if form == "blend":
            result = lines.blend(as_line(a, layout, d, bits), as_line(b, layout, d, bits), draws.next() % 256,
                                 bits=bits)
        elif form == "factor":
            result = lines.factor(as_line(a, layout, source_pixels + d, bits), factor, d, bits=bits)
        else:
            result = getattr(lines, form)(as_line(a, layout, s, bits), d, bits=bits)
        out = np.zeros(d * 4 + 16, np.uint8)
        written = line_bytes(result)
        if name == "KepScaleBilevel" and d % 8:
            # The C routine leaves the bits past the last pixel at 1; a
            # line of bools has no such bits.
            written[-1] |= 0xFF >> (d % 8)
        out[: len(written)] = written
        hash_ = fnv(out.tobytes(), hash_)
    assert f"{hash_:016x}" == golden()[name]
