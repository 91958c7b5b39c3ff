# Decodes an image file with an independent reader and prints its size
# ("width height" and a newline) followed by its pixels as red, green, blue
# bytes, top line first.  Exit status 3 when the file cannot be read.
import array
import sys

from PIL import Image

try:
    image = Image.open(sys.argv[1])
    image.load()
except Exception:
    sys.exit(3)
if image.mode in ("I;16", "I;16B", "I"):
    print(image.size[0], image.size[1], "I16")
    sys.stdout.flush()
    sys.stdout.buffer.write(array.array("H", image.getdata()).tobytes())
elif image.mode == "F":
    print(image.size[0], image.size[1], "F")
    sys.stdout.flush()
    sys.stdout.buffer.write(image.tobytes("raw", "F;32F"))
else:
    print(image.size[0], image.size[1], "RGB")
    sys.stdout.flush()
    sys.stdout.buffer.write(image.convert("RGB").tobytes())
