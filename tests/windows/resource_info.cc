// For the package test: prints what Windows reads from the resources of the
// file named by its argument, one line each as UTF-8:
//   "icons N"          how many icons (icon groups) it holds;
// and when it has a version resource, as the file's properties show it:
//   "version A.B.C.D"  the fixed file version;
//   "NAME=TEXT"        the strings of the US English, Unicode block.
// Exits with 1 when the file cannot be read as a module.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    }
    return bytes;
}

BOOL CALLBACK count(HMODULE, LPCWSTR, LPWSTR, LONG_PTR counted) {
    ++*reinterpret_cast<int*>(counted);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    // Lines end in LF alone, as the shell test reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return 1;
    int icons = 0;
    // RT_GROUP_ICON, which <windows.h> spells narrow without UNICODE.
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14), count, reinterpret_cast<LONG_PTR>(&icons));
    FreeLibrary(module);
    std::printf("icons %d\n", icons);

    DWORD size = GetFileVersionInfoSizeW(argv[1], nullptr);
    if (size == 0) return 0;
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(argv[1], 0, size, block.data())) return 1;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) return 1;
    std::printf("version %u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
                unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                unsigned{LOWORD(fixed->dwFileVersionLS)});
    for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileVersion",
                                L"FileDescription", L"LegalCopyright", L"OriginalFilename"}) {
        std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        wchar_t* text = nullptr;
        if (VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) &&
            length > 0) {
            std::printf("%s=%s\n", utf8(name).c_str(), utf8(text).c_str());
        }
    }
    return 0;
}
