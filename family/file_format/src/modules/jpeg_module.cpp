// The JPEG format module, on libjpeg(-turbo).
//
// Contents:
//   JpegState                        the module's per-record state
//   OnJpegError, OnJpegMessage       errors unwind by longjmp; nothing printed
//   source and destination managers  libjpeg over the session's stream
//   ReadHeader, ReadRow              reading (each sets its own jump)
//   StartWrite, WriteRow, FinishWrite    writing (each sets its own jump)
//   ReadLine, Writable, WriteLine    the steps of the shared life cycle
//                                    (line_codec.h), which makes the table
//
// libjpeg reports errors through error_exit, which here jumps back to the
// function that called into it.  Those functions hold only plain locals,
// and the managers' callbacks hold none with destructors; everything with a
// destructor lives in JpegState, which the session ends after Close.
//
// What is read: 8-bit gray (class 1) and three-component YCbCr or RGB
// (class 3, converted to RGB by libjpeg); CMYK and YCCK as class 3 through
// cmyk.h (the file's ICC profile with lcms2, else the plain formula; Adobe
// APP14 files inverted); other component counts and 12-bit data are refused
// as unsupported.  A file that ends before its
// image data does is damaged (no grey padding of the missing part); damaged
// entropy-coded data within the file is decoded as libjpeg can.  Files of
// more than kMaxScans scans are refused: each scan costs a full pass.
//
// What is written: class 1 and class 3 at 8 bits, baseline, quality 90
// (libjpeg's standard tables scaled, and its default 2 x 2 chroma
// subsampling for colour).
//
// Attributes: resolution <-> the JFIF density (dots per inch, or per
// centimetre converted and rounded; a density without unit is only an
// aspect ratio and is not held); text code 6 <-> the first COM marker.
//
// Full records (FFL_MODE_FULL), reading and writing: EXIF (APP1 "Exif"),
// XMP (APP1 of the XMP namespace), ICC (APP2 "ICC_PROFILE" chunks, joined
// in their sequence; a set with a chunk missing or repeated is not held),
// every COM marker as a keyed text "Comment", the JFIF density as stored.
// Other APPn markers are named in FFL_INFO_DROPPED.  Writing refuses keyed
// texts of other keys and EXIF or XMP beyond one marker (FFL_NOT_SUPPORTED,
// FFL_ERR_TOO_LARGE), so that the caller knows they are not in the file.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include "cmyk.h"
#include "codec_support.h"
#include "line_codec.h"
#include "module.h"

namespace ffl {
namespace {

constexpr int kCommentSlot = 1;  // Session::texts slot of code 6
// Marker signatures of full records, with their terminating zeros.
const char kExifSignature[] = "Exif\0";  // "Exif", two zeros
constexpr size_t kExifSignatureBytes = 6;
const char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // and its zero
constexpr size_t kXmpSignatureBytes = sizeof kXmpSignature;
const char kIccSignature[] = "ICC_PROFILE";  // and its zero, then sequence, count
constexpr size_t kIccHeaderBytes = sizeof kIccSignature + 2;
// A marker's data: at most 65,533 bytes.
constexpr size_t kMarkerBytes = 65533;
constexpr int kQuality = 90;
constexpr int kMaxScans = 1000;
constexpr size_t kBufferBytes = 4096;
// The most memory libjpeg may take for whole-image buffers (progressive
// files keep every coefficient): 1 GiB.
constexpr long kMaxMemory = 1L << 30;

struct JpegState;

struct ErrorManager {
    jpeg_error_mgr pub;
    JpegState *state;
    std::jmp_buf jump;
};

struct SourceManager {
    jpeg_source_mgr pub;
    JpegState *state;
};

struct DestinationManager {
    jpeg_destination_mgr pub;
    JpegState *state;
};

// After a jump libjpeg is not used again: the failing line call's status
// stays the session's (line_codec.h).
struct JpegState : LineCodecState {
    ErrorManager error = {};
    int32_t failure = FFL_ERR_DAMAGED;  // status that the last jump reports
    bool ioFailed = false;
    std::string markerBuffer;  // full records: the marker being written

    // Reading.
    jpeg_decompress_struct decompress = {};
    SourceManager source = {};
    jpeg_progress_mgr progress = {};
    bool decompressing = false;
    bool cmyk = false;   // four components, delivered as RGB
    HeapBlock cmykLine;  // one decoded CMYK line
    CmykToRgb cmykToRgb;

