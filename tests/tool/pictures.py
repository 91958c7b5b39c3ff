# Makes and checks the files of the tool's document tests with Pillow, a
# reader and writer that is not ours.
#   pictures.py fringe-input PATH      a red square on transparent black (RGBA PNG)
#   pictures.py fringe-check PATH      "seen S fringed F corner A": pixels with
#                                      alpha, those of them not pure red, the
#                                      alpha of the top-left pixel
#   pictures.py background-check PATH  "corner R,G,B,A other N": the top-left
#                                      pixel, and the pixels with alpha that
#                                      are neither pure red nor pure blue
#   pictures.py oriented PATH N        a 3 x 2 picture of six colours, EXIF
#                                      orientation N, PNG
#   pictures.py upright-equals A B     "same" when B's pixels are A turned
#                                      upright as A's EXIF says (Pillow's own
#                                      exif_transpose), else "differ"
#   pictures.py pages PATH             a TIFF of three pages, 4x3, 5x4, 6x5
import sys

from PIL import Image, ImageOps

kind, path = sys.argv[1], sys.argv[2]
if kind == "fringe-input":
    image = Image.new("RGBA", (40, 30), (0, 0, 0, 0))
    for y in range(10, 20):
        for x in range(10, 30):
            image.putpixel((x, y), (255, 0, 0, 255))
    image.save(path)
elif kind == "fringe-check":
    image = Image.open(path)
    assert image.mode == "RGBA", image.mode
    seen = fringed = 0
    for r, g, b, a in image.getdata():
        if a > 0:
            seen += 1
            fringed += (r, g, b) != (255, 0, 0)
    print("seen", seen, "fringed", fringed, "corner", image.getpixel((0, 0))[3])
elif kind == "background-check":
    image = Image.open(path)
    assert image.mode == "RGBA", image.mode
    other = sum(1 for r, g, b, a in image.getdata() if a > 0 and (r, g, b) not in ((255, 0, 0), (0, 0, 255)))
    print("corner", ",".join(str(v) for v in image.getpixel((0, 0))), "other", other)
elif kind == "oriented":
    image = Image.new("RGB", (3, 2))
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255)]
    for i, colour in enumerate(colours):
        image.putpixel((i % 3, i // 3), colour)
    exif = Image.Exif()
    exif[0x0112] = int(sys.argv[3])
    image.save(path, exif=exif.tobytes())
elif kind == "pages":
    pages = [Image.new("RGB", (4 + i, 3 + i), (40 * i, 0, 0)) for i in range(3)]
    pages[0].save(path, save_all=True, append_images=pages[1:])
elif kind == "upright-equals":
    upright = ImageOps.exif_transpose(Image.open(path)).convert("RGB")
    other = Image.open(sys.argv[3]).convert("RGB")
    same = upright.size == other.size and upright.tobytes() == other.tobytes()
    print("same" if same else "differ")
