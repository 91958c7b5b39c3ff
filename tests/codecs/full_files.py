# Makes the files the full-record tests read, with Pillow (and exiftool for
# XMP), so that what is checked was written by programs other than ours.
#   full_files.py meta PATH.png|.tif|.jpg  an RGBA image (RGB for JPEG) with
#                                          ICC, EXIF (orientation 6, Artist),
#                                          XMP and texts
#   full_files.py pages PATH.tif           three pages of different sizes
import subprocess
import sys

from PIL import Image, ImageCms, PngImagePlugin, TiffImagePlugin

kind, path = sys.argv[1], sys.argv[2]
if kind == "meta":
    profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    image = Image.new("RGBA", (8, 6), (255, 0, 0, 128))
    exif = Image.Exif()
    exif[0x0112] = 6
    exif[0x013B] = "An Artist"
    if path.endswith(".jpg"):
        image.convert("RGB").save(path, exif=exif.tobytes(), icc_profile=profile)
        subprocess.run(["exiftool", "-q", "-overwrite_original", "-Comment=A comment", path],
                       check=True)
    elif path.endswith(".png"):
        info = PngImagePlugin.PngInfo()
        info.add_text("Title", "A title")
        info.add_itxt("Comment", "caf\u00e9 itxt")
        image.save(path, pnginfo=info, icc_profile=profile, exif=exif.tobytes())
    else:
        tags = TiffImagePlugin.ImageFileDirectory_v2()
        tags[270] = "A description"
        tags[315] = "An Artist"
        tags[274] = 6
        tags[282] = 4800
        tags[283] = 4800
        tags[296] = 2
        image.save(path, tiffinfo=tags, icc_profile=profile)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=XMP title", path],
                   check=True)
elif kind == "pages":
    pages = [Image.new("RGB", (4 + i, 3 + i), (40 * i, 0, 0)) for i in range(3)]
    pages[0].save(path, save_all=True, append_images=pages[1:])
