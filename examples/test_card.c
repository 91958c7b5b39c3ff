/*
 * test_card.c - writes a colourful test card: colour bars, a gray ramp, a
 * checkerboard, a circle, and a letter F in the top-left corner, so that
 * every mirror and turn of it can be told apart at a glance.
 *
 *   test_card OUTPUT [WIDTH HEIGHT]      (default 320 x 240; format from the name)
 *
 *   Card: the pixel at (x, y)
 *   main: create, fill line by line, save
 */
#include <stdio.h>
#include <stdlib.h>

#include "example_formats.h"
#include "kepimg.h"
#include "kepxfm.h"

typedef struct {
    uint8_t r, g, b;
} Rgb;

/* The letter F in a 5 x 7 grid, top row first. */
static const char *const kLetterF[7] = {"#####", "#....", "#....", "####.", "#....", "#....", "#...."};

static Rgb Card(int x, int y, int width, int height) {
    static const Rgb bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    Rgb pixel;
    /* The letter, on a white box in the top-left corner: a cell is 1/40 of the width. */
    int cell = width / 40 > 0 ? width / 40 : 1;
    int boxX = x / cell - 1, boxY = y / cell - 1;
    if (x < 7 * cell && y < 9 * cell) {
        int ink = boxX >= 0 && boxX < 5 && boxY >= 0 && boxY < 7 && kLetterF[boxY][boxX] == '#';
        pixel.r = pixel.g = pixel.b = ink ? 0 : 255;
        return pixel;
    }
    /* A red circle about the centre. */
    long dx = 2L * x - width, dy = 2L * y - height;
    long radius = (height < width ? height : width) * 3L / 4;
    long distance = dx * dx + dy * dy;
    if (distance >= (radius - 4) * (radius - 4) && distance <= radius * radius) {
        pixel.r = 230, pixel.g = 30, pixel.b = 30;
        return pixel;
    }
    if (y < height * 6 / 10) return bars[x * 8 / width];
    if (y < height * 8 / 10) {
        pixel.r = pixel.g = pixel.b = (uint8_t)(x * 255 / (width - 1 > 0 ? width - 1 : 1));
        return pixel;
    }
    int square = height / 20 > 0 ? height / 20 : 1;
    int dark = ((x / square) + (y / square)) % 2;
    pixel.r = dark ? 20 : 240, pixel.g = dark ? 40 : 200, pixel.b = dark ? 120 : 60;
    return pixel;
}

int main(int argc, char **argv) {
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: test_card OUTPUT [WIDTH HEIGHT]\n");
        return 2;
    }
    int width = argc == 4 ? atoi(argv[2]) : 320, height = argc == 4 ? atoi(argv[3]) : 240;
    const char *format = ExampleFormatOf(argv[1]);
    if (!format || width < 16 || height < 16 || width > 65535 || height > 65535) {
        fprintf(stderr, "test_card: need a known extension and a size of 16 ... 65535\n");
        return 2;
    }
    int32_t image = ImgCreate(width, height, KEP_TYPE_RGB, 0);
    if (image < 0) {
        fprintf(stderr, "test_card: no image (%d)\n", (int)image);
        return 1;
    }
    for (int y = 0; y < height; ++y) {
        uint8_t *line = ImgLine(image, y);
        for (int x = 0; line && x < width; ++x) {
            Rgb pixel = Card(x, y, width, height);
            line[3 * x] = pixel.r, line[3 * x + 1] = pixel.g, line[3 * x + 2] = pixel.b;
        }
    }
    /* 96 dots per inch, in the store's pixels per metre. */
    ImgSetInfo(image, IMG_INFO_SET_RESOLUTION, 1, 3780, NULL);
    ImgSetInfo(image, IMG_INFO_SET_RESOLUTION, 2, 3780, NULL);
    int32_t saved = KepSaveImage(argv[1], image, format, NULL);
    ImgDestroy(image);
    if (saved != 0) {
        fprintf(stderr, "test_card: saving %s failed (%d)\n", argv[1], (int)saved);
        return 1;
    }
    return 0;
}
