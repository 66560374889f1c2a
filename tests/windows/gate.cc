// A hook for origin that makes two pushes meet: the first one received waits
// until the second has been received too, so that both were prepared from the
// same observed state; the second waits until the first has moved the
// references. Installed as hooks/pre-receive.exe and hooks/post-receive.exe;
// the file name picks the part. Marks are directories in the working
// directory (the bare repository), made atomically by CreateDirectoryW.
#include <windows.h>

#include <string>

namespace {

bool exists(const wchar_t* mark) { return GetFileAttributesW(mark) != INVALID_FILE_ATTRIBUTES; }

/// Waits for a mark, at most two minutes: a push that never comes must
/// not hold the other for ever.
void await(const wchar_t* mark) {
    for (int i = 0; i < 2400 && !exists(mark); ++i) Sleep(50);
}

}  // namespace

int wmain(int, wchar_t** argv) {
    // git writes the updated references to standard input and expects them read.
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    if (std::wstring(argv[0]).find(L"post-receive") != std::wstring::npos) {
        CreateDirectoryW(L"gate-done", nullptr);
    } else if (CreateDirectoryW(L"gate-first", nullptr)) {
        await(L"gate-second");
    } else {
        CreateDirectoryW(L"gate-second", nullptr);
        await(L"gate-done");
    }
    return 0;
}
