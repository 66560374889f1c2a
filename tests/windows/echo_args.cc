// A child for the Windows process-layer tests: it reports what it received,
// each text as the hexadecimal of its UTF-8 bytes (converted by Windows, not
// by git-quill's code), one per line on standard output:
//   "arg HEX"  each argument after the program name, in order;
//   "env HEX"  each environment entry named in ECHO_VARS (comma-separated,
//              any case), in the order of the environment block;
//   "cwd HEX"  the working directory, when ECHO_CWD is set;
// after copying standard input to standard output first when ECHO_STDIN is
// set, and writing ECHO_FLOOD bytes to each of standard output ('o') and
// standard error ('e') in turns. It exits with the status ECHO_EXIT (decimal).
// ECHO_SILENT leaves the report out; ECHO_SLEEP waits so many milliseconds
// before the end. When one of its arguments is ECHO_CTRL,
// it sends Ctrl-C (Ctrl-Break when ECHO_BREAK is set) to every process of
// its console, surviving it itself, and exits with 91 if the console refuses.
#include <windows.h>

#include <string>
#include <vector>

namespace {

void put(HANDLE handle, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written,
                       nullptr)) {
            ExitProcess(90);
        }
        at += written;
    }
}

std::string hex_utf8(std::wstring_view text) {
    if (text.empty()) return "";
    int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return "not UTF-16";
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        bytes.data(), size, nullptr, nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::wstring variable(const wchar_t* name) {
    wchar_t buffer[32768];
    DWORD size = GetEnvironmentVariableW(name, buffer, 32768);
    return size > 0 && size < 32768 ? std::wstring(buffer, size) : std::wstring();
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

BOOL WINAPI absorb(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);

    if (!variable(L"ECHO_STDIN").empty()) {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            put(out, std::string(buffer, got));
        }
    }

    std::wstring flood = variable(L"ECHO_FLOOD");
    if (!flood.empty()) {
        std::size_t left = std::stoul(flood);
        while (left > 0) {
            std::size_t chunk = left < 4096 ? left : 4096;
            put(out, std::string(chunk, 'o'));
            put(err, std::string(chunk, 'e'));
            left -= chunk;
        }
    }

    std::string report;
    for (int i = 1; i < argc; ++i) report += "arg " + hex_utf8(argv[i]) + "\n";

    std::vector<std::wstring> names;
    std::wstring wanted = variable(L"ECHO_VARS");
    for (std::size_t at = 0; !wanted.empty() && at <= wanted.size();) {
        std::size_t comma = wanted.find(L',', at);
        if (comma == std::wstring::npos) comma = wanted.size();
        names.push_back(wanted.substr(at, comma - at));
        at = comma + 1;
    }
    if (!names.empty()) {
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* entry = block; *entry; entry += std::wstring_view(entry).size() + 1) {
            std::wstring_view text(entry);
            std::wstring_view name = text.substr(0, text.find(L'=', 1));
            for (const auto& n : names) {
                if (same_name(name, n)) report += "env " + hex_utf8(text) + "\n";
            }
        }
        FreeEnvironmentStringsW(block);
    }

    if (!variable(L"ECHO_CWD").empty()) {
        wchar_t cwd[32768];
        DWORD size = GetCurrentDirectoryW(32768, cwd);
        report += "cwd " + hex_utf8(std::wstring_view(cwd, size)) + "\n";
    }
    if (variable(L"ECHO_SILENT").empty()) put(out, report);

    std::wstring ctrl = variable(L"ECHO_CTRL");
    for (int i = 1; !ctrl.empty() && i < argc; ++i) {
        if (ctrl != argv[i]) continue;
        SetConsoleCtrlHandler(absorb, TRUE);
        DWORD event = variable(L"ECHO_BREAK").empty() ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
        if (!GenerateConsoleCtrlEvent(event, 0)) ExitProcess(91);
        Sleep(200);  // delivered by threads of the receivers
        break;
    }

    // ECHO_SLEEP: milliseconds to wait before the end, as a command that hangs.
    std::wstring sleep = variable(L"ECHO_SLEEP");
    if (!sleep.empty()) Sleep(static_cast<DWORD>(std::stoul(sleep)));

    std::wstring status = variable(L"ECHO_EXIT");
    ExitProcess(status.empty() ? 0u : static_cast<UINT>(std::stoul(status)));
}
