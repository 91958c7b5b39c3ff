// Usage lines.

#include "help.h"

namespace tool {

// Holds one table of subcommand names and usage lines and builds help text from it. UsageOf
// searches that table, and SubcommandFooter puts the line it finds above the examples kept in a
// second table. The two tables are joined only by the subcommand's name, so a renamed subcommand
// must change in both. The usage table is built on the first call and lives until exit, so
// references to it stay valid.
const std::vector<std::pair<std::string, std::string>> &Usages() {
    static const std::vector<std::pair<std::string, std::string>> usages = {
        {"orient", "kepxfm orient OPERATION [options] INPUT... -o OUTPUT"},
        {"scale", "kepxfm scale SIZE [options] INPUT... -o OUTPUT"},
        {"crop", "kepxfm crop WxH+X+Y [options] INPUT... -o OUTPUT"},
        {"rotate", "kepxfm rotate DEGREES [options] INPUT... -o OUTPUT"},
        {"distort", "kepxfm distort TL BL BR TR [options] INPUT... -o OUTPUT"},
        {"convert", "kepxfm convert [options] INPUT... -o OUTPUT"},
        {"info", "kepxfm info [options] INPUT..."},
        {"help", "kepxfm help [SUBCOMMAND | exit-codes]"},
    };
    return usages;
}

// A name without an entry in the examples table still gets its usage line and the closing pointer,
// with nothing added between them.
std::string SubcommandFooter(const std::string &subcommand) {
    struct Examples {
        const char *subcommand, *text;
    };
    // The doubled backslash prints as a single one, which a user's shell needs to pass > on as
    // part of the size instead of redirecting output.
    static const Examples kExamples[] = {
        {"orient",
         "  kepxfm orient turn-left photo.png -o turned.png\n"
         "  kepxfm orient mirror *.jpg -o mirrored/ -j 4\n"},
        {"scale",
         "  kepxfm scale 800x600 photo.jpg -o fit.jpg      within 800 x 600, same shape\n"
         "  kepxfm scale 800x photo.jpg -o wide.jpg        800 wide\n"
         "  kepxfm scale 800x600! photo.jpg -o exact.jpg   exactly, stretched\n"
         "  kepxfm scale 1000x1000\\> *.png -o small/      only those larger\n"
         "  kepxfm scale 50% --method nearest photo.png -o half.png\n"},
        {"crop", "  kepxfm crop 640x480+100+50 photo.jpg -o part.jpg\n"},
        {"rotate",
         "  kepxfm rotate 12.5 photo.jpg -o tilted.jpg\n"
         "  kepxfm rotate -30 --background white scan.png -o straight.png\n"},
        {"distort",
         "  kepxfm distort 10,0 0,99 199,99 189,0 card.png -o keystone.png\n"
         "  kepxfm distort 0,0 0,959 1279,959 1279,0 card.png --canvas source -o cut.png\n"},
        {"convert",
         "  kepxfm convert photo.bmp -o photo.png\n"
         "  kepxfm convert photo.png --quality 80 --progressive -o photo.jpg\n"
         "  kepxfm convert scan.png --compression g4 -o scan.tif\n"
         "  cat photo.tif | kepxfm convert - -f png -o - > photo.png\n"},
        {"info", "  kepxfm info photo.jpg scan.tif\n"},
    };
    std::string text = "Usage: " + UsageOf(subcommand) + "\n\nExamples:\n";
    // Compares the characters, not the pointers, since the left side is a std::string.
    for (const Examples &examples : kExamples)
        if (subcommand == examples.subcommand) text += examples.text;
    text += "\nExit statuses: kepxfm help exit-codes.  More: man kepxfm.\n";
    return text;
}

// Takes the first entry with an exactly equal name; an unknown name gives an empty string, not an
// error.
std::string UsageOf(const std::string &subcommand) {
    for (const auto &[name, usage] : Usages())
        if (name == subcommand) return usage;
    return {};
}

}  // namespace tool
