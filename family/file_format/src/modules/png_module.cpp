// The PNG format module, on libpng.
//
// Contents:
//   PngState                     the module's per-record state
//   OnPngError, ReadData, ...    libpng callbacks (errors unwind by longjmp)
//   ReadHeader, ReadRow, ReadWholeImage      reading (each sets its own jump)
//   WalkChunksAfterData, ReadChunksAfterData  texts and eXIf after the rows
//   StartWrite, WriteRow, FinishWrite        writing (each sets its own jump)
//   ReadLine, Writable, StartFile, WriteLine  the steps of the shared life
//                                cycle (line_codec.h), which makes the table
//
// libpng reports errors by longjmp.  Every function that sets a jump point
// below holds only plain locals, and the callbacks that libpng unwinds
// through hold none with destructors; everything with a destructor lives in
// PngState, which the session ends after Close.
//
// What is read:
//   gray 1 bit           class 0 (PNG's 1-bit gray already has a set bit white)
//   gray 2, 4, 8 bits    class 1, 8 bits (2 and 4 bits stretched to 0..255)
//   gray 16 bits         class 1, 16 bits in host order; with an sBIT of 12,
//                        class 1, 12 bits (the value shifted down by 4), so
//                        that 12-bit images written here come back as written
//   palette              class 2 with the palette, 8-bit indices
//   RGB 8, 16 bits       class 3 (16 bits keep the high byte)
//   gray+alpha, RGBA     class 5 (gray spread to R, G, B; 16 bits high byte)
// Transparency (tRNS), gamma and colour chunks are ignored: the samples are
// delivered as stored.
//
// Full records (FFL_MODE_FULL) get what the file holds instead:
//   RGB 16 bits          class 3, 16 bits (host-order words)
//   gray+alpha           class 7, 8 or 16 bits
//   RGBA                 class 8, 8 or 16 bits
//   tRNS                 turned into alpha: palette and RGB become class 8,
//                        gray class 7 (gray of 1, 2, 4 bits stretched to 8)
// PNG's alpha is unassociated.  Attributes: ICC (iCCP), EXIF (eXIf), XMP
// (the iTXt keyed "XML:com.adobe.xmp"), every tEXt, zTXt and iTXt as a keyed
// text, pHYs as stored.  gAMA, cHRM, sRGB, sBIT, bKGD, hIST, sPLT and tIME
// are named in FFL_INFO_DROPPED.  Written: the same classes and attributes;
// texts as tEXt when Latin-1 suits them, else iTXt; keys PNG cannot hold
// (empty or beyond 79 bytes) are not written.  Interlaced files are decoded whole into memory at
// the first line and delivered top line first (lineOrder 0); that buffer is
// only allocated when the file's size can hold it.
//
// What is written: class 0 (1-bit gray), class 1 at 8 and 16 bits, class 1
// at 12 bits as 16-bit gray with the samples widened by repeating their top
// bits and an sBIT chunk of 12, class 2 with a 256-entry palette, class 3.
// Never interlaced.
//
// Attributes: resolution <-> pHYs in pixels per metre (rounded to the
// nearest dot per inch when read; a pHYs without a unit is not a
// resolution); texts <-> tEXt chunks (zTXt and iTXt read too) with the
// keywords of kTextKeywords.  Plain records see only the chunks before the
// image data; full records also the texts and eXIf after it (written back
// before it, with the rest).

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "codec_support.h"
#include "line_codec.h"
#include "module.h"

namespace ffl {
namespace {

// Keywords for the text codes 4, 6, 8, 9, in the order of Session::texts.
const char *const kTextKeywords[4] = {"Title", "Description", "Author", "Software"};

// How a decoded libpng row becomes a line.
enum class RowKind { Direct, Words16, Words12 };

// The keyword under which PNG files carry XMP.
const char kXmpKeyword[] = "XML:com.adobe.xmp";

// After a jump libpng's state is not to be used again: the failing line
// call's status stays the session's (line_codec.h).
struct PngState : LineCodecState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool ioFailed = false;              // the stream refused a write
    int32_t failure = FFL_ERR_DAMAGED;  // status reported when libpng jumps

    // Reading.
    RowKind rowKind = RowKind::Direct;
    size_t rowBytes = 0;  // bytes of one decoded libpng row
    bool interlaced = false;
    HeapBlock image;  // the whole decoded image (interlaced files)
    HeapBlock rowPointers;
    HeapBlock scratch;  // one decoded row before it is converted

    // Writing.
    bool adam7 = false;           // interlaced: rows kept in `image` until the close
    std::vector<png_text> texts;  // what StartWrite hands libpng

