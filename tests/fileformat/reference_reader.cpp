/*
 * Runs a Python script on the file and parses what it prints: one text line with width, height and
 * mode, then the raw pixel bytes. When available is set but read is not, Python and PIL were found
 * but the script gave no usable output.
 */
#include "reference_reader.h"

#include <sstream>

#include "ffl_helpers.h"

namespace kep::test {

Reference ReadReference(const std::string &path) {
    Reference ref;
    const std::string python = "/usr/bin/python3";
    if (!HaveTool(python)) return ref;
    int status = 0;
    RunCommand(python + " -c 'import PIL' 2>/dev/null", &status);
    if (status != 0) return ref;
    ref.available = true;
    std::string out = RunCommand(
        python + " " KEP_SOURCE_DIR "/tests/fileformat/pil_rgb.py '" + path + "' 2>/dev/null", &status);
    size_t newline = out.find('\n');
    if (status != 0 || newline == std::string::npos) return ref;
    std::istringstream head(out.substr(0, newline));
    head >> ref.width >> ref.height >> ref.mode;
    ref.pixels.assign(out.begin() + static_cast<std::ptrdiff_t>(newline + 1), out.end());
    ref.read = true;
    return ref;
}

}  // namespace kep::test
