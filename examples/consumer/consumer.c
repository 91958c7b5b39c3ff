/*
 * consumer.c - a program built against an installed kepxfm, the way an
 * application would be: it makes a small image in the store, resamples one
 * of its lines with a line routine, and checks the result.
 *
 * Build with CMake (find_package(kepxfm CONFIG), see CMakeLists.txt here) or
 * with pkg-config:
 *   cc consumer.c $(pkg-config --cflags --libs kepxfm) -Wl,-rpath,PREFIX/lib -o consumer
 * (the run path is needed unless the prefix is one the loader searches).
 */
#include <stdio.h>
#include <string.h>

#include "kepimg.h"
#include "kepxfm.h"

int main(void) {
    /* A 4 x 1 gray image with pixels 10, 20, 30, 40. */
    int32_t image = ImgCreate(4, 1, KEP_TYPE_GRAY8, 0);
    if (image < 0) {
        fprintf(stderr, "consumer: the store made no image (%d)\n", (int)image);
        return 1;
    }
    uint8_t *line = ImgLine(image, 0);
    if (!line) {
        fprintf(stderr, "consumer: no line\n");
        ImgDestroy(image);
        return 1;
    }
    const uint8_t pixels[4] = {10, 20, 30, 40};
    memcpy(line, pixels, sizeof pixels);

    /* Doubled by nearest neighbour: every pixel twice. */
    uint8_t doubled[8];
    KepScaleGray(doubled, line, 8, 4);
    ImgDestroy(image);
    const uint8_t expected[8] = {10, 10, 20, 20, 30, 30, 40, 40};
    if (memcmp(doubled, expected, sizeof expected) != 0) {
        fprintf(stderr, "consumer: unexpected pixels\n");
        return 1;
    }
    printf("consumer: ok, %d images left in the store\n", (int)ImgImagesAlive());
    return ImgImagesAlive() == 0 ? 0 : 1;
}
