// The tool on Windows: UTF-8 inside, UTF-16 at the system.
//
//   Wide / Narrow: UTF-8 <-> UTF-16
//   Start: the command line, the standard streams, the console, the library
//   files by name, TerminalColumns

#if defined(_WIN32)

#include "platform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <vector>
#include <windows.h>

#include "kepkrn.h"

namespace tool::platform {

namespace {

std::wstring Wide(const std::string &utf8) {
    int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), needed);
    return wide;
}

std::string Narrow(const wchar_t *wide) {
    int needed = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1) return {};
    std::string utf8(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), needed, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

UINT gConsoleOutputCodePage = 0;

void RestoreConsole() {
    if (gConsoleOutputCodePage) SetConsoleOutputCP(gConsoleOutputCodePage);
}

}  // namespace

void Start(int &argc, char **&argv) {
    // The arguments, split by the same rules as the C runtime's, kept for the
    // whole run.
    static std::vector<std::string> words;
    static std::vector<char *> pointers;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        for (int i = 0; i < count; ++i) words.push_back(Narrow(wide[i]));
        LocalFree(wide);
        for (std::string &word : words) pointers.push_back(word.data());
        pointers.push_back(nullptr);
        argc = count;
        argv = pointers.data();
    }
    // Images travel through standard input and output as bytes.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    // Messages name files in UTF-8; the console shows them so while the tool
    // runs, and gets its own code page back at the end.
    gConsoleOutputCodePage = GetConsoleOutputCP();
    if (gConsoleOutputCodePage && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsole);
    KrnSetFileNameCodePage(KRN_NAMES_UTF8);
}

int OpenForReading(const std::string &path) {
    return _wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// The descriptor is the tool's own: moving its offset and back is unseen.
long ReadAt(int descriptor, void *buffer, size_t bytes, uint64_t offset) {
    int64_t at = _telli64(descriptor);
    if (at < 0 || _lseeki64(descriptor, static_cast<int64_t>(offset), SEEK_SET) < 0) return -1;
    int got = _read(descriptor, buffer, static_cast<unsigned>(bytes));
    _lseeki64(descriptor, at, SEEK_SET);
    return got;
}

int CreateNew(const std::string &path) {
    return _wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

bool Replace(const std::string &from, const std::string &to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void Remove(const std::string &path) { DeleteFileW(Wide(path).c_str()); }

std::filesystem::path PathOf(const std::string &name) { return std::filesystem::path(Wide(name)); }

std::string NameOf(const std::filesystem::path &path) { return Narrow(path.c_str()); }

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

}  // namespace tool::platform

#endif