    ~PngState() {
        if (!png) return;
        if (session->writing) png_destroy_write_struct(&png, &info);
        else png_destroy_read_struct(&png, &info, nullptr);
    }
};

// ---- libpng callbacks -------------------------------------------------------

[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The library prints nothing: warnings about a file are not its reader's
// business.
void OnPngWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep data, size_t length) {
    auto *st = static_cast<PngState *>(png_get_io_ptr(png));
    if (!st->session->stream.readExact(data, length)) png_error(png, "truncated");
}

void WriteData(png_structp png, png_bytep data, size_t length) {
    auto *st = static_cast<PngState *>(png_get_io_ptr(png));
    if (!st->session->stream.write(data, length)) {
        st->ioFailed = true;
        png_error(png, "write failed");
    }
}

void FlushData(png_structp) {}

// ---- Reading ----------------------------------------------------------------

// Chooses the line layout from the header, asks libpng for the matching
// transformations and records the attributes.  Returns an FFL status.
int32_t ChooseReadLayout(PngState *st, png_uint_32 width, int depth, int colorType) {
    Session &s = *st->session;
    FflRecord &r = *s.record;
    png_structp png = st->png;
    st->rowKind = RowKind::Direct;
    if (s.full) {
        bool transparency = png_get_valid(png, st->info, PNG_INFO_tRNS) != 0;
        if (transparency && colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_palette_to_rgb(png);
            colorType = PNG_COLOR_TYPE_RGB_ALPHA;
            depth = 8;
        } else if (transparency && colorType == PNG_COLOR_TYPE_GRAY) {
            if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
            colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
            depth = depth < 8 ? 8 : depth;
        } else if (transparency && colorType == PNG_COLOR_TYPE_RGB) {
            colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        }
        if (transparency) png_set_tRNS_to_alpha(png);
        int32_t fullClass = colorType == PNG_COLOR_TYPE_GRAY_ALPHA           ? FFL_CLASS_GRAY_ALPHA
                            : colorType == PNG_COLOR_TYPE_RGB_ALPHA          ? FFL_CLASS_RGBA
                            : colorType == PNG_COLOR_TYPE_RGB && depth == 16 ? 3
                                                                             : -1;
        if (fullClass >= 0) {
            r.colorClass = fullClass;
            r.bitsPerSample = depth == 16 ? 16 : 8;
            st->rowKind = depth == 16 ? RowKind::Words16 : RowKind::Direct;
            if (fullClass != 3) s.alphaAssociated = 0;
            colorType = -1;  // chosen
        }
    }
    switch (colorType) {
    case -1: break;
    case PNG_COLOR_TYPE_GRAY:
        if (depth == 1) {
            r.colorClass = 0;
            r.bitsPerSample = 1;
        } else if (depth < 16) {
            if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
            r.colorClass = 1;
            r.bitsPerSample = 8;
        } else {
            png_color_8p significant = nullptr;
            bool twelve = png_get_sBIT(png, st->info, &significant) && significant && significant->gray == 12;
            r.colorClass = 1;
            r.bitsPerSample = twelve ? 12 : 16;
            st->rowKind = twelve ? RowKind::Words12 : RowKind::Words16;
        }
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        if (depth < 8) png_set_packing(png);
        r.colorClass = 2;
        r.bitsPerSample = 8;
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, st->info, &entries, &count) && entries) {
            std::memset(s.palette, 0, sizeof s.palette);
            for (int i = 0; i < count && i < 256; ++i) {
                s.palette[3 * i] = entries[i].red;
                s.palette[3 * i + 1] = entries[i].green;
                s.palette[3 * i + 2] = entries[i].blue;
            }
            s.hasPalette = true;
        }
        break;
    }
    case PNG_COLOR_TYPE_RGB:
        if (depth == 16) png_set_strip_16(png);
        r.colorClass = 3;
        r.bitsPerSample = 8;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (depth == 16) png_set_strip_16(png);
        if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        r.colorClass = 5;
        r.bitsPerSample = 8;
        break;
    default: return FFL_ERR_DAMAGED;
    }
    if (st->interlaced) png_set_interlace_handling(png);
    png_read_update_info(png, st->info);
    st->rowBytes = png_get_rowbytes(png, st->info);

    // The decoded row must be exactly what the line layout promises.
    uint64_t expected = 0;
    switch (r.colorClass) {
    case 0: expected = (uint64_t{width} + 7) / 8; break;
    case 1: expected = uint64_t{width} * (r.bitsPerSample == 8 ? 1 : 2); break;
    case 2: expected = width; break;
    case 3: expected = uint64_t{width} * 3 * (r.bitsPerSample / 8); break;
    case 5: expected = uint64_t{width} * 4; break;
    case FFL_CLASS_GRAY_ALPHA: expected = uint64_t{width} * 2 * (r.bitsPerSample / 8); break;
    case FFL_CLASS_RGBA: expected = uint64_t{width} * 4 * (r.bitsPerSample / 8); break;
    }
    return st->rowBytes == expected ? FFL_OK : FFL_ERR_DAMAGED;
}

