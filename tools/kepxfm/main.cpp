// kepxfm: the command-line face of the library.
//
//   Common / AddCommon: inputs, output, formats, jobs and progress, on every subcommand
//   Usage: a bad command line
//   PlanJobs: inputs and -o into jobs (one file, standard output, or a folder)
//   The transforms: orient, scale, rotate, distort
//   main: the command line, then the run

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <new>
#include <set>
#include <unistd.h>

#include "arguments.h"
#include "background.h"
#include "batch.h"
#include "cancel.h"
#include "crop.h"
#include "formats.h"
#include "image_files.h"
#include "geometry.h"
#include "help.h"
#include "limits.h"
#include "kepffl.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "orientation.h"
#include "kepxfm.h"
#include "messages.h"
#include "platform.h"
#include "save_options.h"
#include "status.h"

namespace tool {

namespace {

// One instance serves every subcommand: AddCommon binds the same fields each time, and since
// require_subcommand(1) lets exactly one subcommand be parsed, its values cannot mix with
// another's. CLI11 keeps references to the fields, so the instance must outlive app.parse.
struct Common {
    SaveOptions save;
    // Kept as the typed word; main parses it into save.compression before copying save into the
    // work.
    std::string compression;
    std::vector<std::string> inputs;
    std::string output;
    std::string format, inputFormat;
    // 0 asks for one thread per processor and is resolved in main, so the planning code never sees
    // a final thread count here.
    int jobs = 1;
    bool quiet = false, progress = false;
    bool inPlace = false;
    // Words rather than numbers, because empty has to mean "flag not given": ChooseLimits then
    // falls back to the environment and the defaults, while "0" is a real request for no bound.
    std::string maxPixels, maxMemory;
    bool strip = false, autoOrient = false;
    int page = 0;  // 1 and up; 0 every page
};

// A word check for CLI11 from one of the parsers of arguments.h.
template <class Parser>
CLI::Validator Accepts(Parser parse, const std::string &what) {
    // CLI11 takes an empty string from a validator as success and other text as the error message.
    // The parser's result is only tested as a bool, so an optional that holds 0 still passes. The
    // captures are by value because the validator outlives this call.
    return CLI::Validator(
        [parse, what](std::string &word) -> std::string {
            return parse(word) ? std::string() : "not " + what + ": " + word;
        },
        "");
}

// A size check that says which limit a word passed, when it passed one.
template <class Parser>
CLI::Validator Explains(Parser parse, const std::string &what) {
    return CLI::Validator(
        [parse, what](std::string &word) -> std::string {
            // The parser fills this only when it has something to add; left empty, the message
            // ends after the word. With a reason it reads "not a size: WORD (REASON)".
            std::string why;
            if (parse(word, &why)) return {};
            return "not " + what + ": " + word + (why.empty() ? "" : " (" + why + ")");
        },
        "");
}

const CLI::Validator kFormatName =
    Accepts([](const std::string &word) { return FormatByName(word) != nullptr; }, "a format name");

// Call this after the subcommand's own positionals are added. CLI11 fills positionals in the order
// they were declared, and "inputs" takes as many words as there are, so declared first it would
// swallow a size or an angle. With writes false, as for info, the output and saving options do not
// exist at all and their fields keep their defaults.
void AddCommon(CLI::App *command, Common &common, bool writes) {
    command->add_option("inputs", common.inputs, "input files; - reads standard input")->required();
    if (writes) {
        command
            ->add_option("-o,--output", common.output,
                         "output file, - for standard output, or a folder (needed for "
                         "several inputs)")
            ->required();
        command
            ->add_option(
                "-f,--format", common.format,
                "output format (" + FormatNames() + "); default: from the output name, else the input's")
            ->check(kFormatName);
        command
            ->add_option("--quality", common.save.quality,
                         "1 ... 100, for jpeg, tiff --compression jpeg, webp, avif and heif "
                         "(default 90)")
            ->check(CLI::Range(1, 100));
        command
            ->add_option("--compression", common.compression,
                         "tiff: " + CompressionNames() + " (default lzw; g4 for bilevel)")
            ->check(Accepts([](const std::string &word) { return ParseCompression(word).has_value(); },
                            "a compression"));
        command
            ->add_option("--level", common.save.level,
                         "0 ... 9, the zlib level of png and tiff --compression deflate "
                         "(default 6)")
            ->check(CLI::Range(0, 9));
        command->add_flag("--lossless", common.save.lossless,
                          "webp, avif and heif: every pixel kept exactly (default lossy; webp "
                          "bilevel and palette images are always lossless)");
        command->add_flag("--interlace,--progressive", common.save.interlace,
                          "progressive jpeg, interlaced png (Adam7) and gif (default off)");
        command->add_flag("--in-place", common.inPlace, "let the output replace the input it was made from");
    }
    AddLimitOptions(command, common.maxPixels, common.maxMemory);
    command
        ->add_option("--input-format", common.inputFormat,
                     "input format, when neither the bytes nor the name tell it")
        ->check(kFormatName);
    command->add_option("-j,--jobs", common.jobs, "worker threads, 0 for one per processor")
        ->check(CLI::Range(0, 256));
    // The range refuses 0, so the default 0, every page, can only mean that the option was not
    // given.
    command->add_option("--page", common.page, "take only page (or frame) N, 1 for the first")
        ->check(CLI::Range(1, 65535));
    if (writes) {
        command->add_flag("--strip", common.strip, "write no ICC profile, EXIF, XMP or texts");
        command->add_flag("--auto-orient", common.autoOrient,
                          "turn the picture upright as its orientation tag says, first");
    }
    command->add_flag("-q,--quiet", common.quiet, "no progress bar");
    command->add_flag("--progress", common.progress,
                      "show progress even when standard error is not a terminal");
}

// Thrown by PlanJobs and by the option check in main, both before RunJobs, and caught in main,
// which prints the message and returns kExitUsage. It does not derive from std::exception, so a
// handler for that type would miss it.
struct Usage {
    std::string message;
};

// One job per input.  With one input, -o names the output file (or "-"),
// unless it is a folder; with several, it must be a folder, created when
// missing, and each output takes its input's file name, with the output
// format's extension when --format is given.
std::vector<Job> PlanJobs(const Common &common, bool writes, const Format *outputFormat) {
    std::vector<Job> jobs;
    bool fromStdin = false;
    for (const std::string &input : common.inputs) fromStdin = fromStdin || input == "-";
    // Standard input can be read through only once, and "-" beside other inputs would also need an
    // output name it does not have. "- -" is refused here too.
    if (fromStdin && common.inputs.size() > 1) throw Usage{"standard input can only be the one input"};
    if (!writes) {
        // A job that writes nothing carries an empty output name.
        for (const std::string &input : common.inputs) jobs.push_back({input, ""});
        return jobs;
    }
    // Must come before the folder test below, which calls back() on the name; that is undefined
    // for an empty string.
    if (common.output.empty()) throw Usage{"the output name is empty"};
    namespace fs = std::filesystem;
    std::error_code error;
    // A trailing slash marks a folder that need not exist yet: "photo.png -o small/" creates small
    // and writes small/photo.png, whereas "-o small" without such a folder names a file. The
    // error_code overload makes a missing path simply "not a directory" instead of an exception.
    bool toFolder = common.inputs.size() > 1 || fs::is_directory(platform::PathOf(common.output), error) ||
                    common.output.back() == '/';
    if (!toFolder) {
        // Only a single named file can contradict --format: "-f png -o a.jpg" is refused, while
        // "-" or a name whose extension FormatByExtension does not know passes. In a folder the
        // extension is replaced instead, so the question does not arise there.
        if (outputFormat)
            if (const Format *named = ContradictingFormat(common.output, *outputFormat))
                throw Usage{"--format " + std::string(outputFormat->name) + " contradicts the output name " +
                            common.output + " (" + named->name + "); drop --format or name the output ." +
                            outputFormat->extension};
        if (common.output == "-" && isatty(STDOUT_FILENO))
            throw Usage{"standard output is a terminal; give an output file with -o"};
        jobs.push_back({common.inputs.front(), common.output});
        return jobs;
    }
    if (common.output == "-") throw Usage{"several inputs need an output folder, not -"};
    // Several inputs including "-" were refused above, so this is the single-input case, such as
    // "- -o small/".
    if (fromStdin) throw Usage{"standard input has no name to give an output in a folder"};
    // The error is not looked at, because the is_directory test that follows decides: a folder
    // that already exists is as good as one just made.
    fs::create_directories(platform::PathOf(common.output), error);
    if (!fs::is_directory(platform::PathOf(common.output), error))
        throw Usage{"cannot make the output folder " + common.output};
    // Only the last part of each input's path is kept, so a/x.png and b/x.png collide, and with
    // "-f webp" so do x.png and x.jpg. The whole list is planned before a job runs, so a collision
    // in the last input stops the run before the first output is written.
    std::set<std::string> names;
    for (const std::string &input : common.inputs) {
        fs::path name = platform::PathOf(input).filename();
        if (outputFormat) name.replace_extension(outputFormat->extension);
        if (!names.insert(platform::NameOf(name)).second)
            throw Usage{"two inputs would both be written to " + platform::NameOf(name)};
        jobs.push_back({input, platform::NameOf(platform::PathOf(common.output) / name)});
    }
    return jobs;
}

ProgressMode ChooseProgress(const Common &common) {
    // --quiet wins over --progress. On a terminal the bar shows with or without --progress; the
    // flag matters only when standard error is redirected, where it gives lines instead of a bar.
    if (common.quiet) return ProgressMode::kOff;
    bool terminal = isatty(STDERR_FILENO) != 0;
    if (terminal) return ProgressMode::kBar;
    return common.progress ? ProgressMode::kLines : ProgressMode::kOff;
}

// ---- The transforms ----------------------------------------------------

Transform ScaleTransform(SizeRequest request, int32_t method) {
    // The request and method are captured by value, because the returned function runs long after
    // ScaleTransform's parameters are gone.
    return [request, method](int32_t image, Channel, const ProgressInfo *progress, const std::string &,
                             std::string &) {
        uint16_t size[2] = {0, 0};
        // The size is resolved per image, not once per run, since "50%" or a one-sided size gives
        // another result for each input.
        ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
        int32_t width = 0, height = 0;
        std::string why;
        if (!ResolveSize(request, size[0], size[1], width, height, &why)) {
            // The reason is stored per thread, so it has to be noted on the thread that runs this
            // job. The returned code says what failed, and the reason is the detail that Explain
            // appends after it.
            NoteReason(why);
            return int32_t{ERR_BAD_PARAMETER};
        }
        int32_t type = 0;
        ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &type);
        // The source passing the limits says nothing about the result: 10,000 x 10,000 is 100
        // million pixels and within the default bound, but at 200% it becomes 400 million and is
        // refused here, before KepScale allocates it. A nonzero result is already the code to
        // return.
        if (int32_t refused = CheckImageSize(type, width, height)) return refused;
        return KepScale(image, width, height, method, progress);
    };
}

// The library reports the pivot's new place for the angles it warps; the
// quarter turns and the copy move every pixel exactly, so the place follows
// from the turn itself and is worked out here.
void QuarterTurnPivot(int32_t angle, int32_t pivot, int32_t width, int32_t height, int32_t position[2]) {
    // Positions are pixel indices, so the last column and line are one less than the size.
    int32_t right = width - 1, bottom = height - 1;
    // Pivot codes 1 to 9 run row by row from the top left: 7 gives column 0 and row 2, the
    // bottom-left corner. The middle is halved downwards, so 640 columns have their middle at 319.
    int32_t column = (pivot - 1) % 3, row = (pivot - 1) / 3;
    int32_t x = column == 0 ? 0 : column == 1 ? right / 2 : right;
    int32_t y = row == 0 ? 0 : row == 1 ? bottom / 2 : bottom;
    // Angles are in tenths of a degree, counter-clockwise. For 640x480 and pivot 7 the point is x
    // 0, y 479; at 900 it lands on 479,639, the bottom-right corner of the turned 480x640 image.
    // The default case leaves the point where it was, as for angle 0.
    switch (angle) {
    case 900: position[0] = y, position[1] = right - x; break;
    case 1800: position[0] = right - x, position[1] = bottom - y; break;
    case 2700: position[0] = bottom - y, position[1] = x; break;
    default: position[0] = x, position[1] = y; break;
    }
}

// The background as one channel's plane takes it: a gray made of that
// channel's value, or white (opaque) for alpha.
Colour ChannelColour(const Colour &colour, Channel channel) {
    // For the colour 200,10,30 the red plane gets 200,200,200 and the green plane 10,10,10, so
    // planes warped one by one agree on the background. Alpha's 255 keeps the uncovered corners
    // opaque. Other channel values take the colour unchanged.
    switch (channel) {
    case Channel::kRed: return {colour.r, colour.r, colour.r};
    case Channel::kGreen: return {colour.g, colour.g, colour.g};
    case Channel::kBlue: return {colour.b, colour.b, colour.b};
    case Channel::kAlpha: return {255, 255, 255};
    default: return colour;
    }
}

// With a background, the uncovered corners take it (see background.h).
Transform RotateTransform(int32_t angle, int32_t pivot, std::optional<Colour> background) {
    return [angle, pivot, background](int32_t image, Channel channel, const ProgressInfo *progress,
                                      const std::string &name, std::string &note) {
        int32_t position[2] = {0, 0};
        uint16_t size[2] = {0, 0};
        // Read from the source before the turn, as QuarterTurnPivot expects; the result of a
        // quarter turn has width and height exchanged.
        ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
        auto rotate = [&](int32_t source) { return KepRotate(source, angle, pivot, position, progress); };
        // Quarter turns leave nothing uncovered.
        int32_t result = background && angle % 900 != 0
                             ? WarpWithBackground(image, rotate, ChannelColour(*background, channel), name)
                             : rotate(image);
        // A negative result is an error code, and no note is left for it, so a pivot position is
        // never reported for a failed turn.
        if (result < 0) return result;
        // Replaces whatever position holds after a quarter turn; for other angles the place
        // KepRotate reported is kept.
        if (angle % 900 == 0) QuarterTurnPivot(angle, pivot, size[0], size[1], position);
        note = name + ": pivot now at " + std::to_string(position[0]) + "," + std::to_string(position[1]);
        return result;
    };
}

Transform CropTransform(CropRequest request) {
    return [request](int32_t image, Channel, const ProgressInfo *progress, const std::string &name,
                     std::string &) { return Crop(image, request, name, progress); };
}

// The source goes into a frame that holds the whole shape unless the
// canvas is the source's (the library's own result).
Transform DistortTransform(std::array<int32_t, 8> corners, bool keepSize, std::optional<Colour> background) {
    return [corners, keepSize, background](int32_t image, Channel channel, const ProgressInfo *progress,
                                           const std::string &name, std::string &) {
        // The captured corners are const and serve every image this transform is run on, so each
        // run works on its own copy. FrameForShape and KepDistort are given the same array, which
        // keeps frame and corners in step.
        std::array<int32_t, 8> placed = corners;
        // With keepSize the -1 only stands for "no frame" and is not a failure, which is why the
        // next test asks for keepSize first.
        OwnedImage framed(keepSize ? -1 : FrameForShape(image, placed, name));
        if (!keepSize && framed.get() < 0) return framed.get();
        // Only borrows the handle: framed still owns it and has to live until the warp below has
        // finished.
        int32_t source = keepSize ? image : framed.get();
        auto distort = [&](int32_t from) { return KepDistort(from, placed.data(), progress); };
        int32_t result = background
                             ? WarpWithBackground(source, distort, ChannelColour(*background, channel), name)
                             : distort(source);
        // Other failures speak for themselves through their code. The explanation is built from
        // placed and source, what KepDistort was actually given, not from the corners and image as
        // they came in.
        if (result == ERR_BAD_PARAMETER) {
            uint16_t frame[2] = {0, 0};
            ImgGetInfo(source, IMG_INFO_FRAME, 0, 0, frame);
            NoteReason(WhyShapeRefused(placed, frame[0], frame[1]));
        }
        return result;
    };
}

// The format list and the status table are taken from FormatNames and StatusTable, so the help
// follows them when they change; the example commands are plain text and have to be kept in step
// by hand.
std::string Epilog() {
    return "Formats: " + FormatNames() +
           ".  The input's format is read from its first bytes (else its name).\n"
           "A format that cannot hold the image gets a converted copy, said on standard error.\n"
           "Several inputs: give -o a folder; -j N runs N at once.  Ctrl-C stops cleanly:\n"
           "no partial output is left.  kepxfm help SUBCOMMAND (or SUBCOMMAND --help)\n"
           "shows a subcommand's options and examples; man kepxfm the whole manual.\n\n"
           "Examples:\n"
           "  kepxfm orient turn-left photo.png -o turned.png\n"
           "  kepxfm scale 800x600 photo.jpg -o fit.jpg\n"
           "  kepxfm scale 50% --method nearest *.png -o small/ -j 4\n"
           "  kepxfm crop 640x480+100+50 photo.jpg -o part.jpg\n"
           "  kepxfm rotate 12.5 --pivot bottom-left photo.jpg -o tilted.jpg\n"
           "  kepxfm distort 10,0 0,99 199,99 189,0 card.png -o keystone.png\n"
           "  kepxfm convert photo.png --quality 80 -o photo.jpg\n"
           "  cat photo.tif | kepxfm convert - -f png -o - > photo.png\n\n"
           "Exit statuses:\n" +
           StatusTable();
}

}  // namespace

}  // namespace tool

