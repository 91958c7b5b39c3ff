// EXIF and ICC through exiv2 and Little CMS.
//
//   ExifLock: exiv2 calls one at a time
//   ExifOrientation / UpdateExif / ProfileDescription

#include "metadata.h"

#include <exiv2/exiv2.hpp>
#include <lcms2.h>

#include <cstring>
#include <mutex>

namespace tool {

namespace {

// exiv2 keeps process-wide state (its log level, its tag tables' first
// use); jobs run on several threads, so its calls take turns.
std::mutex &ExifLock() {
    static std::mutex lock;
    return lock;
}

void QuietExiv2() {
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

bool Decode(const std::string &exif, Exiv2::ExifData &data, Exiv2::ByteOrder &order) {
    // A TIFF structure is at least its 8-byte header.
    if (exif.size() < 8 || exif.size() > 0xFFFFFFFFu) return false;
    try {
        order = Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte *>(exif.data()),
                                          static_cast<uint32_t>(exif.size()));
        return order != Exiv2::invalidByteOrder;
    } catch (...) {
        return false;
    }
}

}  // namespace

int32_t ExifOrientation(const std::string &exif) {
    std::lock_guard<std::mutex> hold(ExifLock());
    QuietExiv2();
    Exiv2::ExifData data;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    if (!Decode(exif, data, order)) return 0;
    try {
        auto found = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (found == data.end() || found->count() < 1) return 0;
        long value = found->toLong(0);
        return value >= 1 && value <= 8 ? static_cast<int32_t>(value) : 0;
    } catch (...) {
        return 0;
    }
}

bool UpdateExif(std::string &exif, int32_t width, int32_t height, bool orientationApplied) {
    std::lock_guard<std::mutex> hold(ExifLock());
    QuietExiv2();
    Exiv2::ExifData data;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    if (!Decode(exif, data, order)) return false;
    try {
        // Only the dimensions the block already states; a block without them
        // does not gain them.
        for (const char *key : {"Exif.Photo.PixelXDimension", "Exif.Image.ImageWidth"}) {
            auto found = data.findKey(Exiv2::ExifKey(key));
            if (found != data.end()) found->setValue(std::to_string(width));
        }
        for (const char *key : {"Exif.Photo.PixelYDimension", "Exif.Image.ImageLength"}) {
            auto found = data.findKey(Exiv2::ExifKey(key));
            if (found != data.end()) found->setValue(std::to_string(height));
        }
        if (orientationApplied) {
            auto found = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            if (found != data.end()) found->setValue("1");
        }
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, data);
        if (blob.empty()) return false;
        exif.assign(reinterpret_cast<const char *>(blob.data()), blob.size());
        return true;
    } catch (...) {
        return false;
    }
}

std::string ExifOfTiff(const std::string &path, const std::vector<uint8_t> *bytes, int32_t orientation) {
    std::lock_guard<std::mutex> hold(ExifLock());
    QuietExiv2();
    try {
        // exiv2 0.27 hands images over in std::auto_ptr, which the compiler
        // calls deprecated; it is only moved out of here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Exiv2::Image::AutoPtr image =
            bytes ? Exiv2::ImageFactory::open(bytes->data(), static_cast<long>(bytes->size()))
                  : Exiv2::ImageFactory::open(path, false);
        if (!image.get()) return {};
        image->readMetadata();
        Exiv2::ExifData data = image->exifData();
#pragma GCC diagnostic pop
        if (data.empty()) return {};
        // Only what EXIF itself holds: the camera's and the photo's tags.
        bool photo = false;
        for (const auto &datum : data) photo = photo || datum.groupName() != "Image";
        if (!photo) return {};
        auto found = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation > 0)
            data["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
        else if (found != data.end())
            data.erase(found);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, image->byteOrder(), data);
        return std::string(reinterpret_cast<const char *>(blob.data()), blob.size());
    } catch (...) {
        return {};
    }
}

std::string ProfileDescription(const std::string &icc) {
    if (icc.empty() || icc.size() > 0xFFFFFFFFu) return {};
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (!context) return {};
    // Little CMS reports faults through the context; a damaged profile is
    // simply not described.
    cmsSetLogErrorHandlerTHR(context, nullptr);
    std::string description;
    cmsHPROFILE profile = cmsOpenProfileFromMemTHR(context, icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (profile) {
        char text[256] = {};
        cmsUInt32Number got = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
        if (got > 0) description.assign(text, strnlen(text, sizeof text));
        cmsCloseProfile(profile);
    }
    cmsDeleteContext(context);
    return description;
}

}  // namespace tool