    // Writing.
    jpeg_compress_struct compress = {};
    DestinationManager destination = {};
    bool compressing = false;

    JOCTET buffer[kBufferBytes] = {};

    ~JpegState() {
        if (decompressing) jpeg_destroy_decompress(&decompress);
        if (compressing) jpeg_destroy_compress(&compress);
    }
};

// ---- Errors -------------------------------------------------------------------

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    auto *manager = reinterpret_cast<ErrorManager *>(cinfo->err);
    JpegState *st = manager->state;
    switch (cinfo->err->msg_code) {
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE: st->failure = FFL_ERR_MEMORY; break;
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_NO_ARITH_TABLE: st->failure = FFL_ERR_UNSUPPORTED; break;
    case JERR_IMAGE_TOO_BIG: st->failure = FFL_ERR_TOO_LARGE; break;
    default: st->failure = st->ioFailed ? FFL_ERR_WRITE : FFL_ERR_DAMAGED; break;
    }
    std::longjmp(manager->jump, 1);
}

// The library prints nothing; warnings about damaged data are tolerated.
void OnJpegMessage(j_common_ptr, int) {}
void OnJpegOutput(j_common_ptr) {}

void InstallErrors(JpegState *st) {
    jpeg_std_error(&st->error.pub);
    st->error.pub.error_exit = OnJpegError;
    st->error.pub.emit_message = OnJpegMessage;
    st->error.pub.output_message = OnJpegOutput;
    st->error.state = st;
}

// ---- Source and destination --------------------------------------------------

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
    JpegState *st = reinterpret_cast<SourceManager *>(cinfo->src)->state;
    size_t n = st->session->stream.read(st->buffer, kBufferBytes);
    // The image data is not complete: a truncated file is damaged rather
    // than padded.
    if (n == 0) ERREXIT(cinfo, JERR_INPUT_EOF);
    cinfo->src->next_input_byte = st->buffer;
    cinfo->src->bytes_in_buffer = n;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long bytes) {
    if (bytes <= 0) return;
    jpeg_source_mgr *src = cinfo->src;
    if (size_t(bytes) <= src->bytes_in_buffer) {
        src->next_input_byte += bytes;
        src->bytes_in_buffer -= size_t(bytes);
        return;
    }
    Stream &stream = reinterpret_cast<SourceManager *>(src)->state->session->stream;
    uint64_t target = stream.tell() + (uint64_t(bytes) - src->bytes_in_buffer);
    // Past the end, the next fill reports the truncation.
    stream.seek(target < stream.size() ? target : stream.size());
    src->bytes_in_buffer = 0;
}

void TermSource(j_decompress_ptr) {}

// Each pass over the input: refuse files of more scans than any real image
// uses, which would otherwise keep a small file decoding for a long time.
void WatchScans(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        ERREXIT(cinfo, JERR_BAD_SCAN_SCRIPT);
}

void InitDestination(j_compress_ptr cinfo) {
    JpegState *st = reinterpret_cast<DestinationManager *>(cinfo->dest)->state;
    cinfo->dest->next_output_byte = st->buffer;
    cinfo->dest->free_in_buffer = kBufferBytes;
}

