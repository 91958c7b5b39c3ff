// Usage lines.

#include "help.h"

namespace tool {

const std::vector<std::pair<std::string, std::string>> &Usages() {
    static const std::vector<std::pair<std::string, std::string>> usages = {
        {"orient", "kepxfm orient OPERATION [options] INPUT... -o OUTPUT"},
        {"scale", "kepxfm scale SIZE [options] INPUT... -o OUTPUT"},
        {"crop", "kepxfm crop WxH+X+Y [options] INPUT... -o OUTPUT"},
        {"rotate", "kepxfm rotate DEGREES [options] INPUT... -o OUTPUT"},
        {"distort", "kepxfm distort TL BL BR TR [options] INPUT... -o OUTPUT"},
        {"convert", "kepxfm convert [options] INPUT... -o OUTPUT"},
        {"info", "kepxfm info [options] INPUT..."},
    };
    return usages;
}

std::string UsageOf(const std::string &subcommand) {
    for (const auto &[name, usage] : Usages())
        if (name == subcommand) return usage;
    return {};
}

}  // namespace tool
