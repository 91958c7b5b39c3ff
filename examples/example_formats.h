/*
 * example_formats.h - the format module for a file name's extension, for the
 * example programs (the tool has the full table and reads magic bytes).
 */
#ifndef KEPXFM_EXAMPLE_FORMATS_H
#define KEPXFM_EXAMPLE_FORMATS_H

#include <string.h>
#include <strings.h>

/* The format module for `path`'s extension, or null when it has none known. */
static const char *ExampleFormatOf(const char *path) {
    static const char *const table[][2] = {
        {"png", "FLTPNG32.DLL"}, {"bmp", "FLTBMP32.DLL"}, {"tif", "FLTTIF32.DLL"},  {"tiff", "FLTTIF32.DLL"},
        {"gif", "FLTGIF32.DLL"}, {"jpg", "FLTJPG32.DLL"}, {"jpeg", "FLTJPG32.DLL"}, {"pnm", "FLTPNM32.DLL"},
        {"ppm", "FLTPNM32.DLL"}, {"pgm", "FLTPNM32.DLL"}, {"pbm", "FLTPNM32.DLL"},
    };
    const char *dot = strrchr(path, '.');
    if (!dot) return NULL;
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
        if (strcasecmp(dot + 1, table[i][0]) == 0) return table[i][1];
    return NULL;
}

#endif