boolean EmptyOutput(j_compress_ptr cinfo) {
    JpegState *st = reinterpret_cast<DestinationManager *>(cinfo->dest)->state;
    if (!st->session->stream.write(st->buffer, kBufferBytes)) {
        st->ioFailed = true;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    cinfo->dest->next_output_byte = st->buffer;
    cinfo->dest->free_in_buffer = kBufferBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    JpegState *st = reinterpret_cast<DestinationManager *>(cinfo->dest)->state;
    size_t bytes = kBufferBytes - cinfo->dest->free_in_buffer;
    if (bytes && !st->session->stream.write(st->buffer, bytes)) {
        st->ioFailed = true;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// ---- Reading ------------------------------------------------------------------

bool StartsWith(const jpeg_saved_marker_ptr marker, const char *signature, size_t bytes) {
    return marker->data && marker->data_length >= bytes && std::memcmp(marker->data, signature, bytes) == 0;
}

// The ICC profile from the APP2 "ICC_PROFILE" chunks, joined in their
// sequence.  False when a chunk is missing or repeated (nothing joined).
bool JoinIccChunks(const jpeg_decompress_struct &d, std::string *icc, bool *present) {
    std::string chunks[256];
    bool seen[256] = {};
    int chunkCount = 0;
    bool broken = false;
    for (jpeg_saved_marker_ptr marker = d.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 2 || !StartsWith(marker, kIccSignature, sizeof kIccSignature) ||
            marker->data_length < kIccHeaderBytes)
            continue;
        const char *data = reinterpret_cast<const char *>(marker->data);
        int sequence = marker->data[sizeof kIccSignature], count = marker->data[sizeof kIccSignature + 1];
        if (sequence < 1 || count < 1 || sequence > count || (chunkCount && count != chunkCount) ||
            seen[sequence]) {
            broken = true;
            continue;
        }
        chunkCount = count;
        seen[sequence] = true;
        chunks[sequence].assign(data + kIccHeaderBytes, marker->data_length - kIccHeaderBytes);
    }
    for (int i = 1; i <= chunkCount && !broken; ++i) broken = !seen[i];
    *present = chunkCount > 0 || broken;
    icc->clear();
    if (broken) return false;
    for (int i = 1; i <= chunkCount; ++i) *icc += chunks[i];
    return true;
}

void ReadFullAttributes(JpegState *st) {
    Session &s = *st->session;
    const jpeg_decompress_struct &d = st->decompress;
    std::string others;
    for (jpeg_saved_marker_ptr marker = d.marker_list; marker; marker = marker->next) {
        const char *data = reinterpret_cast<const char *>(marker->data);
        if (marker->marker == JPEG_COM && data) {
            s.keyedTexts.emplace_back("Comment", std::string(data, strnlen(data, marker->data_length)));
        } else if (marker->marker == JPEG_APP0 + 1 &&
                   StartsWith(marker, kExifSignature, kExifSignatureBytes)) {
            if (!s.hasExif)
                s.exif.assign(data + kExifSignatureBytes, marker->data_length - kExifSignatureBytes);
            s.hasExif = true;
        } else if (marker->marker == JPEG_APP0 + 1 && StartsWith(marker, kXmpSignature, kXmpSignatureBytes)) {
            if (!s.hasXmp) s.xmp.assign(data + kXmpSignatureBytes, marker->data_length - kXmpSignatureBytes);
            s.hasXmp = true;
        } else if (marker->marker == JPEG_APP0 + 2 &&
                   StartsWith(marker, kIccSignature, sizeof kIccSignature) &&
                   marker->data_length >= kIccHeaderBytes) {
            continue;  // joined below
        } else if (marker->marker >= JPEG_APP0 + 1 && marker->marker <= JPEG_APP0 + 15 &&
                   marker->marker != JPEG_APP0 + 14) {
            // APP14 (Adobe) says how the colours are coded, which the
            // decoder has already used.
            char name[8];
            std::snprintf(name, sizeof name, "APP%d", marker->marker - JPEG_APP0);
            if (others.find(name) == std::string::npos)
                others += (others.empty() ? "" : ", ") + std::string(name);
        }
    }
    bool present = false;
    bool iccBroken = !JoinIccChunks(d, &s.icc, &present);
    s.hasIcc = present && !iccBroken;
    if (iccBroken) s.dropped += "JPEG ICC profile chunks incomplete: profile not carried\n";
    if (!others.empty()) s.dropped += "JPEG markers not carried: " + others + "\n";
    if (d.saw_JFIF_marker && d.X_density > 0 && d.Y_density > 0) {
        s.storedResolution = {d.X_density, 1, d.Y_density, 1,
                              d.density_unit == 1   ? FFL_UNIT_INCH
                              : d.density_unit == 2 ? FFL_UNIT_CENTIMETRE
                                                    : FFL_UNIT_NONE};
        s.hasStoredResolution = true;
    }
}

void ReadAttributes(JpegState *st) {
    Session &s = *st->session;
    const jpeg_decompress_struct &d = st->decompress;
    if (d.saw_JFIF_marker && d.X_density > 0 && d.Y_density > 0 &&
        (d.density_unit == 1 || d.density_unit == 2)) {
        const UINT16 densities[2] = {d.X_density, d.Y_density};
        for (int i = 0; i < 2; ++i) {
            s.resolution[i] = d.density_unit == 1 ? int32_t(densities[i])
                                                  : int32_t((densities[i] * 254 + 50) / 100);
            s.hasResolution[i] = true;
        }
    }
    for (jpeg_saved_marker_ptr marker = d.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_COM || !marker->data) continue;
        const char *text = reinterpret_cast<const char *>(marker->data);
        s.texts[kCommentSlot].assign(text, strnlen(text, marker->data_length));
        s.hasText[kCommentSlot] = true;
        break;
    }
    if (s.full) ReadFullAttributes(st);
}

// Sets up the CMYK conversion.  Adobe's writers (an APP14 marker) store
// the inks inverted, 255 for none, and so does every CMYK JPEG in common
// use; without that marker the samples are taken as plain ink.
int32_t StartCmyk(JpegState *st) {
    Session &s = *st->session;
    const jpeg_decompress_struct &d = st->decompress;
    std::string icc;
    bool present = false;
    if (!JoinIccChunks(d, &icc, &present)) icc.clear();
    st->cmykToRgb.open(icc, d.saw_Adobe_marker != 0, 8);
    // The profile describes the CMYK samples, not the RGB delivered.
    s.hasIcc = false;
    s.icc.clear();
    if (s.full) s.dropped += st->cmykToRgb.description();
    size_t bytes = 0;
    if (!MultiplySize(d.image_width, 4, &bytes)) return FFL_ERR_TOO_LARGE;
    return st->cmykLine.allocate(bytes) ? FFL_OK : FFL_ERR_MEMORY;
}

int32_t ReadHeader(JpegState *st) {
    Session &s = *st->session;
    FflRecord &r = *s.record;
    jpeg_decompress_struct *d = &st->decompress;
    InstallErrors(st);
    d->err = &st->error.pub;
    if (setjmp(st->error.jump)) return st->failure;
    jpeg_create_decompress(d);
    st->decompressing = true;
    st->source.state = st;
    st->source.pub.init_source = InitSource;
    st->source.pub.fill_input_buffer = FillInput;
    st->source.pub.skip_input_data = SkipInput;
    st->source.pub.resync_to_restart = jpeg_resync_to_restart;
    st->source.pub.term_source = TermSource;
    d->src = &st->source.pub;
    st->progress.progress_monitor = WatchScans;
    d->progress = &st->progress;
    d->mem->max_memory_to_use = kMaxMemory;
    jpeg_save_markers(d, JPEG_COM, 0xffff);
    // The ICC profile is wanted for CMYK files even without full records.
    jpeg_save_markers(d, JPEG_APP0 + 2, 0xffff);
    if (s.full)
        for (int app = 1; app < 16; ++app) jpeg_save_markers(d, JPEG_APP0 + app, 0xffff);
    if (jpeg_read_header(d, TRUE) != JPEG_HEADER_OK) return FFL_ERR_DAMAGED;
    if (d->image_width > 65535 || d->image_height > 65535) return FFL_ERR_TOO_LARGE;
    if (d->image_width == 0 || d->image_height == 0) return FFL_ERR_DAMAGED;
    if (d->num_components == 1 && d->jpeg_color_space == JCS_GRAYSCALE) {
        d->out_color_space = JCS_GRAYSCALE;
        r.colorClass = 1;
    } else if (d->num_components == 3 &&
               (d->jpeg_color_space == JCS_YCbCr || d->jpeg_color_space == JCS_RGB)) {
        d->out_color_space = JCS_RGB;
        r.colorClass = 3;
    } else if (d->num_components == 4 &&
               (d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK)) {
        // libjpeg undoes YCCK; the ink values are then turned into RGB here.
        d->out_color_space = JCS_CMYK;
        r.colorClass = 3;
        st->cmyk = true;
    } else {
        return FFL_ERR_UNSUPPORTED;
    }
    r.width = static_cast<int32_t>(d->image_width);
    r.height = static_cast<int32_t>(d->image_height);
    r.bitsPerSample = 8;
    r.lineOrder = 0;
    ReadAttributes(st);
    if (st->cmyk) {
        int32_t status = StartCmyk(st);
        if (status != FFL_OK) return status;
    }
    jpeg_start_decompress(d);
    if (d->output_components != (st->cmyk            ? 4
                                 : r.colorClass == 1 ? 1
                                                     : 3) ||
        d->output_width != d->image_width || d->output_height != d->image_height)
        return FFL_ERR_DAMAGED;
    return FFL_OK;
}

int32_t ReadRow(JpegState *st, JSAMPROW row) {
    if (setjmp(st->error.jump)) return st->failure;
    return jpeg_read_scanlines(&st->decompress, &row, 1) == 1 ? FFL_OK : FFL_ERR_DAMAGED;
}

// ---- Writing ------------------------------------------------------------------

// A marker of a signature and a body (both within kMarkerBytes together).
void WriteMarker(jpeg_compress_struct *c, int code, const char *signature, size_t signatureBytes,
                 const std::string &body, size_t from, size_t bytes, std::string &buffer) {
    buffer.assign(signature, signatureBytes);
    buffer.append(body, from, bytes);
    jpeg_write_marker(c, code, reinterpret_cast<const JOCTET *>(buffer.data()),
                      static_cast<unsigned>(buffer.size()));
}

// Full records: EXIF, XMP, ICC in chunks and the keyed comments, right
// after the JFIF header.  Sizes were checked when they were given.
void WriteFullMarkers(JpegState *st) {
    Session &s = *st->session;
    jpeg_compress_struct *c = &st->compress;
    std::string &buffer = st->markerBuffer;
    if (s.hasExif && !s.exif.empty())
        WriteMarker(c, JPEG_APP0 + 1, kExifSignature, kExifSignatureBytes, s.exif, 0, s.exif.size(), buffer);
    if (s.hasXmp && !s.xmp.empty())
        WriteMarker(c, JPEG_APP0 + 1, kXmpSignature, kXmpSignatureBytes, s.xmp, 0, s.xmp.size(), buffer);
    if (s.hasIcc && !s.icc.empty()) {
        const size_t room = kMarkerBytes - kIccHeaderBytes;
        const size_t count = (s.icc.size() + room - 1) / room;
        for (size_t i = 0; i < count; ++i) {
            char header[kIccHeaderBytes];
            std::memcpy(header, kIccSignature, sizeof kIccSignature);
            header[sizeof kIccSignature] = static_cast<char>(i + 1);
            header[sizeof kIccSignature + 1] = static_cast<char>(count);
            size_t from = i * room, bytes = s.icc.size() - from < room ? s.icc.size() - from : room;
            WriteMarker(c, JPEG_APP0 + 2, header, kIccHeaderBytes, s.icc, from, bytes, buffer);
        }
    }
    for (const auto &entry : s.keyedTexts) {
        size_t bytes = entry.second.size() < kMarkerBytes ? entry.second.size() : kMarkerBytes;
        WriteMarker(c, JPEG_COM, "", 0, entry.second, 0, bytes, buffer);
    }
}

// Full records, writing: what JPEG cannot hold is refused when it is given.
int32_t Info(Session &s, int32_t code, int32_t, int32_t value, void *data) {
    if (!s.full || !s.writing || !data || value < 0) return -1;
    size_t size = static_cast<size_t>(value);
    switch (code) {
    case FFL_INFO_EXIF: return size + kExifSignatureBytes > kMarkerBytes ? FFL_ERR_TOO_LARGE : -1;
    case FFL_INFO_XMP: return size + kXmpSignatureBytes > kMarkerBytes ? FFL_ERR_TOO_LARGE : -1;
    // 255 chunks of a profile at most.
    case FFL_INFO_ICC: return size > 255 * (kMarkerBytes - kIccHeaderBytes) ? FFL_ERR_TOO_LARGE : -1;
    case FFL_INFO_TEXT_ENTRY: {
        const char *bytes = static_cast<const char *>(data);
        bool comment = size >= 8 && std::memcmp(bytes, "Comment", 8) == 0;
        return comment ? -1 : FFL_NOT_SUPPORTED;
    }
    default: return -1;
    }
}

int32_t StartWrite(JpegState *st) {
    Session &s = *st->session;
    FflRecord &r = *s.record;
    jpeg_compress_struct *c = &st->compress;
    InstallErrors(st);
    c->err = &st->error.pub;
    if (setjmp(st->error.jump)) return st->failure;
    jpeg_create_compress(c);
    st->compressing = true;
    st->destination.state = st;
    st->destination.pub.init_destination = InitDestination;
    st->destination.pub.empty_output_buffer = EmptyOutput;
    st->destination.pub.term_destination = TermDestination;
    c->dest = &st->destination.pub;
    c->image_width = static_cast<JDIMENSION>(r.width);
    c->image_height = static_cast<JDIMENSION>(r.height);
    c->input_components = r.colorClass == 1 ? 1 : 3;
    c->in_color_space = r.colorClass == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, s.option(FFL_OPTION_QUALITY, kQuality), TRUE);
    if (s.option(FFL_OPTION_INTERLACE, 0) == 1) jpeg_simple_progression(c);
    const FflResolution &stored = s.storedResolution;
    bool storedFits = s.hasStoredResolution && stored.unit != FFL_UNIT_METRE && stored.xDenominator == 1 &&
                      stored.yDenominator == 1 && stored.xNumerator <= 65535 && stored.yNumerator <= 65535;
    if (storedFits) {
        c->write_JFIF_header = TRUE;
        c->density_unit = static_cast<UINT8>(stored.unit);
        c->X_density = static_cast<UINT16>(stored.xNumerator);
        c->Y_density = static_cast<UINT16>(stored.yNumerator);
    } else if (s.hasResolution[0] || s.hasResolution[1]) {
        int32_t x = s.hasResolution[0] ? s.resolution[0] : s.resolution[1];
        int32_t y = s.hasResolution[1] ? s.resolution[1] : x;
        // JFIF densities are 16-bit; others are left as the 1:1 aspect.
        if (x > 0 && y > 0 && x <= 65535 && y <= 65535) {
            c->write_JFIF_header = TRUE;
            c->density_unit = 1;
            c->X_density = static_cast<UINT16>(x);
            c->Y_density = static_cast<UINT16>(y);
        }
    }
    jpeg_start_compress(c, TRUE);
    WriteFullMarkers(st);
    bool keyedComment = false;
    for (const auto &entry : s.keyedTexts) keyedComment = keyedComment || entry.first == "Comment";
    if (s.hasText[kCommentSlot] && !keyedComment) {
        // A marker holds at most 65,533 bytes.
        const std::string &text = s.texts[kCommentSlot];
        size_t bytes = text.size() < 65533 ? text.size() : 65533;
        jpeg_write_marker(c, JPEG_COM, reinterpret_cast<const JOCTET *>(text.data()),
                          static_cast<unsigned>(bytes));
    }
    return FFL_OK;
}

