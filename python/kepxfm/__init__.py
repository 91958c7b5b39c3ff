"""Image geometry on numpy arrays: orientation, resizing, rotation,
distortion, and image files, exact to the last bit.

Arrays in and out:

=========================  ==========================================
H x W bool                 bilevel (True is white)
H x W uint8                8-bit gray
(H x W uint8, N x 3 uint8) palette indices and their palette (N <= 256)
H x W x 3 uint8            red, green, blue
H x W x 4 uint8            four bytes a pixel, moved as they are
H x W uint16               16-bit gray (``bits=12``: 12-bit gray)
H x W float32              32-bit float
=========================  ==========================================

The operations take an array (or a palette pair, or an :class:`Image`) and
give back the same kind.  :func:`load` gives an :class:`Image`, which keeps
what the file held (pixel type, resolution, palette); ``to_numpy()`` gives
its array.

Every long call takes ``progress``: a callable ``progress(done, total)``
called before each unit of work (mostly a line) with its index, in
increasing order, and the number of units; returning False cancels the call, which
raises :class:`Cancelled`.  Ctrl-C cancels too (KeyboardInterrupt).  The
library works without the interpreter lock, so threads run in parallel.
Failures raise :class:`Error`, whose ``code`` is the library's code and
whose ``sentence`` says what it means.

:mod:`kepxfm.lines` runs the line routines on one-dimensional arrays;
:mod:`kepxfm.batch` runs one operation over many files on dask.distributed.
"""

import os

import numpy as np

from . import _kepxfm

__all__ = [
    "Error", "Cancelled", "BadParameter", "Image", "load", "save", "encode", "convert",
    "orient", "scale", "rotate", "distort", "from_dib", "describe",
]


class Error(Exception):
    """A failure of the library: ``code`` (negative) and ``sentence``."""

    def __init__(self, code, message, sentence=None):
        super().__init__(message)
        self.code = code
        self.sentence = sentence if sentence is not None else _kepxfm.describe(code)

    def __reduce__(self):
        # Errors cross process boundaries (batch work) intact.
        return (type(self), (self.code, str(self), self.sentence))


class Cancelled(Error):
    """The progress callable returned False (code -1000)."""


class BadParameter(Error, ValueError):
    """An argument outside its range (code -985)."""


_kepxfm._set_error_classes(Error, Cancelled, BadParameter)
describe = _kepxfm.describe

# Pixel types of the library.
BILEVEL, GRAY8, PALETTE, RGB, GRAY12, FLOAT, GRAY16, QUAD = range(8)
_TYPE_NAMES = ("bilevel", "gray8", "palette", "rgb", "gray12", "float", "gray16", "quad")

_ORIENTATIONS = {
    "mirror": 1, "flip": 2, "transpose": 3, "turn-left": 4, "turn-right": 5, "half": 6,
    "half-turn": 6,
}
_PIVOTS = {
    "top-left": 1, "top": 2, "top-right": 3, "left": 4, "centre": 5, "center": 5,
    "right": 6, "bottom-left": 7, "bottom": 8, "bottom-right": 9,
}


def _code(table, value, what):
    if isinstance(value, str):
        try:
            return table[value.lower()]
        except KeyError:
            raise BadParameter(-985, f"{what} {value!r}: one of {', '.join(table)}") from None
    return int(value)