// Full records: the blocks and every text as stored; the names of chunks
// not carried are added to `notCarried`.  Called for the chunks before the
// image data and again for those after it, where a second eXIf is not the
// file's EXIF.
void ReadFullAttributes(Session &s, png_structp png, png_infop info, std::string &notCarried) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize) && profile) {
        s.icc.assign(reinterpret_cast<const char *>(profile), profileSize);
        s.hasIcc = true;
    }
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(png, info, &exifSize, &exif) && exif && s.hasExif) {
        notCarried += notCarried.empty() ? "eXIf (a second one)" : ", eXIf (a second one)";
    } else if (png_get_eXIf_1(png, info, &exifSize, &exif) && exif) {
        s.exif.assign(reinterpret_cast<const char *>(exif), exifSize);
        s.hasExif = true;
    }
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        if (!texts[i].key) continue;
        // iTXt values carry their length in itxt_length, the others in text_length.
        size_t length = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE ? texts[i].itxt_length
                                                                          : texts[i].text_length;
        std::string value = texts[i].text ? std::string(texts[i].text, length) : std::string();
        if (std::strcmp(texts[i].key, kXmpKeyword) == 0 && !s.hasXmp) {
            s.xmp = std::move(value);
            s.hasXmp = true;
            continue;
        }
        s.keyedTexts.emplace_back(texts[i].key, std::move(value));
    }
    png_uint_32 xPerUnit = 0, yPerUnit = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit) && xPerUnit > 0 && yPerUnit > 0) {
        s.storedResolution = {xPerUnit, 1, yPerUnit, 1,
                              unit == PNG_RESOLUTION_METER ? FFL_UNIT_METRE : FFL_UNIT_NONE};
        s.hasStoredResolution = true;
    }
    struct Chunk {
        png_uint_32 flag;
        const char *name;
    };
    static const Chunk kNotCarried[] = {
        {PNG_INFO_gAMA, "gAMA"}, {PNG_INFO_cHRM, "cHRM"}, {PNG_INFO_sRGB, "sRGB"}, {PNG_INFO_sBIT, "sBIT"},
        {PNG_INFO_bKGD, "bKGD"}, {PNG_INFO_hIST, "hIST"}, {PNG_INFO_sPLT, "sPLT"}, {PNG_INFO_tIME, "tIME"},
    };
    for (const Chunk &chunk : kNotCarried) {
        if (!png_get_valid(png, info, chunk.flag)) continue;
        // The sBIT of 12-bit gray is what class 1, 12 bits says.
        if (chunk.flag == PNG_INFO_sBIT && s.record->bitsPerSample == 12) continue;
        notCarried += notCarried.empty() ? "" : ", ";
        notCarried += chunk.name;
    }
}

// ---- Chunks after the image data ---------------------------------------------
//
// Texts and eXIf may follow the image data, where libpng reaches them only
// after the last row; a record's attributes are asked for before its first
// line.  So, for full records, the chunks between the first IDAT and IEND
// are found by walking the chunk lengths (each checked against the file),
// and the texts and eXIf among them are copied behind the header of a
// one-pixel image of our own, which a second libpng reader reads: libpng
// still checks their CRCs and decompresses their texts.

struct MemorySource {
    const uint8_t *data = nullptr;
    size_t size = 0, at = 0;
};

void ReadMemory(png_structp png, png_bytep data, size_t length) {
    auto *source = static_cast<MemorySource *>(png_get_io_ptr(png));
    if (length > source->size - source->at) png_error(png, "truncated");
    std::memcpy(data, source->data + source->at, length);
    source->at += length;
}