// The order matters: the parser is built and run, then the limits are fixed, then the work is
// filled in, then the jobs are planned, and only then do the cancel handlers go in and RunJobs
// start. A refused command line returns kExitUsage on the way.
int main(int argc, char **argv) {
    using namespace tool;
    platform::Start(argc, argv);
    CLI::App app{"kepxfm - turn, resize, rotate, distort and convert images"};
    app.set_version_flag("--version", std::string("kepxfm ") + KEPXFM_TOOL_VERSION);
    app.footer(Epilog());
    app.require_subcommand(1);
    app.formatter(std::make_shared<CLI::Formatter>());
    // Options are -x and --name on every platform; on Windows a word starting
    // with '/' is a path, not an option (the subcommands inherit this).
    app.allow_windows_style_options(false);

    Common common;
    // Validators see typed words only, not these defaults. main dereferences *ParsePivot(pivot)
    // without a test, so the default has to remain a word ParsePivot accepts.
    std::string orientation, size, method = "smooth", angle, pivot = "centre";
    std::array<std::string, 4> corners;
    std::string backgroundWord, canvas = "shape";

    CLI::App *orient = app.add_subcommand("orient", "mirror, flip, transpose or turn by quarters");
    orient
        ->add_option("orientation", orientation,
                     OrientationNames() + ", transverse, auto (as the file's tag says), or a code 1 ... 6")
        ->required()
        ->check(Accepts(
            [](const std::string &word) {
                // The two extra words are not left to ParseOrientation; main handles them by name.
                // This list and that branch must agree, because a word accepted here but not
                // handled there would dereference an empty optional.
                return ParseOrientation(word) || word == "transverse" || word == "auto";
            },
            "an orientation"));
    AddCommon(orient, common, true);

    CLI::App *scale = app.add_subcommand(
        "scale", "resize: within WxH keeping the shape, Wx, xH, WxH! exactly, N% (e.g. 800x600, 50%)");
    scale
        ->add_option("size", size,
                     "WxH within, Wx or xH one side, WxH! exact, WxH^ fill, > only shrink, "
                     "< only enlarge, N% or N%xM%")
        ->required()
        ->check(Explains(ParseSize, "a size"));
    scale->add_option("-m,--method", method, "nearest or smooth (default smooth)")
        ->check(CLI::IsMember({"nearest", "smooth"}));
    AddCommon(scale, common, true);

    std::string rectangle;
    CLI::App *crop = app.add_subcommand("crop", "cut out a rectangle: WxH+X+Y (e.g. 640x480+10+20)");
    crop->add_option("rectangle", rectangle, "WxH+X+Y: width, height, left column, top line")
        ->required()
        ->check(Explains(ParseCrop, "a rectangle"));
    AddCommon(crop, common, true);

    CLI::App *rotate =
        app.add_subcommand("rotate", "turn counter-clockwise by degrees, to a tenth (negative: clockwise)");
    rotate->add_option("degrees", angle, "e.g. 30, 12.5, -90")
        ->required()
        ->check(Accepts(ParseAngle, "an angle in degrees with at most one decimal"));
    rotate
        ->add_option("-p,--pivot", pivot,
                     PivotNames() +
                         ", or a code 1 ... 9 (default centre): the point the "
                         "image turns about.  The canvas always grows to hold the whole turned "
                         "image, so the pivot moves no pixel; it says where that point ends up "
                         "(printed)")
        ->check(Accepts(ParsePivot, "a pivot"));
    rotate
        ->add_option("--background", backgroundWord,
                     "colour of the uncovered corners: " + ColourNames() +
                         ", or #rrggbb (default: zero bytes, black or palette entry 0)")
        ->check(Accepts([](const std::string &word) { return ParseColour(word).has_value(); }, "a colour"));
    AddCommon(rotate, common, true);

    CLI::App *distort =
        app.add_subcommand("distort",
                           "map the image onto four corners: where top-left, bottom-left, bottom-right "
                           "and top-right go");
    // Four single positionals: a vector of four would swallow the inputs too.
    const char *cornerNames[4] = {"top-left", "bottom-left", "bottom-right", "top-right"};
    for (size_t i = 0; i < 4; ++i)
        distort
            ->add_option(cornerNames[i], corners[i],
                         std::string("x,y where the ") + cornerNames[i] + " corner goes")
            ->required()
            ->check(Accepts(ParseCorner, "a corner x,y"));
    distort
        ->add_option("--background", backgroundWord,
                     "colour outside the shape: " + ColourNames() + ", or #rrggbb (default black)")
        ->check(Accepts([](const std::string &word) { return ParseColour(word).has_value(); }, "a colour"));
    distort
        ->add_option("--canvas", canvas,
                     "shape: as large as the whole shape (default); source: the source's "
                     "size, the shape cut to it")
        ->check(CLI::IsMember({"shape", "source"}));
    AddCommon(distort, common, true);

    CLI::App *convert =
        app.add_subcommand("convert", "write in another format (from the output name or --format)");
    AddCommon(convert, common, true);

    CLI::App *info = app.add_subcommand("info", "show size, pixel type, resolution, palette and texts");
    AddCommon(info, common, false);

    // Each subcommand's help is its own: its usage and examples, not the
    // exit-status table, which `help exit-codes` and the main --help show.
    for (CLI::App *command : app.get_subcommands({})) command->footer(SubcommandFooter(command->get_name()));
    std::string topic;
    // Added after the loop over the subcommands, so the loop does not set a footer for it.
    CLI::App *help = app.add_subcommand("help", "help on a subcommand, or: kepxfm help exit-codes");
    help->add_option("topic", topic, "a subcommand, or exit-codes");
    // A CLI11 subcommand inherits its parent's footer when it is added; without this line the help
    // on help would end with the whole Epilog.
    help->footer("");

    // "kepxfm photo.jpg scale 50%": the words are right but out of order.
    std::string misplaced = SubcommandOutOfOrder(std::vector<std::string>(argv + 1, argv + argc), Usages());
    if (!misplaced.empty()) {
        std::fprintf(stderr, "kepxfm: the subcommand comes first\nusage: %s\n", misplaced.c_str());
        return kExitUsage;
    }
    try {
        // CLI11 also throws for --help and --version. exit() prints the matching text and returns
        // 0 for those; its various nonzero codes are all folded into kExitUsage.
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
    }

    if (help->parsed()) {
        // The app's own help() would show the selected subcommand's, help's.
        auto formatter = app.get_formatter();
        if (topic.empty()) {
            std::fputs(formatter->make_help(&app, "kepxfm", CLI::AppFormatMode::Normal).c_str(), stdout);
        } else if (topic == "exit-codes" || topic == "exit-statuses") {
            // Tested before the subcommands, since these topics are not subcommands. For other
            // topics UsageOf is asked first, because get_subcommand throws on a name it does not
            // know.
            std::fputs(StatusTable().c_str(), stdout);
        } else if (CLI::App *command = UsageOf(topic).empty() ? nullptr : app.get_subcommand(topic)) {
            std::fputs(formatter->make_help(command, "kepxfm " + topic, CLI::AppFormatMode::Normal).c_str(),
                       stdout);
        } else {
            std::fprintf(stderr, "kepxfm: no help on %s; try a subcommand or exit-codes\n", topic.c_str());
            return kExitUsage;
        }
        return kExitSuccess;
    }
    std::string limitError;
    // Comes after help, so a bad value in the environment does not keep the help from being shown,
    // and before the jobs, because CheckImageSize in the transforms relies on the limits written
    // here.
    if (!ChooseLimits(common.maxPixels, common.maxMemory, ToolLimits(), limitError)) {
        std::fprintf(stderr, "kepxfm: %s\n", limitError.c_str());
        return kExitUsage;
    }
    // The header check refuses first, with the limit's own message; the
    // library's bounds hold the loads that follow to the same sizes.
    if (ToolLimits().memory != 0) ImgSetMemoryLimit(ToolLimits().memory);
    FflSetPixelLimit(ToolLimits().pixels);

    Work work;
    work.inPlace = common.inPlace;
    // The dereference relies on the option's check having accepted the word. It has to precede the
    // copy into work.save, or the choice would be lost.
    if (!common.compression.empty()) common.save.compression = *ParseCompression(common.compression);
    work.save = common.save;
    // Null means "not given" and leaves the format to be found from the file; a given name has
    // passed kFormatName, so the lookup finds it.
    work.inputFormat = common.inputFormat.empty() ? nullptr : FormatByName(common.inputFormat);
    work.outputFormat = common.format.empty() ? nullptr : FormatByName(common.format);
    // One per processor the tool may run on (taskset and cpusets narrow it).
    work.threads = common.jobs == 0 ? static_cast<int>(KrnProcessors()) : common.jobs;
    work.progress = ChooseProgress(common);
    bool writes = !info->parsed();
    work.strip = common.strip;
    work.autoOrient = common.autoOrient;
    // The option counts from 1 and the work from 0: "--page 3" becomes 2, and the default 0
    // becomes -1, which stands for every page.
    work.page = common.page - 1;
    if (orient->parsed()) {
        // auto sets no transform: the turn comes from each image's own tag, through the same
        // switch as --auto-orient.
        if (orientation == "auto") work.autoOrient = true;
        else
            work.transform = OrientTransform(orientation == "transverse" ? kOrientTransverse
                                                                         : *ParseOrientation(orientation));
    } else if (scale->parsed()) {
        work.transform = ScaleTransform(*ParseSize(size), method == "nearest" ? 0 : 1);
        // Nearest picks existing pixels and leaves this off; smooth scaling sets it, as do distort
        // and rotations that are not whole quarter turns.
        work.mixes = method != "nearest";
    } else if (crop->parsed()) {
        work.transform = CropTransform(*ParseCrop(rectangle));
    } else if (rotate->parsed()) {
        std::optional<Colour> background;
        if (!backgroundWord.empty()) background = ParseColour(backgroundWord);
        work.transform = RotateTransform(*ParseAngle(angle), *ParsePivot(pivot), background);
        // Tenths of a degree: 12.5 parses to 125 and sets this, 90 parses to 900 and does not.
        work.mixes = *ParseAngle(angle) % 900 != 0;
    } else if (distort->parsed()) {
        work.mixes = true;
        std::array<int32_t, 8> values{};
        // Packs x before y, in the order of cornerNames: "10,0 0,99 199,99 189,0" becomes 10, 0,
        // 0, 99, 199, 99, 189, 0. Changing the order of the positionals would change which corner
        // goes where.
        for (size_t i = 0; i < 4; ++i) {
            Corner corner = *ParseCorner(corners[i]);
            values[2 * i] = corner.x;
            values[2 * i + 1] = corner.y;
        }
        std::optional<Colour> background;
        // Without the option background stays empty, and the transform then calls KepDistort
        // directly instead of going through WarpWithBackground.
        if (!backgroundWord.empty()) background = ParseColour(backgroundWord);
        work.transform = DistortTransform(values, canvas == "source", background);
    } else if (convert->parsed()) {
        work.kind = WorkKind::kConvert;
    } else {
        work.kind = WorkKind::kInfo;
    }

    std::vector<Job> jobs;
    try {
        jobs = PlanJobs(common, writes, work.outputFormat);
        // Options the output format does not take are refused before any work
        // where the format is known from the command line.
        for (const Job &job : jobs) {
            const Format *format = work.outputFormat;
            // Done per job, since outputs in a folder may keep different extensions. Standard
            // output without --format has no name to judge by, and info has no output, so both are
            // skipped here.
            if (!format && writes && job.output != "-") format = FormatByExtension(job.output);
            if (!format) continue;
            std::string misfit = OptionsMisfit(work.save, *format);
            if (!misfit.empty()) throw Usage{misfit};
        }
    } catch (const Usage &usage) {
        std::fprintf(stderr, "kepxfm: %s\nRun with --help for more information.\n", usage.message.c_str());
        return kExitUsage;
    }
    // Goes in before RunJobs can open an output, since the promise of no partial output after
    // Ctrl-C depends on it.
    InstallCancelHandlers();
    try {
        return RunJobs(jobs, work);
    } catch (const std::bad_alloc &) {
        // The jobs catch their own; this is memory the run itself lacked.
        std::fprintf(stderr, "kepxfm: %s\n", MessageOf(ERR_NO_MEMORY).c_str());
        return ExitStatusOf(ERR_NO_MEMORY);
    }
}