class Image:
    """An image of the library's store, freed with its last reference.

    Build one from an array with ``Image(array)`` (``bits=12`` for 12-bit
    gray in uint16, ``palette=`` for indices) or get one from :func:`load`.
    """

    __slots__ = ("_image",)

    def __init__(self, pixels, *, bits=None, palette=None):
        if isinstance(pixels, Image):
            self._image = pixels._image
            return
        if isinstance(pixels, tuple):
            if palette is not None:
                raise BadParameter(-985, "give the palette once: in the pair or as palette=")
            pixels, palette = pixels
        self._image = _from_array(np.asarray(pixels), bits, palette)

    @classmethod
    def _wrap(cls, image):
        self = cls.__new__(cls)
        self._image = image
        return self

    @property
    def type(self):
        """The pixel type's name: bilevel, gray8, palette, rgb, gray12, float, gray16, quad."""
        return _TYPE_NAMES[self._image.type]

    @property
    def width(self):
        return self._image.width

    @property
    def height(self):
        return self._image.height

    @property
    def shape(self):
        """(height, width), as numpy orders them."""
        return (self._image.height, self._image.width)

    @property
    def resolution(self):
        """Pixels per metre, (horizontal, vertical)."""
        return self._image.resolution()

    @resolution.setter
    def resolution(self, value):
        horizontal, vertical = value
        self._image.set_resolution(int(horizontal), int(vertical))

    @property
    def palette(self):
        """The 256 x 3 palette of a palette image, else None."""
        return self._image.palette() if self._image.type == PALETTE else None

    def to_numpy(self):
        """The pixels as an array (a pair of indices and palette for palette images)."""
        return _to_array(self._image)

    def __array__(self, dtype=None):
        pixels = self.to_numpy()
        if isinstance(pixels, tuple):
            pixels = pixels[0]
        return pixels if dtype is None else pixels.astype(dtype)

    def __repr__(self):
        return f"<kepxfm.Image {self.width} x {self.height} {self.type}>"

    # ---- Operations: each gives a new Image --------------------------------

    def copy(self, progress=None):
        return Image._wrap(self._image.copy(progress))

    def orient(self, orientation, progress=None):
        """mirror, flip, transpose, turn-left, turn-right, half (or 1 ... 6)."""
        return Image._wrap(self._image.orient(_code(_ORIENTATIONS, orientation, "orientation"), progress))

    def scale(self, width, height, method="smooth", progress=None):
        """Resized to width x height (1 ... 65,535): method smooth or nearest."""
        if method not in ("smooth", "nearest"):
            raise BadParameter(-985, f"method {method!r}: smooth or nearest")
        return Image._wrap(self._image.scale(int(width), int(height), int(method == "smooth"), progress))

    def rotate(self, degrees, pivot="centre", progress=None, return_pivot=False):
        """Turned counter-clockwise by degrees, to the nearest tenth (halves
        away from zero), about a pivot: top-left, top, top-right, left, centre,
        right, bottom-left, bottom, bottom-right.  With return_pivot, a pair
        of the image and where the pivot went (None for whole quarter turns)."""
        image, where = self._image.rotate(float(degrees), _code(_PIVOTS, pivot, "pivot"), progress)
        return (Image._wrap(image), where) if return_pivot else Image._wrap(image)

    def distort(self, corners, progress=None):
        """The image mapped onto the convex quadrilateral whose corners are
        where the top-left, bottom-left, bottom-right and top-right corners go."""
        points = [tuple(int(v) for v in corner) for corner in corners]
        if len(points) != 4 or any(len(p) != 2 for p in points):
            raise BadParameter(-985, "corners: four (x, y) pairs")
        return Image._wrap(self._image.distort(points, progress))

    def save(self, path, format=None, progress=None):
        """Saves to a file; the format from ``format``, else the name's extension.
        The file appears whole or not at all."""
        self._image.save(os.fspath(path), format or "", progress)

    def encode(self, format, progress=None):
        """The bytes of the image saved in a format (bmp, png, tiff, gif, jpeg, pnm)."""
        return self._image.encode(format, progress)


# ---- Arrays ------------------------------------------------------------------

def _from_array(pixels, bits, palette):
    if pixels.ndim not in (2, 3) or 0 in pixels.shape:
        raise BadParameter(-985, f"an image is H x W or H x W x 3 (or 4), not {pixels.shape}")
    height, width = pixels.shape[:2]
    dtype = pixels.dtype
    if palette is not None:
        if dtype != np.uint8 or pixels.ndim != 2:
            raise BadParameter(-985, "palette indices are an H x W uint8 array")
        entries = np.zeros((256, 3), np.uint8)
        given = np.asarray(palette, dtype=np.uint8).reshape(-1, 3)
        if len(given) > 256:
            raise BadParameter(-985, f"a palette holds at most 256 entries, not {len(given)}")
        entries[: len(given)] = given
        image = _kepxfm._Image.from_lines(PALETTE, width, height, np.ascontiguousarray(pixels))
        image.set_palette(entries)
        return image
    if pixels.ndim == 3:
        channels = pixels.shape[2]
        if dtype != np.uint8 or channels not in (3, 4):
            raise BadParameter(-985, f"colour images are H x W x 3 (or x 4) uint8, not {pixels.shape} {dtype}")
        lines = np.ascontiguousarray(pixels).reshape(height, width * channels)
        return _kepxfm._Image.from_lines(RGB if channels == 3 else QUAD, width, height, lines)
    if dtype == np.bool_:
        return _kepxfm._Image.from_lines(BILEVEL, width, height, np.packbits(pixels, axis=1))
    if dtype == np.uint8:
        return _kepxfm._Image.from_lines(GRAY8, width, height, np.ascontiguousarray(pixels))
    if dtype == np.uint16:
        if bits not in (None, 12, 16):
            raise BadParameter(-985, f"bits={bits}: 12 or 16")
        if bits == 12 and int(pixels.max()) > 4095:
            raise BadParameter(-985, "a 12-bit image holds values up to 4095")
        lines = np.ascontiguousarray(pixels, dtype="=u2").view(np.uint8)
        return _kepxfm._Image.from_lines(GRAY12 if bits == 12 else GRAY16, width, height, lines)
    if dtype == np.float32:
        lines = np.ascontiguousarray(pixels, dtype="=f4").view(np.uint8)
        return _kepxfm._Image.from_lines(FLOAT, width, height, lines)
    raise BadParameter(-985, f"no pixel type holds {dtype}: use bool, uint8, uint16 or float32")


