/*
 * contact_sheet.c - lays images side by side on one RGB sheet, with the
 * library's own operations: each image is resized to fit its tile
 * (KepScale, smooth), turned into RGB, and copied line by line into a large
 * store image (ImgLine), which is then saved (KepSaveImage).
 *
 *   contact_sheet OUTPUT TILE COLUMNS INPUT...    (formats from the names)
 *
 *   ToRgb: one pixel of any 8-bit-based layout as red, green, blue
 *   PlaceTile: resize one image and copy it, centred, into its tile
 *   main
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "example_formats.h"
#include "kepimg.h"
#include "kepxfm.h"

enum { kGap = 8 };
static const uint8_t kBackground[3] = {48, 48, 56};

/* Pixel x of a line of `type` as RGB; `palette` is read for palette lines. */
static void ToRgb(const uint8_t *line, int32_t type, int x, const uint8_t *palette, uint8_t *rgb) {
    switch (type) {
    case KEP_TYPE_BILEVEL: rgb[0] = rgb[1] = rgb[2] = (line[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0; break;
    case KEP_TYPE_GRAY8: rgb[0] = rgb[1] = rgb[2] = line[x]; break;
    case KEP_TYPE_PALETTE: memcpy(rgb, palette + 3 * line[x], 3); break;
    case KEP_TYPE_RGB: memcpy(rgb, line + 3 * x, 3); break;
    case KEP_TYPE_GRAY12: rgb[0] = rgb[1] = rgb[2] = (uint8_t)(((const uint16_t *)line)[x] >> 4); break;
    case KEP_TYPE_GRAY16: rgb[0] = rgb[1] = rgb[2] = (uint8_t)(((const uint16_t *)line)[x] >> 8); break;
    default: rgb[0] = rgb[1] = rgb[2] = 128; break;
    }
}

/* Resizes `image` to fit tile x tile, keeping its shape, and copies it to
 * the tile whose top-left pixel is (left, top) of `sheet`.  0 or a code. */
static int32_t PlaceTile(int32_t sheet, int32_t image, int tile, int left, int top) {
    uint16_t size[2] = {0, 0};
    int32_t type = 0;
    ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &type);
    if (size[0] == 0 || size[1] == 0) return ERR_BAD_IMAGE;
    int32_t width = tile, height = tile;
    if (size[0] >= size[1]) height = (int32_t)((long)tile * size[1] / size[0]);
    else width = (int32_t)((long)tile * size[0] / size[1]);
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    int32_t small = KepScale(image, width, height, 1, NULL);
    if (small < 0) return small;
    uint8_t palette[IMG_PALETTE_BYTES] = {0};
    if (type == KEP_TYPE_PALETTE) ImgGetInfo(small, IMG_INFO_PALETTE, 0, 0, palette);
    int offsetX = left + (tile - width) / 2, offsetY = top + (tile - height) / 2;
    int32_t result = 0;
    for (int y = 0; y < height && result == 0; ++y) {
        const uint8_t *from = ImgLine(small, y);
        uint8_t *to = ImgLine(sheet, offsetY + y);
        if (!from || !to) {
            result = ERR_NO_ACCESS;
            break;
        }
        for (int x = 0; x < width; ++x) ToRgb(from, type, x, palette, to + 3 * (offsetX + x));
    }
    ImgDestroy(small);
    return result;
}

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: contact_sheet OUTPUT TILE COLUMNS INPUT...\n");
        return 2;
    }
    const char *output = argv[1];
    int tile = atoi(argv[2]), columns = atoi(argv[3]), count = argc - 4;
    if (tile < 8 || tile > 4096 || columns < 1 || columns > 64 || !ExampleFormatOf(output)) {
        fprintf(stderr, "contact_sheet: TILE 8 ... 4096, COLUMNS 1 ... 64, a known output extension\n");
        return 2;
    }
    int rows = (count + columns - 1) / columns;
    int width = kGap + columns * (tile + kGap), height = kGap + rows * (tile + kGap);
    if (width > 65535 || height > 65535) {
        fprintf(stderr, "contact_sheet: the sheet would be larger than 65535 pixels\n");
        return 2;
    }
    int32_t sheet = ImgCreate(width, height, KEP_TYPE_RGB, 0);
    if (sheet < 0) {
        fprintf(stderr, "contact_sheet: no sheet image (%d)\n", (int)sheet);
        return 1;
    }
    for (int y = 0; y < height; ++y) {
        uint8_t *line = ImgLine(sheet, y);
        for (int x = 0; line && x < width; ++x) memcpy(line + 3 * x, kBackground, 3);
    }
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const char *name = argv[4 + i];
        const char *format = ExampleFormatOf(name);
        int32_t image = format ? KepLoadImage(name, format, NULL) : ERR_UNSUPPORTED;
        int32_t placed = image;
        if (image >= 0) {
            placed = PlaceTile(sheet, image, tile, kGap + (i % columns) * (tile + kGap),
                               kGap + (i / columns) * (tile + kGap));
            ImgDestroy(image);
        }
        if (placed < 0) {
            fprintf(stderr, "contact_sheet: %s: failed (%d)\n", name, (int)placed);
            ++failures;
        }
    }
    int32_t saved = KepSaveImage(output, sheet, ExampleFormatOf(output), NULL);
    ImgDestroy(sheet);
    if (saved != 0) {
        fprintf(stderr, "contact_sheet: saving %s failed (%d)\n", output, (int)saved);
        return 1;
    }
    return failures ? 1 : 0;
}
