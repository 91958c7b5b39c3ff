// CMYK to RGB: lcms2 through the file's profile, or the plain formula.

#include "cmyk.h"

#include <lcms2.h>

#include <cstring>

namespace ffl {

CmykToRgb::~CmykToRgb() {
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void CmykToRgb::open(const std::string &profile, bool inverted, int bits) {
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    transform_ = nullptr;
    inverted_ = inverted;
    bits_ = bits;
    profileGiven_ = !profile.empty();
    if (profile.empty()) return;
    // A profile that lcms2 cannot parse, or one of another colour space, is
    // not used: the plain formula stands in.
    cmsHPROFILE input = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    if (!input) return;
    if (cmsGetColorSpace(input) == cmsSigCmykData) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (srgb) {
            // Flavour "reversed": 0 is full ink, as inverted files store it.
            cmsUInt32Number in = bits == 16 ? (inverted ? TYPE_CMYK_16_REV : TYPE_CMYK_16)
                                            : (inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8);
            cmsUInt32Number out = bits == 16 ? TYPE_RGB_16 : TYPE_RGB_8;
            // No cache: a record's transform is used by one thread, and the
            // cache would only keep the previous pixel.
            transform_ = cmsCreateTransform(input, in, srgb, out, INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
            cmsCloseProfile(srgb);
        }
    }
    cmsCloseProfile(input);
}

void CmykToRgb::convert(const void *cmyk, void *rgb, uint32_t width) const {
    if (transform_) {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, rgb, width);
        return;
    }
    if (bits_ == 16) {
        const auto *in = static_cast<const uint16_t *>(cmyk);
        auto *out = static_cast<uint16_t *>(rgb);
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
            // Paper left by each ink and by black, 0 ... 65535.
            uint32_t k = inverted_ ? in[3] : 65535u - in[3];
            for (int c = 0; c < 3; ++c) {
                uint32_t paper = inverted_ ? in[c] : 65535u - in[c];
                out[c] = static_cast<uint16_t>((uint64_t(paper) * k + 32767) / 65535);
            }
        }
        return;
    }
    const auto *in = static_cast<const uint8_t *>(cmyk);
    auto *out = static_cast<uint8_t *>(rgb);
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        uint32_t k = inverted_ ? in[3] : 255u - in[3];
        for (int c = 0; c < 3; ++c) {
            uint32_t paper = inverted_ ? in[c] : 255u - in[c];
            out[c] = static_cast<uint8_t>((paper * k + 127) / 255);
        }
    }
}

std::string CmykToRgb::description() const {
    if (transform_) return "CMYK converted to sRGB through the file's ICC profile (profile not carried)\n";
    if (profileGiven_)
        return "CMYK converted to RGB by the plain formula: the file's ICC profile is not a usable "
               "CMYK profile (profile not carried)\n";
    return "CMYK converted to RGB by the plain formula (the file has no ICC profile)\n";
}

}  // namespace ffl