def _to_array(image):
    lines = image.lines()
    kind, height, width = image.type, image.height, image.width
    if kind == BILEVEL:
        return np.unpackbits(lines, axis=1, count=width).astype(bool)
    if kind in (GRAY8, PALETTE):
        pixels = lines.reshape(height, width)
        return (pixels, image.palette()) if kind == PALETTE else pixels
    if kind == RGB:
        return lines.reshape(height, width, 3)
    if kind == QUAD:
        return lines.reshape(height, width, 4)
    if kind in (GRAY12, GRAY16):
        return lines.view("=u2").reshape(height, width)
    return lines.view("=f4").reshape(height, width)


def _image_of(pixels, bits=None):
    return pixels if isinstance(pixels, Image) else Image(pixels, bits=bits)


def _same_kind(given, image):
    return image if isinstance(given, Image) else image.to_numpy()


# ---- Array-level functions ---------------------------------------------------

def orient(pixels, orientation, progress=None, *, bits=None):
    """Mirrored, flipped, transposed or turned: an array (or Image) of the same kind."""
    return _same_kind(pixels, _image_of(pixels, bits).orient(orientation, progress))


def scale(pixels, width, height, method="smooth", progress=None, *, bits=None):
    """Resized to width x height."""
    return _same_kind(pixels, _image_of(pixels, bits).scale(width, height, method, progress))


def rotate(pixels, degrees, pivot="centre", progress=None, *, bits=None):
    """Turned counter-clockwise by degrees (to the nearest tenth) about a pivot."""
    return _same_kind(pixels, _image_of(pixels, bits).rotate(degrees, pivot, progress))


def distort(pixels, corners, progress=None, *, bits=None):
    """Mapped onto a convex quadrilateral (top-left, bottom-left, bottom-right, top-right)."""
    return _same_kind(pixels, _image_of(pixels, bits).distort(corners, progress))


def _is_bytes(value):
    return isinstance(value, (bytes, bytearray, memoryview))


def load(source, format=None, progress=None):
    """An Image from a file path or a file's bytes; the format from ``format``,
    else the first bytes, else the file's name."""
    if _is_bytes(source):
        return Image._wrap(_kepxfm.decode(source, format or "", progress))
    return Image._wrap(_kepxfm.load(os.fspath(source), format or "", progress))


def save(pixels, path, format=None, progress=None, *, bits=None):
    """Saves an array (or Image) to a file; the format from ``format``, else the name."""
    _image_of(pixels, bits).save(path, format, progress)


def encode(pixels, format, progress=None, *, bits=None):
    """The bytes of an array (or Image) saved in a format."""
    return _image_of(pixels, bits).encode(format, progress)


def convert(source, target=None, format=None, source_format=None, progress=None):
    """Converts a file (path or bytes) into another format in one call.

    With a target path, writes it (format from ``format``, else the target's
    name) and returns None; without one, returns the bytes in ``format``.
    """
    if target is None:
        if not format:
            raise BadParameter(-985, "converting to bytes needs a format")
        if not _is_bytes(source):
            with open(source, "rb") as file:
                source = file.read()
        return _kepxfm.convert_bytes(source, format, source_format or "", progress)
    if _is_bytes(source):
        image = load(source, source_format, progress)
        image.save(target, format, progress)
        return None
    _kepxfm.convert_files(os.fspath(source), os.fspath(target), format or "", source_format or "", progress)
    return None


def from_dib(bitmap):
    """An Image from a packed device-independent bitmap (header, colours, rows)."""
    return Image._wrap(_kepxfm.from_dib(bitmap))
