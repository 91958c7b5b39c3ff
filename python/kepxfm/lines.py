"""The library's line routines on one-dimensional arrays: one line of
pixels in, a new line out, computed by the same exported routines as the
image operations use.

Lines: bool (bilevel), uint8 (8-bit gray), N x 3 uint8 (red, green, blue),
uint16 (16-bit gray; ``bits=12`` for 12-bit), float32.  Counts are at most
65,535 pixels.
"""

import numpy as np

from . import BILEVEL, FLOAT, GRAY8, GRAY12, GRAY16, RGB, BadParameter, _kepxfm

_NEAREST, _SMOOTH, _FACTOR, _BLEND = range(4)


def _kind(line, bits):
    if line.dtype == np.bool_ and line.ndim == 1:
        return BILEVEL
    if line.dtype == np.uint8 and line.ndim == 1:
        return GRAY8
    if line.dtype == np.uint8 and line.ndim == 2 and line.shape[1] == 3:
        return RGB
    if line.dtype == np.uint16 and line.ndim == 1:
        if bits not in (None, 12, 16):
            raise BadParameter(-985, f"bits={bits}: 12 or 16")
        return GRAY12 if bits == 12 else GRAY16
    if line.dtype == np.float32 and line.ndim == 1:
        return FLOAT
    raise BadParameter(-985, f"a line is a 1-D bool, uint8, uint16 or float32 array or N x 3 uint8, "
                             f"not {line.shape} {line.dtype}")


def _run(form, line, count, parameter=0, second=None, bits=None):
    line = np.ascontiguousarray(line)
    kind = _kind(line, bits)
    count = int(count)
    if not 0 <= count <= 65535:
        raise BadParameter(-985, f"count {count}: a line holds at most 65,535 pixels")
    if kind == BILEVEL:
        out = np.zeros((count + 7) // 8, np.uint8)
        source = np.packbits(line)
        _kepxfm._line(form, kind, out, source, None, count, len(line), int(parameter))
        return np.unpackbits(out, count=count).astype(bool)
    out = np.zeros((count, 3) if kind == RGB else count, line.dtype)
    if second is not None:
        second = np.ascontiguousarray(second)
        if second.dtype != line.dtype or second.shape != line.shape:
            raise BadParameter(-985, "the two lines of a blend have one shape and dtype")
    _kepxfm._line(form, kind, out, line, second, count, len(line), int(parameter))
    return out


def nearest(line, count, *, bits=None):
    """The line resized to `count` pixels by nearest neighbour."""
    return _run(_NEAREST, line, count, bits=bits)


def smooth(line, count, *, bits=None):
    """The line resized to `count` pixels: interpolating when it grows,
    area-averaging when it shrinks (not for bilevel lines)."""
    return _run(_SMOOTH, line, count, bits=bits)


def factor(line, factor, count=None, *, bits=None):
    """The line enlarged by a whole factor n (each pixel repeated n times)
    or reduced by -n (every n-th pixel, from the first); `count` pixels,
    by default all the line gives."""
    factor = int(factor)
    length = len(line)
    if count is None:
        count = length * factor if factor > 0 else (length - 1) // -factor + 1 if factor < 0 and length else 0
    return _run(_FACTOR, line, count, factor, bits=bits)


def blend(first, second, fraction, *, bits=None):
    """first + (second - first) * fraction / 256, fraction 0 ... 255
    (integer layouts round toward minus infinity; not for bilevel lines)."""
    return _run(_BLEND, first, len(first), fraction, second, bits=bits)
