# Makes the files the full-record tests read, with Pillow (and exiftool for
# XMP), so that what is checked was written by programs other than ours.
#   full_files.py meta PATH.png|.tif|.jpg  an RGBA image (RGB for JPEG) with
#                                          ICC, EXIF (orientation 6, Artist),
#                                          XMP and texts
#   full_files.py pages PATH.tif           three pages of different sizes
#   full_files.py late PATH.png            texts (tEXt, zTXt, iTXt) and eXIf
#                                          by Pillow, moved after the image
#                                          data, and a tIME there
import struct
import subprocess
import sys
import zlib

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
elif kind == "late":
    info = PngImagePlugin.PngInfo()
    info.add_text("Title", "A title")
    info.add_text("Note", "a compressed note " * 8, zip=True)
    info.add_itxt("Comment", "caf\u00e9 itxt")
    exif = Image.Exif()
    exif[0x013B] = "An Artist"
    Image.new("RGB", (8, 6), (0, 90, 200)).save(path, pnginfo=info, exif=exif.tobytes())
    data = open(path, "rb").read()
    chunks, at = [], 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        chunks.append(data[at:at + length + 12])
        at += length + 12
    late = [c for c in chunks if c[4:8] in (b"tEXt", b"zTXt", b"iTXt", b"eXIf")]
    rest = [c for c in chunks if c not in late]
    stamp = bytes([7, 234, 12, 25, 12, 0, 0])
    late.append(struct.pack(">I", len(stamp)) + b"tIME" + stamp +
                struct.pack(">I", zlib.crc32(b"tIME" + stamp)))
    last = max(i for i, c in enumerate(rest) if c[4:8] == b"IDAT")
    ordered = rest[:last + 1] + late + rest[last + 1:]
    open(path, "wb").write(data[:8] + b"".join(ordered))
