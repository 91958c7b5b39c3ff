// EXIF and ICC through libexif and Little CMS.
//
//   ExifBlock: a parsed EXIF block, freed with its owner
//   ExifOrientation / UpdateExif / ProfileDescription

#include "metadata.h"

#include <libexif/exif-data.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>

namespace tool {

namespace {

// libexif reads a block behind the six bytes "Exif\0\0", as JPEG carries
// it; the blocks here are the TIFF structure alone.
const unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

class ExifBlock {
public:
    explicit ExifBlock(const std::string &exif) {
        // A TIFF structure is at least its 8-byte header; libexif takes
        // sizes as unsigned int.
        if (exif.size() < 8 || exif.size() > 0xFFFFFFF0u) return;
        data_ = exif_data_new();
        if (!data_) return;
        // As stored: no tags added or put in order, none that libexif does
        // not know left out.
        exif_data_unset_option(data_, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        exif_data_unset_option(data_, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
        std::string framed(reinterpret_cast<const char *>(kExifHeader), sizeof kExifHeader);
        framed += exif;
        exif_data_load_data(data_, reinterpret_cast<const unsigned char *>(framed.data()),
                            static_cast<unsigned int>(framed.size()));
    }
    ~ExifBlock() {
        if (data_) exif_data_unref(data_);
    }
    ExifBlock(const ExifBlock &) = delete;
    ExifBlock &operator=(const ExifBlock &) = delete;
    ExifData *get() const { return data_; }

    // A SHORT or LONG entry's first value, or -1.
    long Value(ExifIfd ifd, ExifTag tag) const {
        ExifEntry *entry = Entry(ifd, tag);
        if (!entry) return -1;
        ExifByteOrder order = exif_data_get_byte_order(data_);
        return entry->format == EXIF_FORMAT_SHORT ? long(exif_get_short(entry->data, order))
                                                  : long(exif_get_long(entry->data, order));
    }
    // Sets an entry that exists, in its own format.
    void Set(ExifIfd ifd, ExifTag tag, uint32_t value) {
        ExifEntry *entry = Entry(ifd, tag);
        if (!entry) return;
        ExifByteOrder order = exif_data_get_byte_order(data_);
        if (entry->format == EXIF_FORMAT_SHORT)
            exif_set_short(entry->data, order, static_cast<ExifShort>(value > 65535 ? 65535 : value));
        else exif_set_long(entry->data, order, value);
    }

private:
    ExifEntry *Entry(ExifIfd ifd, ExifTag tag) const {
        if (!data_ || !data_->ifd[ifd]) return nullptr;
        ExifEntry *entry = exif_content_get_entry(data_->ifd[ifd], tag);
        bool fits = entry && entry->data && entry->components >= 1 &&
                    ((entry->format == EXIF_FORMAT_SHORT && entry->size >= 2) ||
                     (entry->format == EXIF_FORMAT_LONG && entry->size >= 4));
        return fits ? entry : nullptr;
    }

    ExifData *data_ = nullptr;
};

}  // namespace

int32_t ExifOrientation(const std::string &exif) {
    ExifBlock block(exif);
    long value = block.Value(EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    return value >= 1 && value <= 8 ? static_cast<int32_t>(value) : 0;
}

bool UpdateExif(std::string &exif, int32_t width, int32_t height, bool orientationApplied) {
    ExifBlock block(exif);
    if (!block.get() || !block.get()->ifd[EXIF_IFD_0]) return false;
    // Only the dimensions the block already states; a block without them
    // does not gain them.
    block.Set(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, static_cast<uint32_t>(width));
    block.Set(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, static_cast<uint32_t>(height));
    if (orientationApplied) block.Set(EXIF_IFD_0, EXIF_TAG_ORIENTATION, 1);
    unsigned char *saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(block.get(), &saved, &size);
    bool framed = saved && size > sizeof kExifHeader &&
                  std::memcmp(saved, kExifHeader, sizeof kExifHeader) == 0;
    if (framed)
        exif.assign(reinterpret_cast<const char *>(saved) + sizeof kExifHeader, size - sizeof kExifHeader);
    std::free(saved);
    return framed;
}

std::string ProfileDescription(const std::string &icc) {
    if (icc.empty() || icc.size() > 0xFFFFFFFFu) return {};
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (!context) return {};
    // Little CMS reports faults through the context; a damaged profile is
    // simply not described.
    cmsSetLogErrorHandlerTHR(context, nullptr);
    std::string description;
    cmsHPROFILE profile =
        cmsOpenProfileFromMemTHR(context, icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (profile) {
        char text[256] = {};
        cmsUInt32Number got =
            cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
        if (got > 0) description.assign(text, strnlen(text, sizeof text));
        cmsCloseProfile(profile);
    }
    cmsDeleteContext(context);
    return description;
}

}  // namespace tool