void PutWord(uint8_t *at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

bool IsCarriedAfterData(const uint8_t *type) {
    return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
           std::memcmp(type, "iTXt", 4) == 0 || std::memcmp(type, "eXIf", 4) == 0;
}

// Walks the chunks from the first IDAT to IEND.  With `out` null, counts
// the bytes of the carried chunks into *bytes and names the others in
// `notCarried`; else copies the carried chunks, whole, to `out`.  A file
// that ends early or has a length beyond it simply ends the walk: the rows
// are judged when they are read.  Leaves the stream where it found it.
bool WalkChunksAfterData(Stream &stream, uint8_t *out, size_t *bytes, std::string *notCarried) {
    const uint64_t start = stream.tell(), size = stream.size();
    uint64_t at = 8;
    size_t copied = 0;
    bool afterData = false;
    uint8_t header[8];
    while (stream.seek(at) && stream.readExact(header, sizeof header)) {
        uint64_t length = uint64_t{header[0]} << 24 | uint64_t{header[1]} << 16 | uint64_t{header[2]} << 8 |
                          header[3];
        if (length > PNG_UINT_31_MAX || length + 12 > size - at) break;
        const uint8_t *type = header + 4;
        if (std::memcmp(type, "IEND", 4) == 0) break;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            afterData = true;
        } else if (afterData && IsCarriedAfterData(type)) {
            if (out) {
                if (length + 12 > *bytes - copied) break;
                std::memcpy(out + copied, header, sizeof header);
                if (!stream.readExact(out + copied + 8, static_cast<size_t>(length) + 4)) break;
            } else if (copied > SIZE_MAX - 12 - length) {
                break;
            }
            copied += static_cast<size_t>(length) + 12;
        } else if (afterData && notCarried) {
            bool letters = true;
            for (int i = 0; i < 4; ++i)
                letters = letters &&
                          ((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'));
            if (letters) {
                *notCarried += notCarried->empty() ? "" : ", ";
                notCarried->append(reinterpret_cast<const char *>(type), 4);
                *notCarried += " (after the image data)";
            }
        }
        at += length + 12;
    }
    if (!out) *bytes = copied;
    return stream.seek(start) && (!out || copied == *bytes);
}

int32_t ReadInfoOf(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return FFL_ERR_DAMAGED;
    png_read_info(png, info);
    return FFL_OK;
}

// Reads the texts and eXIf after the image data into the session.  A chunk
// libpng finds fault with is named as not carried, as a whole.
int32_t ReadChunksAfterData(Session &s, std::string &notCarried) {
    size_t bytes = 0;
    std::string others;
    if (!WalkChunksAfterData(s.stream, nullptr, &bytes, &others)) return FFL_ERR_DAMAGED;
    if (!others.empty()) notCarried += (notCarried.empty() ? "" : ", ") + others;
    if (bytes == 0) return FFL_OK;
    // Signature, a one-pixel 8-bit gray IHDR, the chunks, and the header
    // of an IDAT, where libpng's reading of the header stops.
    static const uint8_t kHead[33] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                                      'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 0, 0,  0,   0};
    const size_t total = sizeof kHead + bytes + 8;
    HeapBlock image;
    if (bytes > SIZE_MAX - sizeof kHead - 8 || !image.allocate(total)) return FFL_ERR_MEMORY;
    uint8_t *data = image.get();
    std::memcpy(data, kHead, sizeof kHead);
    PutWord(data + 29, static_cast<uint32_t>(crc32(0, data + 12, 17)));
    if (!WalkChunksAfterData(s.stream, data + sizeof kHead, &bytes, nullptr)) return FFL_ERR_DAMAGED;
    PutWord(data + sizeof kHead + bytes, 0);
    std::memcpy(data + sizeof kHead + bytes + 4, "IDAT", 4);

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png) return FFL_ERR_MEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return FFL_ERR_MEMORY;
    }
    MemorySource source;
    source.data = data;
    source.size = total;
    png_set_read_fn(png, &source, ReadMemory);
    // A text whose CRC fails is named below rather than passed over.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
    int32_t status = ReadInfoOf(png, info);
    if (status == FFL_OK) ReadFullAttributes(s, png, info, notCarried);
    else
        notCarried += notCarried.empty() ? "texts after the image data (damaged)"
                                         : ", texts after the image data (damaged)";
    png_destroy_read_struct(&png, &info, nullptr);
    return FFL_OK;
}

int32_t ReadAttributes(PngState *st) {
    Session &s = *st->session;
    if (s.full) {
        std::string notCarried;
        ReadFullAttributes(s, st->png, st->info, notCarried);
        int32_t status = ReadChunksAfterData(s, notCarried);
        if (status != FFL_OK) return status;
        if (!notCarried.empty()) s.dropped += "PNG chunks not carried: " + notCarried + "\n";
    }
    png_uint_32 xPerUnit = 0, yPerUnit = 0;
    int unit = 0;
    if (png_get_pHYs(st->png, st->info, &xPerUnit, &yPerUnit, &unit) && unit == PNG_RESOLUTION_METER &&
        xPerUnit > 0 && yPerUnit > 0) {
        s.resolution[0] = DotsPerInchFromMetres(xPerUnit);
        s.resolution[1] = DotsPerInchFromMetres(yPerUnit);
        s.hasResolution[0] = s.hasResolution[1] = true;
    }
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(st->png, st->info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        if (!texts[i].key || !texts[i].text) continue;
        for (int slot = 0; slot < 4; ++slot) {
            // The first chunk with a keyword wins.
            if (s.hasText[slot] || std::strcmp(texts[i].key, kTextKeywords[slot]) != 0) continue;
            s.texts[slot].assign(texts[i].text, strnlen(texts[i].text, 65535));
            s.hasText[slot] = true;
        }
    }
    return FFL_OK;
}

