"""Decodes the first frame of an image file with PIL, for the format-module
tests: prints "MODE WIDTH HEIGHT" and a newline, then the raw pixels (16-bit
gray as little-endian words, float gray as little-endian floats, LA widened
to RGBA), then for palette images the 768-byte palette.  Exit status 2 when
PIL cannot decode the file."""
import struct
import sys

from PIL import Image

try:
    image = Image.open(sys.argv[1])
    image.load()
except Exception:
    sys.exit(2)
mode = image.mode
out = sys.stdout.buffer
if mode in ("1", "L", "P", "RGB", "RGBA"):
    data = image.tobytes()
elif mode == "LA":
    mode, data = "RGBA", image.convert("RGBA").tobytes()
elif mode.startswith("I"):
    values = list(image.getdata())
    if min(values) < 0 or max(values) > 65535:
        sys.exit(2)
    mode, data = "I16", struct.pack("<%dH" % len(values), *values)
elif mode == "F":
    values = list(image.getdata())
    data = struct.pack("<%df" % len(values), *values)
else:
    sys.exit(2)
out.write(("%s %d %d\n" % (mode, image.width, image.height)).encode())
out.write(data)
if mode == "P":
    palette = image.getpalette() or []
    out.write(bytes((palette + [0] * 768)[:768]))
