// CMYK lines to RGB, for the modules whose files hold CMYK (JPEG, TIFF).
//
// Through the file's ICC profile with lcms2 when it has a usable CMYK one,
// to sRGB with the relative colorimetric intent and black point
// compensation (what print software shows by default: paper white becomes
// white, the darkest ink black); otherwise by the plain formula each
// channel = (1 - ink) × (1 - black), rounded.  The module delivers RGB
// (class 3), so every caller of the library sees an ordinary colour image;
// the CMYK samples themselves are not kept, and full records say so.
#ifndef KEPFFL_CMYK_H
#define KEPFFL_CMYK_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace ffl {

class CmykToRgb {
public:
    CmykToRgb() = default;
    ~CmykToRgb();
    CmykToRgb(const CmykToRgb &) = delete;
    CmykToRgb &operator=(const CmykToRgb &) = delete;

    // `profile`: the file's ICC profile, empty when it has none.
    // `inverted`: samples store 1 - ink (Adobe's CMYK JPEGs).
    // `bits`: 8 or 16, of the CMYK samples and of the RGB ones.  Opening
    // again replaces what an earlier open set up.
    void open(const std::string &profile, bool inverted, int bits);
    // One line of `width` pixels: four samples a pixel in, three out (bytes
    // or host-order 16-bit words, as `bits` says).
    void convert(const void *cmyk, void *rgb, uint32_t width) const;
    // Whether the profile was used.
    bool throughProfile() const { return transform_ != nullptr; }
    // What full records say about the conversion (one line, with newline).
    std::string description() const;

private:
    void *transform_ = nullptr;  // lcms2's transform
    bool inverted_ = false;
    bool profileGiven_ = false;
    int bits_ = 8;
};

}  // namespace ffl

#endif
