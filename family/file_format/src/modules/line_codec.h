// The life cycle that the modules on outside codec libraries which take and
// give one line at a time (png, jpeg, tiff, gif) share, written once:
//   open to read    the state made, then the codec's header reading, which
//                   sets up its error handling and fills the record
//   open to write   the record checked against what the format holds, the
//                   state made and lineOrder set; nothing is written yet
//   first line      a palette image must have its palette; then the codec
//                   starts its file (error handling, header, attributes)
//   each line       the codec's own; the core calls no line function again
//                   once one has failed (Session::lineStatus), so a codec
//                   left unusable by a failure is never called on
//   close           a writer given every line, none failed, finishes its
//                   file; a reader has nothing to finish
// What differs stays in each module, named in its LineCodec.
//
// Contents:
//   LineCodecState    what the life cycle keeps in every such module's state
//   LineCodec         the codec's own steps
//   TopLineFirst      the line order of most writers
//   LineCodecModule   the module table's functions made from them
#ifndef KEPFFL_LINE_CODEC_H
#define KEPFFL_LINE_CODEC_H

#include <cstdint>

#include "codec_support.h"
#include "module.h"

namespace ffl {

struct LineCodecState : ModuleState {
    Session *session = nullptr;
    bool started = false;  // writing: the current page's first line has come
};

// Each step returns an FFL status, but `writable`.
template <typename State>
struct LineCodec {
    int32_t (*readHeader)(State *st);
    int32_t (*readLine)(State *st, void *line);
    // Whether the format holds the record's class and sample size (and
    // what else the write options ask of it).
    bool (*writable)(const Session &s);
    // The lineOrder of a written file (TopLineFirst, or the codec's own).
    int32_t (*writeLineOrder)(const Session &s);
    int32_t (*startWrite)(State *st);
    int32_t (*writeLine)(State *st, const void *line);
    int32_t (*finishWrite)(State *st);
};

// The lineOrder of writers that are given the top line first.
inline int32_t TopLineFirst(const Session &) { return 0; }

template <typename State, const LineCodec<State> &Codec>
struct LineCodecModule {
    static int32_t OpenRead(Session &s) {
        State *st = MakeState<State>(s);
        if (!st) return FFL_ERR_MEMORY;
        st->session = &s;
        return Codec.readHeader(st);
    }

    static int32_t ReadLine(Session &s, void *buffer) { return Codec.readLine(StateAs<State>(s), buffer); }

    static int32_t OpenWrite(Session &s) {
        if (!Codec.writable(s)) return FFL_ERR_UNSUPPORTED;
        State *st = MakeState<State>(s);
        if (!st) return FFL_ERR_MEMORY;
        st->session = &s;
        s.record->lineOrder = Codec.writeLineOrder(s);
        return FFL_OK;
    }

    static int32_t WriteLine(Session &s, const void *buffer) {
        State *st = StateAs<State>(s);
        if (!st->started) {
            // A palette image without its palette would be written black.
            if (s.record->colorClass == 2 && !s.hasPalette) return FFL_ERR_ARGUMENT;
            st->started = true;
            int32_t status = Codec.startWrite(st);
            if (status != FFL_OK) return status;
        }
        return Codec.writeLine(st, buffer);
    }

    // A writer that failed keeps its failure (the codec is not touched
    // again); its state's destructor releases the codec's handles.
    static int32_t Close(Session &s) {
        State *st = StateAs<State>(s);
        if (!st || !s.writing) return FFL_OK;
        int32_t status = WriterCloseStatus(s, st->started, s.lineStatus);
        return status == FFL_OK ? Codec.finishWrite(st) : status;
    }
};

}  // namespace ffl

#endif
