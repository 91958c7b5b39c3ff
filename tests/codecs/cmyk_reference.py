"""CMYK files as RGB by PIL, for the CMYK tests: writes the raw RGB bytes of
the first image to the output path.
  cmyk_reference.py plain FILE OUT        PIL's own conversion (no profile)
  cmyk_reference.py icc FILE PROFILE OUT  through PROFILE to sRGB with lcms2
                                          (relative colorimetric, black point
                                          compensation)
  cmyk_reference.py write FILE PROFILE    a 40 x 20 CMYK pattern as FILE
                                          (JPEG or TIFF by its name), with
                                          PROFILE embedded ("-" for none)"""
import io
import sys

from PIL import Image, ImageCms

what = sys.argv[1]
if what == "write":
    image = Image.new("CMYK", (40, 20))
    image.putdata([((x * 6) % 256, (y * 12) % 256, (x * y) % 256, (x + y * 3) % 256)
                   for y in range(20) for x in range(40)])
    options = {}
    if sys.argv[3] != "-":
        options["icc_profile"] = open(sys.argv[3], "rb").read()
    if sys.argv[2].endswith(".jpg"):
        options["quality"] = 95
    image.save(sys.argv[2], **options)
    sys.exit(0)
image = Image.open(sys.argv[2])
if image.mode != "CMYK":
    sys.exit(2)
if what == "plain":
    rgb, out = image.convert("RGB"), sys.argv[3]
else:
    source = ImageCms.ImageCmsProfile(io.BytesIO(open(sys.argv[3], "rb").read()))
    transform = ImageCms.buildTransform(source, ImageCms.createProfile("sRGB"), "CMYK", "RGB",
                                        renderingIntent=ImageCms.INTENT_RELATIVE_COLORIMETRIC,
                                        flags=ImageCms.FLAGS["BLACKPOINTCOMPENSATION"])
    rgb, out = ImageCms.applyTransform(image, transform), sys.argv[4]
open(out, "wb").write(rgb.tobytes())
