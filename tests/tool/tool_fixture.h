// A folder of its own for each tool test, the files the tests feed the tool,
// and the store images they load, destroyed at the end.
//
//   ToolFixture: Path / Load / Keep / Save
//   Shell, CardPattern
//   Reference: an output as Pillow reads it
#ifndef KEPXFM_TESTS_TOOL_FIXTURE_H
#define KEPXFM_TESTS_TOOL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kepimg.h"
#include "kepxfm.h"
#include "test_support.h"
#include "tool_runner.h"

namespace kep::test {

class ToolFixture : public StoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string &name) const { return folder_ + "/" + name; }
    // Loads a file with the module its extension names; kept until the end.
    int32_t Load(const std::string &path);
    int32_t Keep(int32_t image);
    // Saves a store image (destroyed afterwards) under `name` in the test's folder.
    std::string Save(int32_t image, const std::string &name);

    std::string folder_;
    std::vector<int32_t> images_;
};

const char *ModuleForName(const std::string &path);

// A shell command's standard output, and its exit status in *status.
std::string Shell(const std::string &command, int *status = nullptr);

// The test card's pixel (x, y) as 0xRRGGBB: every pixel differs from its
// neighbours, so a pixel out of place shows.
uint32_t CardPattern(int32_t x, int32_t y);

// A file as Pillow decodes it, converted to `mode` ("RGB", "L", "P" ...):
// the raw bytes, and for "P" the palette.  Nothing when Pillow is missing.
struct PillowImage {
    std::string mode;
    int32_t width = 0, height = 0;
    std::string pixels, palette;
};
std::optional<PillowImage> ReadWithPillow(const std::string &path, const std::string &mode = "");

}  // namespace kep::test

#endif
