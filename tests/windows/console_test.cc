// Colour in a Windows console: git-quill-view turns on the console's
// virtual-terminal processing before it writes colour, and writes none where
// the console refuses it. wine has a console only under a terminal (see
// tests/CMakeLists.txt); there, QUILL_CONSOLE_EVENTS turns the skip into a
// failure.
#include <windows.h>

#include <gtest/gtest.h>

#include "git/process.h"
#include "view/terminal.h"

namespace quill::view {
namespace {

/// This process's console, opened with ACCESS, as its standard output for the
/// length of a test.
class ConsoleOutput {
public:
    explicit ConsoleOutput(DWORD access)
        : old_(GetStdHandle(STD_OUTPUT_HANDLE)),
          handle_(CreateFileW(L"CONOUT$", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr)) {
        if (open()) SetStdHandle(STD_OUTPUT_HANDLE, handle_);
    }
    ~ConsoleOutput() {
        SetStdHandle(STD_OUTPUT_HANDLE, old_);
        if (open()) CloseHandle(handle_);
    }
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
    DWORD mode() const {
        DWORD mode = 0;
        GetConsoleMode(handle_, &mode);
        return mode;
    }
    bool processes_escapes() const { return (mode() & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0; }

private:
    HANDLE old_;
    HANDLE handle_;
};

/// Sets GIT_PAGER_IN_USE for the length of a test: the output stands for a
/// terminal, and no git.exe is asked for a pager.
class PagerInUse {
public:
    PagerInUse() { SetEnvironmentVariableW(L"GIT_PAGER_IN_USE", L"1"); }
    ~PagerInUse() { SetEnvironmentVariableW(L"GIT_PAGER_IN_USE", nullptr); }
};

#define REQUIRE_CONSOLE(console)                                                    \
    do {                                                                            \
        if ((console).open()) break;                                                \
        if (GetEnvironmentVariableW(L"QUILL_CONSOLE_EVENTS", nullptr, 0) == 0)      \
            GTEST_SKIP() << "wine gives no console here";                           \
        FAIL() << "no console";                                                     \
    } while (false)

TEST(WindowsConsole, ColourTurnsOnVirtualTerminalProcessingFirst) {
    ConsoleOutput console(GENERIC_READ | GENERIC_WRITE);
    REQUIRE_CONSOLE(console);
    DWORD before = console.mode();
    ASSERT_TRUE(SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE),
                               before & ~ENABLE_VIRTUAL_TERMINAL_PROCESSING));
    ASSERT_FALSE(console.processes_escapes());
    PagerInUse paged;
    Result<Terminal> decided = terminal(ColorWhen::Always, "color.ui");
    ASSERT_TRUE(decided) << decided.error().message();
    EXPECT_TRUE(decided->color);
    EXPECT_TRUE(console.processes_escapes());
    // Once on, it stays so: a second decision finds it on.
    EXPECT_TRUE(proc::stdout_takes_colour());
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), before);
}

TEST(WindowsConsole, NoColourWhereTheConsoleRefusesIt) {
    // A handle that may read the console's mode but not change it.
    ConsoleOutput console(GENERIC_READ);
    REQUIRE_CONSOLE(console);
    if (console.processes_escapes()) GTEST_SKIP() << "the console processes escapes already";
    PagerInUse paged;
    Result<Terminal> decided = terminal(ColorWhen::Always, "color.ui");
    ASSERT_TRUE(decided) << decided.error().message();
    EXPECT_FALSE(decided->color);
    Result<Palette> colours = palette(*decided);
    ASSERT_TRUE(colours);
    EXPECT_EQ(colours->reset, "");
}

TEST(WindowsConsole, APipeTakesColourAsItIs) {
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    HANDLE old = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, write);
    PagerInUse paged;
    Result<Terminal> decided = terminal(ColorWhen::Always, "color.ui");
    SetStdHandle(STD_OUTPUT_HANDLE, old);
    CloseHandle(read);
    CloseHandle(write);
    ASSERT_TRUE(decided) << decided.error().message();
    EXPECT_TRUE(decided->color);
}

}  // namespace
}  // namespace quill::view
