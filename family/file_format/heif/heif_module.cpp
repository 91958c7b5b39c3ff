// The HEIF format module, on libheif (Debian 12's 1.15 decodes HEVC with
// libde265 and encodes it with x265).  AVIF has a module of its own on
// libavif: libheif 1.15 leaks a buffer of its AV1 decoder on damaged files,
// and asks libaom for a 10-bit layout that libaom stops the process on.
//
// Contents:
//   HeifState                         the module's per-record state
//   StatusOf                          libheif's errors as FFL statuses
//   LoadFile, ReadMetadata, DescribeImage, OpenRead, ReadLine   reading
//   HeifOwner                         libheif objects released when their owner goes
//   OpenWrite, WriteLine, EncodePage, Encode                    writing
//   StartWritePage, SelectPage, Close                           pages, the module table
//
// What is read: the primary image of a HEIF file, and in full records each
// further top-level image as a page after it (AVIF brands are refused as
// unsupported: the AVIF module reads them), decoded whole (the codec
// decodes whole images), to RGB (class 3) or, with alpha, RGBA (class 5;
// class 8 in full records).  Samples of more than 8 bits (10 and 12) are
// cut to 8 in plain records and stretched to 16 in full ones (a 10-bit 1023
// becomes 65535).  Premultiplied alpha is divided out.  Full records also
// hold the ICC profile, EXIF (without the 4-byte offset HEIF puts in front)
// and XMP, each image its own.  Sides beyond 65,535 pixels are refused
// before any decoding.  HEIF holds no
// resolution and no texts.
//
// What is written: classes 0 to 3 at 8 bits (gray, bilevel and palette as
// RGB) and, in full records, 7 and 8 (gray+alpha, RGBA) and 16-bit RGB and
// RGBA (as 10-bit samples, rounded); lossy at quality 90 (or
// FFL_OPTION_QUALITY), as JPEG and WebP are here, or with
// FFL_OPTION_LOSSLESS every sample exactly (4:4:4, the GBR matrix).  ICC,
// EXIF and XMP are stored with the image.  In full records every page is an
// image of its own, the first the primary one.

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codec_support.h"
#include "module.h"

namespace ffl {
namespace {

// The whole file is read into memory; more than this is not an image the
// library could hold anyway (65,535² pixels compress far below it).
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;
constexpr int kQuality = 90;
// Bits a sample of 16-bit images are written with: the deepest that every
// HEVC and AV1 decoder in common use reads.
constexpr int kWideBits = 10;

struct HeifState : ModuleState {
    Session *session = nullptr;

    HeapBlock file;
    heif_context *context = nullptr;
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    const uint8_t *plane = nullptr;
    int stride = 0;
    int channels = 3;   // delivered samples a pixel
    int fileBits = 8;   // of the decoded samples
    bool wide = false;  // 16-bit samples delivered
    bool premultiplied = false;
    std::vector<heif_item_id> pages;  // full records: the primary, then the others in file order

    // Writing: the page as RGB(A) of 8 or 16 bits, held whole for the
    // encoder, and its shape (the caller describes the next page in the
    // record before the one held is encoded).
    HeapBlock page;
    struct Shape {
        int32_t width = 0, height = 0, colorClass = 0, bitsPerSample = 0;
    } shape;
    bool encoded = false;  // the page held has gone to the encoder
    int32_t failure = FFL_OK;

