// The child-process runner on Windows (RunTool): CreateProcessW with the
// tool's three standard streams on pipes, one thread feeding standard input
// and one draining standard error while this one drains standard output, so
// that no pipe fills and stalls.  Arguments are UTF-8, passed in UTF-16 and
// quoted the way the C runtime splits them again.  The signals and shells of
// the other runners have no Windows form here.

#if defined(_WIN32)

#include <windows.h>

#include <algorithm>
#include <thread>

#include "tool_runner.h"

namespace kep::test {

namespace {

#ifdef KEP_TOOL_PATH
const char *const kToolPath = KEP_TOOL_PATH;
#else
const char *const kToolPath = "kepxfm.exe";
#endif

std::wstring Wide(const std::string &utf8) {
    if (utf8.empty()) return {};
    int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), needed);
    return wide;
}

// One argument as the runtime's splitter reads it back: quoted, with the
// backslashes before a quote (or before the closing quote) doubled.
void AppendQuoted(std::wstring &line, const std::wstring &arg) {
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

struct Pipe {
    HANDLE read = nullptr, write = nullptr;
};

// A pipe whose `childEnd` (read or write) the child inherits.
bool MakePipe(Pipe &pipe, bool childReads) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0)) return false;
    return SetHandleInformation(childReads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0) != 0;
}

void CloseEnd(HANDLE &handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

void Drain(HANDLE from, std::string &into) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

}  // namespace

ToolRun RunTool(const std::vector<std::string> &args, const std::string &input) {
    ToolRun run;
    Pipe in, out, err;
    if (!MakePipe(in, true) || !MakePipe(out, false) || !MakePipe(err, false)) return run;
    std::wstring program = Wide(kToolPath);
    std::wstring line;
    AppendQuoted(line, program);
    for (const std::string &arg : args) {
        line += L' ';
        AppendQuoted(line, Wide(arg));
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read;
    startup.hStdOutput = out.write;
    startup.hStdError = err.write;
    PROCESS_INFORMATION process = {};
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                  nullptr, &startup, &process);
    CloseEnd(in.read);
    CloseEnd(out.write);
    CloseEnd(err.write);
    if (!started) {
        CloseEnd(in.write);
        CloseEnd(out.read);
        CloseEnd(err.read);
        return run;
    }
    std::thread feeder([&] {
        size_t fed = 0;
        while (fed < input.size()) {
            DWORD put = 0;
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(input.size() - fed, 65536));
            if (!::WriteFile(in.write, input.data() + fed, chunk, &put, nullptr)) break;
            fed += put;
        }
        CloseEnd(in.write);
    });
    std::thread errors([&] { Drain(err.read, run.err); });
    Drain(out.read, run.out);
    feeder.join();
    errors.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseEnd(out.read);
    CloseEnd(err.read);
    return run;
}

}  // namespace kep::test

#endif
