// The save options and the formats that take them.
//
//   kCompressions: the words of --compression
//   kTakes: per format, the options it takes
//   ParseCompression / CompressionNames / OptionsMisfit / ApplySaveOptions

#include "save_options.h"

#include <cstring>
#include <strings.h>

#include "kepffl.h"

namespace tool {

namespace {

// Takes save options from words on the command line to settings of the format library. A
// compression word becomes a code, the whole set of options is checked against one table row per
// format, and the values are then handed over. Parsing, the list of names and the messages read
// the same word table, so they agree with each other. The hand-over checks nothing itself, so the
// check for a misfit has to come before it.
struct Word {
    const char *word;
    int32_t code;
};

// Order matters where two words share a code: WrittenWith returns the first match, so "deflate"
// has to stand before "zip" to be the word shown.
constexpr Word kCompressions[] = {
    {"none", FFL_COMPRESSION_NONE},
    {"lzw", FFL_COMPRESSION_LZW},
    {"deflate", FFL_COMPRESSION_DEFLATE},
    {"zip", FFL_COMPRESSION_DEFLATE},
    {"packbits", FFL_COMPRESSION_PACKBITS},
    {"jpeg", FFL_COMPRESSION_JPEG},
    {"g4", FFL_COMPRESSION_G4},
};

// What each format takes.  TIFF takes --quality and --level only with the
// compression they belong to (JPEG, deflate).
struct Takes {
    const char *format;  // Format::name
    bool quality, compression, level, interlace, lossless;
};

// The flags follow the field order: quality, compression, level, interlace, lossless. A format
// without a row here is treated as taking no option.
constexpr Takes kTakes[] = {
    {"jpeg", true, false, false, true, false},  {"png", false, false, true, true, false},
    {"gif", false, false, false, true, false},  {"tiff", true, true, true, false, false},
    {"bmp", false, false, false, false, false}, {"pnm", false, false, false, false, false},
    {"webp", true, false, false, false, true},  {"avif", true, false, false, false, true},
    {"heif", true, false, false, false, true},
};

const Takes *TakesOf(const Format &format) {
    for (const Takes &takes : kTakes)
        if (std::strcmp(takes.format, format.name) == 0) return &takes;
    return nullptr;
}

// The formats taking an option, for the message about one that does not.
std::string TakenBy(bool Takes::*option) {
    std::string names;
    for (const Takes &takes : kTakes) {
        if (!(takes.*option)) continue;
        if (!names.empty()) names += ", ";
        names += takes.format;
    }
    return names.empty() ? "no format of this build" : names;
}

}  // namespace

std::optional<int32_t> ParseCompression(const std::string &word) {
    // Case is ignored, so "LZW" and "lzw" give the same code. An unknown or empty word gives
    // nullopt, which stays distinct from the code of "none".
    for (const Word &entry : kCompressions)
        if (strcasecmp(entry.word, word.c_str()) == 0) return entry.code;
    return std::nullopt;
}

std::string CompressionNames() {
    std::string names;
    for (const Word &entry : kCompressions) {
        // An alias of "deflate": accepted when parsing, but left out so the list names each
        // compression once.
        if (std::strcmp(entry.word, "zip") == 0) continue;
        if (!names.empty()) names += ", ";
        names += entry.word;
    }
    return names;
}

std::string WrittenWith(const SaveOptions &options) {
    for (const Word &entry : kCompressions)
        if (entry.code == options.compression) return std::string(" with --compression ") + entry.word;
    return {};
}

std::string OptionsMisfit(const SaveOptions &options, const Format &format) {
    const Takes *takes = TakesOf(format);
    // Stands in for a missing row, so that each given option is refused by the loop below instead
    // of a null pointer being read.
    static const Takes kNothing = {"", false, false, false, false, false};
    if (!takes) takes = &kNothing;
    struct Given {
        bool given;
        bool Takes::*option;
        const char *word;
    };
    // Numbers count as given from 0 up, since -1 means unset; upper bounds are not tested here.
    // The first misfit in this order is the one reported.
    const Given given[] = {
        {options.quality >= 0, &Takes::quality, "--quality"},
        {options.compression >= 0, &Takes::compression, "--compression"},
        {options.level >= 0, &Takes::level, "--level"},
        {options.interlace, &Takes::interlace, "--interlace"},
        {options.lossless, &Takes::lossless, "--lossless"},
    };
    for (const Given &option : given)
        if (option.given && !(takes->*option.option))
            return std::string(option.word) + " does not apply to " + format.name + " (it applies to " +
                   TakenBy(option.option) + ")";
    // Lossless has no quality to choose.
    if (options.lossless && options.quality >= 0) return "--quality does not apply with --lossless";
    // The table can only say that tiff takes these options at all. With quality 80 and compression
    // left at -1, the loop above passes, and this test refuses it because -1 is not the JPEG code.
    if (std::strcmp(format.name, "tiff") == 0) {
        if (options.quality >= 0 && options.compression != FFL_COMPRESSION_JPEG)
            return "--quality applies to tiff with --compression jpeg only";
        if (options.level >= 0 && options.compression != FFL_COMPRESSION_DEFLATE)
            return "--level applies to tiff with --compression deflate only";
    }
    return {};
}

void ApplySaveOptions(const SaveOptions &options) {
    // Each option is set on every call, unset ones as -1, so nothing from an earlier call on this
    // thread carries over.
    FflSetWriteOption(FFL_OPTION_QUALITY, options.quality);
    FflSetWriteOption(FFL_OPTION_COMPRESSION, options.compression);
    FflSetWriteOption(FFL_OPTION_LEVEL, options.level);
    // An unset flag is sent as -1, like an unset number, and not as 0.
    FflSetWriteOption(FFL_OPTION_INTERLACE, options.interlace ? 1 : -1);
    FflSetWriteOption(FFL_OPTION_LOSSLESS, options.lossless ? 1 : -1);
}

}  // namespace tool
