// The JPEG format module, on libjpeg(-turbo).
//
// Contents:
//   JpegState                        the module's per-record state
//   OnJpegError, OnJpegMessage       errors unwind by longjmp; nothing printed
//   source and destination managers  libjpeg over the session's stream
//   ReadHeader, ReadRow              reading (each sets its own jump)
//   StartWrite, WriteRow, FinishWrite    writing (each sets its own jump)
//   OpenRead, ReadLine, OpenWrite, WriteLine, Close    the module table
//
// libjpeg reports errors through error_exit, which here jumps back to the
// function that called into it.  Those functions hold only plain locals,
// and the managers' callbacks hold none with destructors; everything with a
// destructor lives in JpegState, which only Close deletes.
//
// What is read: 8-bit gray (class 1) and three-component YCbCr or RGB
// (class 3, converted to RGB by libjpeg); CMYK, YCCK, other component counts
// and 12-bit data are refused as unsupported.  A file that ends before its
// image data does is damaged (no grey padding of the missing part); damaged
// entropy-coded data within the file is decoded as libjpeg can.  Files of
// more than kMaxScans scans are refused: each scan costs a full pass.
//
// What is written: class 1 and class 3 at 8 bits, baseline, quality 90 (the
// write options give the quality and progressive scans)
// (libjpeg's standard tables scaled, and its default 2 x 2 chroma
// subsampling for colour).
//
// Attributes: resolution <-> the JFIF density (dots per inch, or per
// centimetre converted and rounded; a density without unit is only an
// aspect ratio and is not held); text code 6 <-> the first COM marker.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include "codec_support.h"
#include "module.h"

namespace ffl {
namespace {

constexpr int kCommentSlot = 1;  // Session::texts slot of code 6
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

struct JpegState {
    Session *session = nullptr;
    ErrorManager error = {};
    int32_t failure = FFL_ERR_DAMAGED;  // status that the last jump reports
    int32_t broken = FFL_OK;            // after a jump libjpeg is not used again
    bool ioFailed = false;

    // Reading.
    jpeg_decompress_struct decompress = {};
    SourceManager source = {};
    jpeg_progress_mgr progress = {};
    bool decompressing = false;

    // Writing.
    jpeg_compress_struct compress = {};
    DestinationManager destination = {};
    bool compressing = false;
    bool started = false;

    JOCTET buffer[kBufferBytes] = {};

    ~JpegState() {
        if (decompressing) jpeg_destroy_decompress(&decompress);
        if (compressing) jpeg_destroy_compress(&compress);
    }
};

JpegState *StateOf(Session &s) { return static_cast<JpegState *>(s.moduleState); }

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
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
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
    } else {
        return FFL_ERR_UNSUPPORTED;
    }
    r.width = static_cast<int32_t>(d->image_width);
    r.height = static_cast<int32_t>(d->image_height);
    r.bitsPerSample = 8;
    r.lineOrder = 0;
    ReadAttributes(st);
    jpeg_start_decompress(d);
    if (d->output_components != (r.colorClass == 1 ? 1 : 3) || d->output_width != d->image_width ||
        d->output_height != d->image_height)
        return FFL_ERR_DAMAGED;
    return FFL_OK;
}

int32_t ReadRow(JpegState *st, JSAMPROW row) {
    if (setjmp(st->error.jump)) return st->failure;
    return jpeg_read_scanlines(&st->decompress, &row, 1) == 1 ? FFL_OK : FFL_ERR_DAMAGED;
}

// ---- Writing ------------------------------------------------------------------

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
    if (s.hasResolution[0] || s.hasResolution[1]) {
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
    if (s.hasText[kCommentSlot]) {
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

// ---- The module table ---------------------------------------------------------

int32_t OpenRead(Session &s) {
    auto *st = new (std::nothrow) JpegState;
    if (!st) return FFL_ERR_MEMORY;
    st->session = &s;
    s.moduleState = st;
    return ReadHeader(st);
}

int32_t ReadLine(Session &s, void *buffer) {
    JpegState *st = StateOf(s);
    if (st->broken != FFL_OK) return st->broken;
    int32_t status = ReadRow(st, static_cast<JSAMPROW>(buffer));
    if (status != FFL_OK) st->broken = status;
    return status;
}

int32_t OpenWrite(Session &s) {
    FflRecord &r = *s.record;
    if ((r.colorClass != 1 && r.colorClass != 3) || r.bitsPerSample != 8)
        return FFL_ERR_UNSUPPORTED;
    auto *st = new (std::nothrow) JpegState;
    if (!st) return FFL_ERR_MEMORY;
    st->session = &s;
    s.moduleState = st;
    r.lineOrder = 0;
    return FFL_OK;
}

int32_t WriteLine(Session &s, const void *buffer) {
    JpegState *st = StateOf(s);
    if (st->broken != FFL_OK) return st->broken;
    int32_t status = FFL_OK;
    if (!st->started) {
        st->started = true;
        status = StartWrite(st);
    }
    // libjpeg only reads the rows it is given.
    if (status == FFL_OK) status = WriteRow(st, static_cast<JSAMPROW>(const_cast<void *>(buffer)));
    if (status != FFL_OK) st->broken = status;
    return status;
}

int32_t Close(Session &s) {
    JpegState *st = StateOf(s);
    if (!st) return FFL_OK;
    int32_t status = FFL_OK;
    if (s.writing) {
        status = WriterCloseStatus(s, st->started, st->broken);
        if (status == FFL_OK) status = FinishWrite(st);
    }
    delete st;
    s.moduleState = nullptr;
    return status;
}

}  // namespace

// At most 1,024 bytes of lines per byte of file: a block of 64 flat pixels
// takes at least two bits of Huffman codes, and colour blocks subsampled
// 4 x 4 cover 16 times their pixels (arithmetic-coded flat images can pass
// it and are refused).
constexpr uint32_t kExpansion = 1024;

const Module kJpegModule = {
    "jpeg",    OpenRead,
    ReadLine,  OpenWrite,
    WriteLine, Close,
    nullptr,   AttributeBit(FFL_INFO_TEXT6) | AttributeBit(FFL_INFO_RESOLUTION), kExpansion};

}  // namespace ffl