// Whether every chunk before the first image data fits in the bytes left
// after it starts.  libpng allocates and clears a chunk's claimed length
// before it reads the chunk, so a length field of a few gigabytes in a
// small file would cost that much memory before the short read fails it.
// Leaves the stream where it found it.
bool ChunksBeforeImageDataFit(Stream &stream) {
    const uint64_t start = stream.tell(), size = stream.size();
    uint64_t at = start;
    uint8_t header[8];
    while (stream.seek(at) && stream.readExact(header, sizeof header)) {
        if (std::memcmp(header + 4, "IDAT", 4) == 0) break;
        uint64_t length = uint64_t{header[0]} << 24 | uint64_t{header[1]} << 16 | uint64_t{header[2]} << 8 |
                          header[3];
        // Length, type, data and CRC.
        if (length > PNG_UINT_31_MAX || length + 12 > size - at) {
            stream.seek(start);
            return false;
        }
        at += length + 12;
    }
    return stream.seek(start);
}

// Reads the signature and the chunks up to the image data.
int32_t ReadHeader(PngState *st) {
    Session &s = *st->session;
    png_byte signature[8];
    if (!s.stream.readExact(signature, sizeof signature) ||
        png_sig_cmp(signature, 0, sizeof signature) != 0 || !ChunksBeforeImageDataFit(s.stream))
        return FFL_ERR_DAMAGED;
    st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st, OnPngError, OnPngWarning);
    if (!st->png) return FFL_ERR_MEMORY;
    st->info = png_create_info_struct(st->png);
    if (!st->info) return FFL_ERR_MEMORY;
    if (setjmp(png_jmpbuf(st->png))) return st->failure;
    png_set_read_fn(st->png, st, ReadData);
    png_set_sig_bytes(st->png, sizeof signature);
    // Sizes are judged here, so that an oversized file says so rather than
    // being called damaged by libpng's own lower limit.
    png_set_user_limits(st->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(st->png, st->info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(st->png, st->info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (width > 65535 || height > 65535) return FFL_ERR_TOO_LARGE;
    s.record->width = static_cast<int32_t>(width);
    s.record->height = static_cast<int32_t>(height);
    s.record->lineOrder = 0;
    st->interlaced = interlace != PNG_INTERLACE_NONE;
    int32_t status = ChooseReadLayout(st, width, depth, colorType);
    if (status != FFL_OK) return status;
    return ReadAttributes(st);
}

int32_t ReadRow(PngState *st, png_bytep row) {
    if (setjmp(png_jmpbuf(st->png))) return st->failure;
    png_read_row(st->png, row, nullptr);
    return FFL_OK;
}

int32_t ReadWholeImage(PngState *st) {
    if (setjmp(png_jmpbuf(st->png))) return st->failure;
    png_read_image(st->png, reinterpret_cast<png_bytepp>(st->rowPointers.get()));
    return FFL_OK;
}

// Decodes an interlaced file into memory, once.
int32_t LoadInterlacedImage(PngState *st) {
    Session &s = *st->session;
    uint32_t height = static_cast<uint32_t>(s.record->height);
    // Rows of at most 524,280 bytes, at most 65,535 of them: the product
    // fits 64 bits.  The file is judged on it before any address-sized
    // product, so that a small file asking for gigabytes is damaged on 32-bit
    // builds too, rather than too large for their address space.
    uint64_t wanted = uint64_t{st->rowBytes} * height;
    uint64_t left = s.stream.size() - s.stream.tell();
    // Each row also carries its filter byte in the compressed data.
    if (!FitsDeflateRatio(wanted + height, left)) return FFL_ERR_DAMAGED;
    size_t bytes = 0, pointerBytes = 0;
    if (!MultiplySize(st->rowBytes, height, &bytes) ||
        !MultiplySize(sizeof(png_bytep), height, &pointerBytes))
        return FFL_ERR_TOO_LARGE;
    if (!st->image.allocate(bytes) || !st->rowPointers.allocate(pointerBytes)) return FFL_ERR_MEMORY;
    auto *rows = reinterpret_cast<png_bytep *>(st->rowPointers.get());
    for (uint32_t y = 0; y < height; ++y) rows[y] = st->image.get() + size_t{y} * st->rowBytes;
    return ReadWholeImage(st);
}

// libpng rows of 16-bit samples are big-endian; lines are in host order.
void ConvertWords(const uint8_t *row, uint16_t *line, int32_t count, bool twelve) {
    for (int32_t x = 0; x < count; ++x) {
        uint16_t value = static_cast<uint16_t>(row[2 * x] << 8 | row[2 * x + 1]);
        line[x] = twelve ? static_cast<uint16_t>(value >> 4) : value;
    }
}

// ---- Writing ----------------------------------------------------------------

// Creates the writer and writes everything up to the first row: header,
// palette, significant bits, resolution, texts.
int32_t StartWrite(PngState *st) {
    Session &s = *st->session;
    FflRecord &r = *s.record;
    st->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, st, OnPngError, OnPngWarning);
    if (!st->png) return FFL_ERR_MEMORY;
    st->info = png_create_info_struct(st->png);
    if (!st->info) return FFL_ERR_MEMORY;
    if (setjmp(png_jmpbuf(st->png))) return st->ioFailed ? FFL_ERR_WRITE : FFL_ERR_ARGUMENT;
    png_set_write_fn(st->png, st, WriteData, FlushData);

    int colorType = PNG_COLOR_TYPE_GRAY, depth = 8;
    switch (r.colorClass) {
    case 0: depth = 1; break;
    case 1: depth = r.bitsPerSample == 8 ? 8 : 16; break;
    case 2: colorType = PNG_COLOR_TYPE_PALETTE; break;
    case 3: colorType = PNG_COLOR_TYPE_RGB, depth = r.bitsPerSample; break;
    case FFL_CLASS_GRAY_ALPHA: colorType = PNG_COLOR_TYPE_GRAY_ALPHA, depth = r.bitsPerSample; break;
    case FFL_CLASS_RGBA: colorType = PNG_COLOR_TYPE_RGB_ALPHA, depth = r.bitsPerSample; break;
    }
    // A profile libpng finds fault with is written as given, not refused.
    png_set_benign_errors(st->png, 1);
    st->adam7 = s.option(FFL_OPTION_INTERLACE, 0) == 1;
    png_set_IHDR(st->png, st->info, static_cast<png_uint_32>(r.width), static_cast<png_uint_32>(r.height),
                 depth, colorType, st->adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    int level = s.option(FFL_OPTION_LEVEL, -1);
    if (level >= 0) png_set_compression_level(st->png, level);
    if (st->adam7) {
        // Adam7 passes each take pixels from every part of the image: the
        // rows are kept until the last one has come.
        st->rowBytes = png_get_rowbytes(st->png, st->info);
        size_t bytes = 0;
        if (!MultiplySize(st->rowBytes, uint64_t(r.height), &bytes)) return FFL_ERR_TOO_LARGE;
        if (!st->image.allocate(bytes)) return FFL_ERR_MEMORY;
    }
    if (r.colorClass == 2) {
        png_color entries[256];
        for (int i = 0; i < 256; ++i)
            entries[i] = {s.palette[3 * i], s.palette[3 * i + 1], s.palette[3 * i + 2]};
        png_set_PLTE(st->png, st->info, entries, 256);
    }
    if (r.colorClass == 1 && r.bitsPerSample == 12) {
        png_color_8 significant = {};
        significant.gray = 12;
        png_set_sBIT(st->png, st->info, &significant);
    }
    if (s.hasStoredResolution) {
        const FflResolution &stored = s.storedResolution;
        // pHYs counts whole pixels per metre; other units are converted
        // to the nearest.
        auto perMetre = [&stored](uint32_t numerator, uint32_t denominator) {
            double scale = stored.unit == FFL_UNIT_INCH         ? 10000.0 / 254.0
                           : stored.unit == FFL_UNIT_CENTIMETRE ? 100.0
                                                                : 1.0;
            double value = std::floor(double(numerator) / double(denominator) * scale + 0.5);
            return static_cast<png_uint_32>(value < 1                 ? 1
                                            : value > PNG_UINT_31_MAX ? PNG_UINT_31_MAX
                                                                      : value);
        };
        png_set_pHYs(st->png, st->info, perMetre(stored.xNumerator, stored.xDenominator),
                     perMetre(stored.yNumerator, stored.yDenominator),
                     stored.unit == FFL_UNIT_NONE ? PNG_RESOLUTION_UNKNOWN : PNG_RESOLUTION_METER);
    } else if (s.hasResolution[0] || s.hasResolution[1]) {
        int32_t x = s.hasResolution[0] ? s.resolution[0] : s.resolution[1];
        int32_t y = s.hasResolution[1] ? s.resolution[1] : x;
        // A zero or negative resolution says nothing, so no pHYs is written.
        if (x > 0 && y > 0)
            png_set_pHYs(st->png, st->info, MetresFromDotsPerInch(x), MetresFromDotsPerInch(y),
                         PNG_RESOLUTION_METER);
    }
    if (s.hasIcc && !s.icc.empty())
        png_set_iCCP(st->png, st->info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(s.icc.data()), static_cast<png_uint_32>(s.icc.size()));
    if (s.hasExif && !s.exif.empty())
        png_set_eXIf_1(st->png, st->info, static_cast<png_uint_32>(s.exif.size()),
                       reinterpret_cast<png_bytep>(s.exif.data()));
    std::vector<png_text> &texts = st->texts;
    for (int slot = 0; slot < 4; ++slot) {
        if (!s.hasText[slot]) continue;
        bool replaced = false;
        for (const auto &entry : s.keyedTexts) replaced = replaced || entry.first == kTextKeywords[slot];
        if (replaced) continue;
        png_text text;
        std::memset(&text, 0, sizeof text);
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>(kTextKeywords[slot]);
        text.text = const_cast<png_charp>(s.texts[slot].c_str());
        text.text_length = s.texts[slot].size();
        texts.push_back(text);
    }
    auto addText = [&texts](const std::string &key, const std::string &value) {
        if (key.empty() || key.size() > 79) return;
        // tEXt holds Latin-1; anything beyond ASCII goes to iTXt as UTF-8,
        // which is what the text came as.
        bool ascii = true;
        for (unsigned char c : value) ascii = ascii && c < 0x80;
        png_text text;
        std::memset(&text, 0, sizeof text);
        text.compression = ascii ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>(key.c_str());
        text.text = const_cast<png_charp>(value.c_str());
        if (ascii) text.text_length = value.size();
        else text.itxt_length = value.size();
        texts.push_back(text);
    };
    for (const auto &entry : s.keyedTexts) addText(entry.first, entry.second);
    static const std::string kXmpKey = kXmpKeyword;
    if (s.hasXmp) {
        addText(kXmpKey, s.xmp);
        texts.back().compression = PNG_ITXT_COMPRESSION_NONE;
        texts.back().itxt_length = s.xmp.size();
        texts.back().text_length = 0;
    }
    if (!texts.empty()) png_set_text(st->png, st->info, texts.data(), static_cast<int>(texts.size()));
    png_write_info(st->png, st->info);
    return FFL_OK;
}

int32_t WriteRow(PngState *st, png_const_bytep row) {
    if (st->adam7) {
        std::memcpy(st->image.get() + size_t(st->session->linesDone) * st->rowBytes, row, st->rowBytes);
        return FFL_OK;
    }
    if (setjmp(png_jmpbuf(st->png))) return st->ioFailed ? FFL_ERR_WRITE : FFL_ERR_ARGUMENT;
    png_write_row(st->png, row);
    return FFL_OK;
}

int32_t FinishWrite(PngState *st) {
    if (setjmp(png_jmpbuf(st->png))) return st->ioFailed ? FFL_ERR_WRITE : FFL_ERR_ARGUMENT;
    if (st->adam7) {
        // libpng picks each pass's pixels out of whole rows given once a pass.
        int passes = png_set_interlace_handling(st->png);
        int32_t height = st->session->record->height;
        for (int pass = 0; pass < passes; ++pass)
            for (int32_t y = 0; y < height; ++y)
                png_write_row(st->png, st->image.get() + size_t(y) * st->rowBytes);
    }
    png_write_end(st->png, nullptr);
    return FFL_OK;
}

// The next line into `buffer`; any failure leaves libpng unusable.
int32_t ReadLine(PngState *st, void *buffer) {
    Session &s = *st->session;
    const uint8_t *row = nullptr;
    if (st->interlaced) {
        if (!st->image.get()) {
            int32_t status = LoadInterlacedImage(st);
            if (status != FFL_OK) return status;
        }
        row = st->image.get() + size_t(s.linesDone) * st->rowBytes;
        if (st->rowKind == RowKind::Direct) {
            std::memcpy(buffer, row, st->rowBytes);
            return FFL_OK;
        }
    } else if (st->rowKind == RowKind::Direct) {
        return ReadRow(st, static_cast<png_bytep>(buffer));
    } else {
        if (!st->scratch.get() && !st->scratch.allocate(st->rowBytes)) return FFL_ERR_MEMORY;
        int32_t status = ReadRow(st, st->scratch.get());
        if (status != FFL_OK) return status;
        row = st->scratch.get();
    }
    ConvertWords(row, static_cast<uint16_t *>(buffer), static_cast<int32_t>(st->rowBytes / 2),
                 st->rowKind == RowKind::Words12);
    return FFL_OK;
}

// Samples a pixel of a line of the record's class (1 for bilevel and palette).
int32_t SamplesOf(const FflRecord &r) {
    switch (r.colorClass) {
    case 3: return 3;
    case FFL_CLASS_GRAY_ALPHA: return 2;
    case FFL_CLASS_RGBA: return 4;
    default: return 1;
    }
}

// The file up to its first row, and the row that lines of more than 8 bits
// are turned into.
int32_t StartFile(PngState *st) {
    const FflRecord &r = *st->session->record;
    int32_t status = StartWrite(st);
    if (status != FFL_OK) return status;
    if (r.bitsPerSample > 8 && !st->scratch.allocate(size_t(r.width) * 2 * SamplesOf(r)))
        return FFL_ERR_MEMORY;
    return FFL_OK;
}

// The next line from `buffer`, converted where PNG stores it otherwise.
int32_t WriteLine(PngState *st, const void *buffer) {
    const FflRecord &r = *st->session->record;
    if (r.bitsPerSample <= 8) return WriteRow(st, static_cast<png_const_bytep>(buffer));

    // 16-bit rows are big-endian.  12-bit samples are widened by repeating
    // their top bits (4095 becomes 65535), the way PNG asks samples of fewer
    // significant bits to be stored.
    const auto *words = static_cast<const uint16_t *>(buffer);
    uint8_t *row = st->scratch.get();
    for (int32_t x = 0; x < r.width * SamplesOf(r); ++x) {
        uint32_t value = words[x];
        if (r.bitsPerSample == 12) {
            if (value > 4095) value = 4095;
            value = value << 4 | value >> 8;
        }
        row[2 * x] = static_cast<uint8_t>(value >> 8);
        row[2 * x + 1] = static_cast<uint8_t>(value);
    }
    return WriteRow(st, row);
}

// Full records, writing: a keyed text under a key the format has no place
// for is refused when it is given, so the caller knows it is not written.
int32_t Info(Session &s, int32_t code, int32_t, int32_t value, void *data) {
    if (!s.full || !s.writing || code != FFL_INFO_TEXT_ENTRY || !data || value < 0) return -1;
    size_t size = static_cast<size_t>(value);
    size_t key = strnlen(static_cast<const char *>(data), size);
    // PNG keywords are 1 to 79 bytes.
    return key >= 1 && key <= 79 && key < size ? -1 : FFL_NOT_SUPPORTED;
}

bool Writable(const Session &s) {
    const FflRecord &r = *s.record;
    return (r.colorClass == 0 && r.bitsPerSample == 1) ||
           (r.colorClass == 1 && (r.bitsPerSample == 8 || r.bitsPerSample == 12 || r.bitsPerSample == 16)) ||
           ((r.colorClass == 2 || r.colorClass == 3) && r.bitsPerSample == 8) ||
           (s.full &&
            (r.colorClass == 3 || r.colorClass == FFL_CLASS_GRAY_ALPHA || r.colorClass == FFL_CLASS_RGBA) &&
            (r.bitsPerSample == 8 || r.bitsPerSample == 16));
}

// ---- The module table -------------------------------------------------------

constexpr LineCodec<PngState> kCodec = {.readHeader = ReadHeader,
                                        .readLine = ReadLine,
                                        .writable = Writable,
                                        .writeLineOrder = TopLineFirst,
                                        .startWrite = StartFile,
                                        .writeLine = WriteLine,
                                        .finishWrite = FinishWrite};
using Png = LineCodecModule<PngState, kCodec>;

}  // namespace

// At most 8,256 bytes of lines per byte of file: deflate's 1,032 : 1, times
// 8 for 1-bit indices widened to a byte each.
constexpr uint32_t kExpansion = 8256;

const Module kPngModule = {"png",
                           Png::OpenRead,
                           Png::ReadLine,
                           Png::OpenWrite,
                           Png::WriteLine,
                           Png::Close,
                           Info,
                           AttributeBit(FFL_INFO_PALETTE) | AttributeBit(FFL_INFO_TEXT4) |
                               AttributeBit(FFL_INFO_TEXT6) | AttributeBit(FFL_INFO_TEXT8) |
                               AttributeBit(FFL_INFO_TEXT9) | AttributeBit(FFL_INFO_RESOLUTION),
                           kExpansion,
                           FullBit(FFL_INFO_ICC) | FullBit(FFL_INFO_EXIF) | FullBit(FFL_INFO_XMP) |
                               FullBit(FFL_INFO_TEXT_ENTRY) | FullBit(FFL_INFO_RESOLUTION_STORED)};

}  // namespace ffl
