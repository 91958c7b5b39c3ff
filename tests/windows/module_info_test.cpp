// What Windows reads of each module before running it: the version resource
// (the project's version, in the fixed part and as text) and the oldest
// Windows the header names (6.0, Vista: the modules import calls it added).

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> Modules() {
    const std::wstring bits = KEP_WINDOWS_BITS == 64 ? L"64" : L"32";
    std::vector<std::wstring> names;
    for (const wchar_t *family : {L"KEPXFM", L"KEPIMG", L"KEPCNV", L"KEPFFL", L"KEPKRN"})
        names.push_back(family + bits + L".dll");
#ifdef KEP_TOOL_FILE
    names.push_back(L"" KEP_TOOL_FILE);
#endif
    return names;
}

// The folder of this program, where the build puts every module.
std::wstring Folder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::string Narrow(const std::wstring &wide) { return std::string(wide.begin(), wide.end()); }

TEST(WindowsModules, CarryTheProjectVersion) {
    for (const std::wstring &name : Modules()) {
        SCOPED_TRACE(Narrow(name));
        std::wstring path = Folder() + name;
        DWORD handle = 0, size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        ASSERT_GT(size, 0u) << "no version resource";
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
        std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
        EXPECT_EQ(version, KEP_VERSION);
        wchar_t *text = nullptr;
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                                   reinterpret_cast<void **>(&text), &length));
        EXPECT_EQ(Narrow(text), KEP_VERSION);
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                                   reinterpret_cast<void **>(&text), &length));
        EXPECT_EQ(std::wstring(text), name);
    }
}

TEST(WindowsModules, NameVistaAsTheOldestWindows) {
    for (const std::wstring &name : Modules()) {
        SCOPED_TRACE(Narrow(name));
        HMODULE module = LoadLibraryExW((Folder() + name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        // A module mapped as data: its address, less the low flag bits, is the file's start.
        auto *base = reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(module) & ~uintptr_t{3});
        auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
        auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
        EXPECT_EQ(nt->OptionalHeader.MajorOperatingSystemVersion, 6);
        EXPECT_EQ(nt->OptionalHeader.MinorOperatingSystemVersion, 0);
        EXPECT_EQ(nt->OptionalHeader.MajorSubsystemVersion, 6);
        EXPECT_EQ(nt->OptionalHeader.MinorSubsystemVersion, 0);
        FreeLibrary(module);
    }
}

}  // namespace