    ~HeifState() {
        if (image) heif_image_release(image);
        if (handle) heif_image_handle_release(handle);
        if (context) heif_context_free(context);
    }
};

HeifState *StateOf(Session &s) { return StateAs<HeifState>(s); }

int32_t StatusOf(const heif_error &error, int32_t otherwise) {
    if (error.code == heif_error_Ok) return FFL_OK;
    if (error.subcode == heif_suberror_Security_limit_exceeded) return FFL_ERR_TOO_LARGE;
    switch (error.code) {
    case heif_error_Memory_allocation_error: return FFL_ERR_MEMORY;
    case heif_error_Unsupported_feature: return FFL_ERR_UNSUPPORTED;
    case heif_error_Unsupported_filetype:
    case heif_error_Invalid_input:
    case heif_error_Decoder_plugin_error: return FFL_ERR_DAMAGED;
    default: return otherwise;
    }
}

// ---- Reading --------------------------------------------------------------------

int32_t LoadFile(HeifState *st) {
    Stream &stream = st->session->stream;
    uint64_t size = stream.size();
    if (size < 16) return FFL_ERR_DAMAGED;
    if (size > kMaxFileBytes) return FFL_ERR_TOO_LARGE;
    if (!st->file.allocate(static_cast<size_t>(size))) return FFL_ERR_MEMORY;
    if (!stream.seek(0) || !stream.readExact(st->file.get(), st->file.size())) return FFL_ERR_DAMAGED;
    // An ISO media file starts with its file type box.
    if (std::memcmp(st->file.get() + 4, "ftyp", 4) != 0) return FFL_ERR_DAMAGED;
    const uint8_t *brand = st->file.get() + 8;
    if (std::memcmp(brand, "avif", 4) == 0 || std::memcmp(brand, "avis", 4) == 0) return FFL_ERR_UNSUPPORTED;
    return FFL_OK;
}

void ReadMetadata(HeifState *st) {
    Session &s = *st->session;
    heif_image_handle *h = st->handle;
    heif_color_profile_type type = heif_image_handle_get_color_profile_type(h);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        size_t size = heif_image_handle_get_raw_color_profile_size(h);
        std::string icc(size, '\0');
        if (size && heif_image_handle_get_raw_color_profile(h, icc.data()).code == heif_error_Ok) {
            s.icc = std::move(icc);
            s.hasIcc = true;
        }
    }
    int count = heif_image_handle_get_number_of_metadata_blocks(h, nullptr);
    if (count > 64) count = 64;
    heif_item_id ids[64];
    count = heif_image_handle_get_list_of_metadata_block_IDs(h, nullptr, ids, count);
    for (int i = 0; i < count; ++i) {
        const char *kind = heif_image_handle_get_metadata_type(h, ids[i]);
        const char *content = heif_image_handle_get_metadata_content_type(h, ids[i]);
        size_t size = heif_image_handle_get_metadata_size(h, ids[i]);
        std::string block(size, '\0');
        if (!size || heif_image_handle_get_metadata(h, ids[i], block.data()).code != heif_error_Ok) continue;
        if (kind && std::strcmp(kind, "Exif") == 0 && !s.hasExif) {
            // A big-endian offset to the TIFF header, counted after itself.
            if (size < 4) continue;
            uint32_t offset = uint32_t(uint8_t(block[0])) << 24 | uint32_t(uint8_t(block[1])) << 16 |
                              uint32_t(uint8_t(block[2])) << 8 | uint8_t(block[3]);
            if (offset > size - 4) continue;
            s.exif = block.substr(4 + offset);
            s.hasExif = true;
        } else if (kind && std::strcmp(kind, "mime") == 0 && content &&
                   std::strcmp(content, "application/rdf+xml") == 0 && !s.hasXmp) {
            s.xmp = std::move(block);
            s.hasXmp = true;
        }
    }
}

// Full records: the top-level images as pages, the primary first.
int32_t ListPages(HeifState *st) {
    int count = heif_context_get_number_of_top_level_images(st->context);
    heif_item_id primary = 0;
    int32_t status = StatusOf(heif_context_get_primary_image_ID(st->context, &primary), FFL_ERR_DAMAGED);
    if (status != FFL_OK) return status;
    st->pages.assign(1, primary);
    if (count > 1) {
        std::vector<heif_item_id> ids(size_t(count > 65535 ? 65535 : count));
        int listed = heif_context_get_list_of_top_level_image_IDs(st->context, ids.data(), int(ids.size()));
        for (int i = 0; i < listed; ++i)
            if (ids[size_t(i)] != primary) st->pages.push_back(ids[size_t(i)]);
    }
    st->session->pageCount = int32_t(st->pages.size());
    return FFL_OK;
}

// Decodes the image of st->handle and describes it in the record.
int32_t DescribeImage(HeifState *st) {
    Session &s = *st->session;
    int width = heif_image_handle_get_width(st->handle), height = heif_image_handle_get_height(st->handle);
    if (width < 1 || height < 1) return FFL_ERR_DAMAGED;
    if (width > 65535 || height > 65535) return FFL_ERR_TOO_LARGE;
    s.record->width = width;
    s.record->height = height;
    // Nothing is decoded for more pixels than the caller allows.
    if (!WithinPixelLimit(*s.record)) return FFL_ERR_TOO_LARGE;
    bool alpha = heif_image_handle_has_alpha_channel(st->handle) != 0;
    int bits = heif_image_handle_get_luma_bits_per_pixel(st->handle);
    if (bits < 1 || bits > 16) return FFL_ERR_UNSUPPORTED;
    st->wide = s.full && bits > 8;
    st->premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(st->handle);
    heif_chroma chroma = alpha
                             ? (st->wide ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
                             : (st->wide ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
    int32_t status = StatusOf(heif_decode_image(st->handle, &st->image, heif_colorspace_RGB, chroma, nullptr),
                              FFL_ERR_DAMAGED);
    if (status != FFL_OK) return status;
    st->plane = heif_image_get_plane_readonly(st->image, heif_channel_interleaved, &st->stride);
    st->fileBits = st->wide ? heif_image_get_bits_per_pixel_range(st->image, heif_channel_interleaved) : 8;
    st->channels = alpha ? 4 : 3;
    if (!st->plane || heif_image_get_width(st->image, heif_channel_interleaved) != width ||
        heif_image_get_height(st->image, heif_channel_interleaved) != height || st->stride < 0 ||
        uint64_t(st->stride) < uint64_t(width) * st->channels * (st->wide ? 2 : 1) || st->fileBits < 1 ||
        st->fileBits > 16)
        return FFL_ERR_DAMAGED;
    FflRecord &r = *s.record;
    r.bitsPerSample = st->wide ? 16 : 8;
    r.colorClass = !alpha ? 3 : s.full ? FFL_CLASS_RGBA : 5;
    r.lineOrder = 0;
    if (s.full) {
        if (alpha) s.alphaAssociated = 0;
        ReadMetadata(st);
    }
    return FFL_OK;
}

int32_t OpenRead(Session &s) {
    auto *st = MakeState<HeifState>(s);
    if (!st) return FFL_ERR_MEMORY;
    st->session = &s;
    int32_t status = LoadFile(st);
    if (status != FFL_OK) return status;
    st->context = heif_context_alloc();
    if (!st->context) return FFL_ERR_MEMORY;
    // libheif refuses larger sides itself, before decoding anything.
    heif_context_set_maximum_image_size_limit(st->context, 65535);
    status = StatusOf(
        heif_context_read_from_memory_without_copy(st->context, st->file.get(), st->file.size(), nullptr),
        FFL_ERR_DAMAGED);
    if (status != FFL_OK) return status;
    status = StatusOf(heif_context_get_primary_image_handle(st->context, &st->handle), FFL_ERR_DAMAGED);
    if (status != FFL_OK) return status;
    if (s.full) status = ListPages(st);
    return status == FFL_OK ? DescribeImage(st) : status;
}

int32_t ReadLine(Session &s, void *buffer) {
    HeifState *st = StateOf(s);
    const uint8_t *row = st->plane + size_t(s.linesDone) * size_t(st->stride);
    size_t samples = size_t(s.record->width) * size_t(st->channels);
    const int top = st->wide ? 65535 : 255;
    if (st->wide) {
        auto *out = static_cast<uint16_t *>(buffer);
        for (size_t i = 0; i < samples; ++i) {
            uint16_t v = static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8);
            out[i] = static_cast<uint16_t>(ScaleToBits(v, st->fileBits, 16));
        }
    } else {
        std::memcpy(buffer, row, samples);
    }
    if (st->premultiplied) {
        // Colour stored multiplied by alpha: divided out, rounded, capped.
        for (size_t x = 0; x < samples; x += 4) {
            for (size_t c = 0; c < 3; ++c) {
                uint32_t v, a;
                if (st->wide) {
                    v = static_cast<uint16_t *>(buffer)[x + c], a = static_cast<uint16_t *>(buffer)[x + 3];
                } else {
                    v = static_cast<uint8_t *>(buffer)[x + c], a = static_cast<uint8_t *>(buffer)[x + 3];
                }
                uint64_t plain = a == 0 ? 0 : (uint64_t(v) * uint32_t(top) + a / 2) / a;
                if (plain > uint64_t(top)) plain = uint64_t(top);
                if (st->wide) static_cast<uint16_t *>(buffer)[x + c] = static_cast<uint16_t>(plain);
                else static_cast<uint8_t *>(buffer)[x + c] = static_cast<uint8_t>(plain);
            }
        }
    }
    return FFL_OK;
}

// ---- Writing --------------------------------------------------------------------

int32_t OpenWrite(Session &s) {
    FflRecord &r = *s.record;
    if (!TakesPicture(s, true)) return FFL_ERR_UNSUPPORTED;
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) return FFL_ERR_UNSUPPORTED;
    auto *st = MakeState<HeifState>(s);
    if (!st) return FFL_ERR_MEMORY;
    st->session = &s;
    r.lineOrder = 0;
    return FFL_OK;
}

int32_t WriteLine(Session &s, const void *buffer) {
    HeifState *st = StateOf(s);
    const FflRecord &r = *s.record;
    if (st->failure != FFL_OK) return st->failure;
    const int channels = PictureChannels(r.colorClass);
    const int sampleBytes = r.bitsPerSample == 16 ? 2 : 1;
    const size_t rowBytes = size_t(r.width) * size_t(channels) * size_t(sampleBytes);
    if (s.linesDone == 0) {
        if (r.colorClass == 2 && !s.hasPalette) return FFL_ERR_ARGUMENT;
        size_t bytes = 0;
        if (!MultiplySize(rowBytes, uint64_t(r.height), &bytes)) return st->failure = FFL_ERR_TOO_LARGE;
        if (!st->page.allocate(bytes)) return st->failure = FFL_ERR_MEMORY;
        st->shape = {r.width, r.height, r.colorClass, r.bitsPerSample};
        st->encoded = false;
    }
    PutPictureLine(s, static_cast<const uint8_t *>(buffer), st->page.get() + size_t(s.linesDone) * rowBytes,
                   channels);
    return FFL_OK;
}

// An object of libheif's, released by its own function when the owner goes.
template <class T, void (*Release)(T *)>
struct HeifReleaser {
    void operator()(T *object) const { Release(object); }
};
template <class T, void (*Release)(T *)>
using HeifOwner = std::unique_ptr<T, HeifReleaser<T, Release>>;

struct WriterTarget {
    Stream *stream;
};

heif_error WriteBytes(heif_context *, const void *data, size_t size, void *user) {
    auto *target = static_cast<WriterTarget *>(user);
    if (target->stream->write(data, size)) return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    return heif_error{heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write failed"};
}

// Hands the page held to the encoder, with its ICC profile, EXIF and XMP;
// the first page becomes the primary image.
int32_t EncodePage(Session &s, HeifState *st) {
    const HeifState::Shape &r = st->shape;
    const bool alpha = PictureChannels(r.colorClass) == 4, wide = r.bitsPerSample == 16;
    if (st->image) heif_image_release(st->image);
    if (st->handle) heif_image_handle_release(st->handle);
    st->image = nullptr;
    st->handle = nullptr;
    st->encoded = true;
    if (!st->context) st->context = heif_context_alloc();
    if (!st->context) return FFL_ERR_MEMORY;
    const size_t samples = size_t(r.width) * (alpha ? 4 : 3);
    int32_t status = FFL_OK;
    if (!wide) {
        heif_chroma chroma = alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
        status = StatusOf(heif_image_create(r.width, r.height, heif_colorspace_RGB, chroma, &st->image),
                          FFL_ERR_MEMORY);
        if (status == FFL_OK)
            status = StatusOf(heif_image_add_plane(st->image, heif_channel_interleaved, r.width, r.height, 8),
                              FFL_ERR_MEMORY);
        if (status != FFL_OK) return status;
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(st->image, heif_channel_interleaved, &stride);
        if (!plane) return FFL_ERR_MEMORY;
        for (int32_t y = 0; y < r.height; ++y)
            std::memcpy(plane + size_t(y) * size_t(stride), st->page.get() + size_t(y) * samples, samples);
    } else {
        // Deep samples go as separate planes of 10 bits.
        status =
            StatusOf(heif_image_create(r.width, r.height, heif_colorspace_RGB, heif_chroma_444, &st->image),
                     FFL_ERR_MEMORY);
        if (status != FFL_OK) return status;
        const heif_channel channels[4] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};
        const int count = alpha ? 4 : 3;
        for (int c = 0; c < count; ++c) {
            status = StatusOf(heif_image_add_plane(st->image, channels[c], r.width, r.height, kWideBits),
                              FFL_ERR_MEMORY);
            if (status != FFL_OK) return status;
            int stride = 0;
            uint8_t *plane = heif_image_get_plane(st->image, channels[c], &stride);
            if (!plane) return FFL_ERR_MEMORY;
            for (int32_t y = 0; y < r.height; ++y) {
                const auto *in = reinterpret_cast<const uint16_t *>(st->page.get()) + size_t(y) * samples;
                auto *out = reinterpret_cast<uint16_t *>(plane + size_t(y) * size_t(stride));
                // 16 to 10 bits, rounded to the nearest.
                for (int32_t x = 0; x < r.width; ++x)
                    out[x] =
                        static_cast<uint16_t>((uint32_t(in[size_t(x) * count + c]) * 1023 + 32767) / 65535);
            }
        }
    }
    if (s.hasIcc && !s.icc.empty())
        heif_image_set_raw_color_profile(st->image, "prof", s.icc.data(), s.icc.size());
    heif_encoder *made = nullptr;
    status = StatusOf(heif_context_get_encoder_for_format(st->context, heif_compression_HEVC, &made),
                      FFL_ERR_UNSUPPORTED);
    if (status != FFL_OK) return status;
    const HeifOwner<heif_encoder, heif_encoder_release> encoder(made);
    heif_encoder_set_lossy_quality(encoder.get(), s.option(FFL_OPTION_QUALITY, kQuality));
    // Lossless: 4:4:4 with the samples themselves as the planes (the GBR
    // matrix), so that no conversion to YCbCr rounds them.
    const bool lossless = s.option(FFL_OPTION_LOSSLESS, 0) == 1;
    const HeifOwner<heif_encoding_options, heif_encoding_options_free> options(
        lossless ? heif_encoding_options_alloc() : nullptr);
    const HeifOwner<heif_color_profile_nclx, heif_nclx_color_profile_free> nclx(
        lossless ? heif_nclx_color_profile_alloc() : nullptr);
    if (lossless) {
        if (!options || !nclx) return FFL_ERR_MEMORY;
        heif_encoder_set_lossless(encoder.get(), 1);
        heif_encoder_set_parameter_string(encoder.get(), "chroma", "444");
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->full_range_flag = 1;
        options->output_nclx_profile = nclx.get();
        heif_image_set_nclx_color_profile(st->image, nclx.get());
        // The matrix must be stored, beside a profile too, or readers take
        // BT.601 YCbCr; the image's own tells libheif how to convert.
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
        options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    }

    heif_error encoded =
        heif_context_encode_image(st->context, st->image, encoder.get(), options.get(), &st->handle);
    status = StatusOf(encoded, FFL_ERR_UNSUPPORTED);
    if (status != FFL_OK) return status;
    if (s.hasExif && !s.exif.empty()) {
        status = StatusOf(
            heif_context_add_exif_metadata(st->context, st->handle, s.exif.data(), int(s.exif.size())),
            FFL_ERR_ARGUMENT);
        if (status != FFL_OK) return status;
    }
    if (s.hasXmp && !s.xmp.empty()) {
        status =
            StatusOf(heif_context_add_XMP_metadata(st->context, st->handle, s.xmp.data(), int(s.xmp.size())),
                     FFL_ERR_ARGUMENT);
        if (status != FFL_OK) return status;
    }
    return FFL_OK;
}

// The last page to the encoder (unless it went already), then the file.
int32_t Encode(Session &s, HeifState *st) {
    int32_t status = st->encoded ? FFL_OK : EncodePage(s, st);
    if (status != FFL_OK) return status;
    heif_writer writer = {1, WriteBytes};
    WriterTarget target{&s.stream};
    return StatusOf(heif_context_write(st->context, &writer, &target), FFL_ERR_WRITE);
}

// Full records, writing: the page written goes to the encoder and the
// record's new description starts the next, if the format takes it.
int32_t StartWritePage(Session &s, HeifState *st) {
    if (st->failure != FFL_OK) return st->failure;
    // After a refused page the page before has gone already.
    if (!st->encoded) {
        int32_t status = EncodePage(s, st);
        if (status != FFL_OK) return st->failure = status;
        st->page.reset();
        // The blocks given went with that page; the next page brings its own.
        s.hasIcc = s.hasExif = s.hasXmp = false;
        s.icc.clear(), s.exif.clear(), s.xmp.clear();
    }
    // The sizes a first page is held to at open.
    const FflRecord &r = *s.record;
    if (r.width < 1 || r.height < 1) return FFL_ERR_ARGUMENT;
    if (r.width > 65535 || r.height > 65535) return FFL_ERR_TOO_LARGE;
    return TakesPicture(s, true) ? FFL_OK : FFL_ERR_UNSUPPORTED;
}

// Full records: moves to page `index` when reading (0 the primary image),
// or starts a new one when writing.
int32_t SelectPage(Session &s, int32_t index) {
    HeifState *st = StateOf(s);
    if (s.writing) return StartWritePage(s, st);
    if (index < 0 || size_t(index) >= st->pages.size()) return FFL_ERR_ARGUMENT;
    if (st->image) heif_image_release(st->image);
    if (st->handle) heif_image_handle_release(st->handle);
    st->image = nullptr;
    st->handle = nullptr;
    st->plane = nullptr;
    int32_t status = StatusOf(
        heif_context_get_image_handle(st->context, st->pages[size_t(index)], &st->handle), FFL_ERR_DAMAGED);
    if (status != FFL_OK) return status;
    return DescribeImage(st);
}

int32_t Close(Session &s) { return CloseWholeFileWriter<HeifState>(s, Encode); }

}  // namespace

// Not bounded: HEVC codes a picture of one colour in a few bits a block
// of 64 x 64 pixels, far beyond any factor that would still tell false
// claims.  The pixel limit is met before anything is decoded instead.
constexpr uint32_t kExpansion = 0;

const Module kHeifModule = {
    "heif",     OpenRead,
    ReadLine,   OpenWrite,
    WriteLine,  Close,
    nullptr,    AttributeBit(FFL_INFO_PALETTE),
    kExpansion, FullBit(FFL_INFO_ICC) | FullBit(FFL_INFO_EXIF) | FullBit(FFL_INFO_XMP),
    SelectPage};

}  // namespace ffl
