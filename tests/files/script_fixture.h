// What the loader, saver and conversion tests share: a fixture that resets
// the scripted module, views of its log, and small file helpers.
#ifndef KEP_TESTS_FILES_SCRIPT_FIXTURE_H
#define KEP_TESTS_FILES_SCRIPT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kepffl.h"
#include "kepffl_script.h"
#include "test_support.h"

namespace kep::test {

inline constexpr const char *kScript = "FLTTEST.DLL";

class ScriptTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        FflScriptReset();
    }
    void TearDown() override {
        FflScriptReset();
        StoreTest::TearDown();
    }

    // A path in the test folder named after the running test, so that test
    // processes running at once never share files.
    static std::string FilePath(const std::string &suffix) {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        return TempPath(std::string(info->test_suite_name()) + "." + info->name() + suffix);
    }
    // Every file in the test folder whose name starts with this test's name.
    static std::vector<std::string> FilesOfThisTest() {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string prefix = std::string(info->test_suite_name()) + "." + info->name();
        std::vector<std::string> found;
        std::filesystem::path dir = std::filesystem::path(TempPath("x")).parent_path();
        for (const auto &entry : std::filesystem::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (name.compare(0, prefix.size(), prefix) == 0 &&
                (name.size() == prefix.size() || name[prefix.size()] == '.'))
                found.push_back(name);
        }
        return found;
    }
    static void RemoveFilesOfThisTest() {
        for (const std::string &name : FilesOfThisTest())
            std::filesystem::remove(std::filesystem::path(TempPath(name)));
    }
};

inline std::vector<FflScriptCall> ScriptLog() {
    std::vector<FflScriptCall> log;
    for (int32_t i = 0; i < FflScriptLogCount(); ++i) log.push_back(*FflScriptLogAt(i));
    return log;
}

// The calls in the log in a compact form: "open", "close", "read 3",
// "write 0", "info 7/1" (code in decimal, 0x8000 codes as "len 8").
inline std::vector<std::string> ScriptTrace() {
    std::vector<std::string> trace;
    for (const FflScriptCall &call : ScriptLog()) {
        switch (call.operation) {
        case FFL_SCRIPT_OPEN: trace.push_back("open"); break;
        case FFL_SCRIPT_CLOSE: trace.push_back("close"); break;
        case FFL_SCRIPT_READ_LINE: trace.push_back("read " + std::to_string(call.index)); break;
        case FFL_SCRIPT_WRITE_LINE: trace.push_back("write " + std::to_string(call.index)); break;
        default:
            if (call.code & FFL_INFO_LENGTH) trace.push_back("len " + std::to_string(call.code & 0x7FFF));
            else trace.push_back("info " + std::to_string(call.code) + "/" + std::to_string(call.index));
        }
    }
    return trace;
}

// The info calls with this code (and index, unless -1).
inline std::vector<FflScriptCall> InfoCalls(int32_t code, int32_t index = -1) {
    std::vector<FflScriptCall> found;
    for (const FflScriptCall &call : ScriptLog())
        if (call.operation == FFL_SCRIPT_INFO && call.code == code && (index < 0 || call.index == index))
            found.push_back(call);
    return found;
}

inline std::vector<std::vector<uint8_t>> WrittenLines() {
    std::vector<std::vector<uint8_t>> lines;
    for (const FflScriptCall &call : ScriptLog())
        if (call.operation == FFL_SCRIPT_WRITE_LINE && call.status == FFL_OK)
            lines.emplace_back(call.bytes, call.bytes + call.byteCount);
    return lines;
}

inline const FflScriptCall *FirstCall(int32_t operation) {
    for (int32_t i = 0; i < FflScriptLogCount(); ++i)
        if (FflScriptLogAt(i)->operation == operation) return FflScriptLogAt(i);
    return nullptr;
}

inline int32_t CountCalls(int32_t operation) {
    int32_t n = 0;
    for (const FflScriptCall &call : ScriptLog()) n += call.operation == operation;
    return n;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string TextOf(int32_t image, int32_t getCode) {
    int32_t length = 0;
    ImgGetInfo(image, getCode | IMG_INFO_LENGTH, 0, 0, &length);
    std::string text(static_cast<size_t>(length & 0xFFFF) + 1, '\0');
    ImgGetInfo(image, getCode, 0, 0, text.data());
    text.resize(static_cast<size_t>(length & 0xFFFF));
    return text;
}

// Destroys the image when the test is done with it.
struct Owned {
    int32_t handle;
    explicit Owned(int32_t h) : handle(h) {}
    ~Owned() {
        if (handle >= 0) ImgDestroy(handle);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

}  // namespace kep::test

#endif