int32_t WriteRow(JpegState *st, JSAMPROW row) {
    if (setjmp(st->error.jump)) return st->failure;
    return jpeg_write_scanlines(&st->compress, &row, 1) == 1 ? FFL_OK : FFL_ERR_WRITE;
}

int32_t FinishWrite(JpegState *st) {
    if (setjmp(st->error.jump)) return st->failure;
    jpeg_finish_compress(&st->compress);
    return FFL_OK;
}

// The next line: RGB, gray, or CMYK turned into RGB.
int32_t ReadLine(JpegState *st, void *buffer) {
    if (!st->cmyk) return ReadRow(st, static_cast<JSAMPROW>(buffer));
    int32_t status = ReadRow(st, st->cmykLine.get());
    if (status != FFL_OK) return status;
    st->cmykToRgb.convert(st->cmykLine.get(), buffer, st->decompress.output_width);
    return FFL_OK;
}

bool Writable(const Session &s) {
    const FflRecord &r = *s.record;
    return (r.colorClass == 1 || r.colorClass == 3) && r.bitsPerSample == 8;
}

// libjpeg only reads the rows it is given.
int32_t WriteLine(JpegState *st, const void *buffer) {
    return WriteRow(st, static_cast<JSAMPROW>(const_cast<void *>(buffer)));
}

