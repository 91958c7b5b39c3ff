// The tool's size limits, on the files that claim vast images over a few
// bytes: refused from the header with their own status before anything
// large exists, info from the header alone, the flags and environment
// variables that move the limits, and standard input bounded the same way.

#include <gtest/gtest.h>

#if !defined(_WIN32) && defined(KEP_TOOL_PATH)

#include <filesystem>

#include "bomb_files.h"
#include "test_support.h"
#include "tool_runner.h"

namespace kep::test {
namespace {

namespace fs = std::filesystem;

enum { kUsage = 2, kOverLimit = 9, kOutOfMemory = 16, kDamaged = 27 };

class ToolLimitsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = TempPath(std::string("tool-limits-") + info->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(folder_, error);
        StoreTest::TearDown();
    }
    std::string Path(const std::string &name) const { return folder_ + "/" + name; }
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
        WriteFile(Path(name), std::string(bytes.begin(), bytes.end()));
        return Path(name);
    }
    std::string folder_;
};

struct Bomb {
    const char *name;
    std::vector<uint8_t> bytes;
};

std::vector<Bomb> Bombs() {
    return {
        {"screen.gif", GifScreenBomb()},
        {"rle8.bmp", BmpRleBomb(8)},
        {"rle4.bmp", BmpRleBomb(4)},
        {"frame65500.jpg", JpegFrameBomb(65500)},
        {"frame30000.jpg", JpegFrameBomb(30000)},
        {"claim30000.png", PngClaimBomb(30000)},
    };
}

// Claims no file of that size can fill are refused as damage from the
// header, whatever the limits, by info and convert alike, before any image
// exists (these took seconds and gigabytes, or were killed).
TEST_F(ToolLimitsTest, VastClaimsOverTinyFilesAreRefusedFromTheHeader) {
    for (const Bomb &bomb : Bombs()) {
        std::string file = Write(bomb.name, bomb.bytes);
        for (const char *command : {"info", "convert"}) {
            for (bool limits : {true, false}) {
                std::vector<std::string> args = {command, file};
                if (std::string(command) == "convert")
                    args.insert(args.end(), {"-f", "png", "-o", Path("out.png")});
                if (!limits) args.insert(args.end(), {"--max-pixels", "none", "--max-memory", "none"});
                ToolRun run = RunTool(args);
                EXPECT_EQ(run.status, kDamaged) << bomb.name << " " << command << ": " << run.err;
                EXPECT_NE(run.err.find(std::string(bomb.name) + ": the file is damaged"), std::string::npos)
                    << run.err;
            }
        }
        EXPECT_FALSE(fs::exists(Path("out.png"))) << bomb.name;
    }
}

// A file as large as the deflate bomb (2.6 MB for 30,000 squared
// RGB) can hold its image: the limits refuse it, each with its message;
// info with both lifted reads the header only.
TEST_F(ToolLimitsTest, AFileThatCouldHoldAVastImageMeetsTheLimits) {
    std::string file = Write("deflated.png", PngClaimBomb(30000, 2600000));
    ToolRun run = RunTool({"convert", file, "-o", Path("out.bmp")});
    EXPECT_EQ(run.status, kOverLimit) << run.err;
    EXPECT_NE(run.err.find("deflated.png: the image has more pixels than the limit"), std::string::npos)
        << run.err;
    run = RunTool({"convert", file, "-o", Path("out.bmp"), "--max-pixels", "1G"});
    EXPECT_EQ(run.status, kOverLimit) << run.err;
    EXPECT_NE(run.err.find("deflated.png: the image or its input needs more memory than the limit"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(Path("out.bmp")));
    run = RunTool({"info", file, "--max-pixels", "none", "--max-memory", "none"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("size: 30000 x 30000"), std::string::npos) << run.out;
}

TEST_F(ToolLimitsTest, FlagsAndEnvironmentMoveTheLimits) {
    std::string card = Path("card.ppm");
    WritePpm(card, 60, 40, [](int32_t x, int32_t y) { return uint32_t(x * y); });  // 2,400 pixels
    // The same size with alpha at 16 bits: four 16-bit planes, 19,200 bytes.
    std::string err;
    ASSERT_EQ(RunToolInShell("/usr/bin/convert card.ppm -alpha set -depth 16 deep.png", err, folder_), 0)
        << err;
    struct Case {
        std::string line;
        int status;
    } cases[] = {
        {"$K info card.ppm --max-pixels 2400", 0},
        {"$K info card.ppm --max-pixels 2399", kOverLimit},
        {"KEPXFM_MAX_PIXELS=2K $K info card.ppm", kOverLimit},
        {"KEPXFM_MAX_PIXELS=2K $K info card.ppm --max-pixels 3K", 0},  // the flag wins
        {"KEPXFM_MAX_MEMORY=7K $K info card.ppm", kOverLimit},         // 7,200 bytes of RGB
        {"$K info card.ppm --max-memory 8K", 0},
        {"$K convert deep.png -o deep-out.png --max-memory 18K", kOverLimit},
        {"$K convert deep.png -o deep-out.png --max-memory 19K", 0},
        // A result is held to the limits too, before it is made.
        {"$K scale 200% card.ppm -o big.ppm --max-pixels 9599", kOverLimit},
        {"$K scale 200% card.ppm -o big.ppm --max-pixels 9600", 0},
        {"$K info card.ppm --max-pixels 12Q", kUsage},
        {"KEPXFM_MAX_PIXELS=lots $K info card.ppm", kUsage},
        // Standard input is held in memory: the memory limit bounds it.
        {"$K info - --max-memory 4K < card.ppm", kOverLimit},
        {"cat card.ppm | $K info - --max-memory 8K", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RunToolInShell(c.line + " > /dev/null", err, folder_), c.status) << c.line << ": " << err;
        if (c.status == kOverLimit) {
            EXPECT_NE(err.find("than the limit"), std::string::npos) << c.line << ": " << err;
        }
    }
}

// The run: a bomb on standard input under a small address space
// ends with the limit's status, not an abort.
TEST_F(ToolLimitsTest, ABombOnStandardInputUnderASmallAddressSpaceIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    Write("claim.png", PngClaimBomb(30000, 2600000));
    std::string err;
    int status =
        RunToolInShell("ulimit -v 60000; $K convert - --input-format png -o o.png < claim.png", err, folder_);
    EXPECT_EQ(status, kOverLimit) << err;
    // The issue's own figure leaves too little to hold the input itself:
    // out of memory, said, not an abort.
    status =
        RunToolInShell("ulimit -v 14000; $K convert - --input-format png -o o.png < claim.png", err, folder_);
    EXPECT_TRUE(status == kOverLimit || status == kOutOfMemory) << status << ": " << err;
    EXPECT_NE(err.find("standard input: "), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("o.png")));
    // An endless input stops at the memory limit.
    status =
        RunToolInShell("$K convert - --input-format bmp --max-memory 16M -o o.png < /dev/zero", err, folder_);
    EXPECT_EQ(status, kOverLimit) << err;
    EXPECT_NE(err.find("standard input: the image or its input needs more memory than the limit"),
              std::string::npos)
        << err;
}

}  // namespace
}  // namespace kep::test

#endif