// ---- The module table ---------------------------------------------------------

constexpr LineCodec<JpegState> kCodec = {.readHeader = ReadHeader,
                                         .readLine = ReadLine,
                                         .writable = Writable,
                                         .writeLineOrder = TopLineFirst,
                                         .startWrite = StartWrite,
                                         .writeLine = WriteLine,
                                         .finishWrite = FinishWrite};
using Jpeg = LineCodecModule<JpegState, kCodec>;

}  // namespace

// At most 1,024 bytes of lines per byte of file: a block of 64 flat pixels
// takes at least two bits of Huffman codes, and colour blocks subsampled
// 4 x 4 cover 16 times their pixels (arithmetic-coded flat images can pass
// it and are refused).
constexpr uint32_t kExpansion = 1024;

const Module kJpegModule = {"jpeg",
                            Jpeg::OpenRead,
                            Jpeg::ReadLine,
                            Jpeg::OpenWrite,
                            Jpeg::WriteLine,
                            Jpeg::Close,
                            Info,
                            AttributeBit(FFL_INFO_TEXT6) | AttributeBit(FFL_INFO_RESOLUTION),
                            kExpansion,
                            FullBit(FFL_INFO_ICC) | FullBit(FFL_INFO_EXIF) | FullBit(FFL_INFO_XMP) |
                                FullBit(FFL_INFO_TEXT_ENTRY) | FullBit(FFL_INFO_RESOLUTION_STORED)};

}  // namespace ffl
