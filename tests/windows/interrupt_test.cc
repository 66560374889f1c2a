// Console control events against the interrupt guard, in this process and
// in git-quill.exe, whose git is the echo_args helper copied to git.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "git/process.h"

namespace quill::proc {
namespace {

/// Keeps this process alive through the events its tests send to the
/// whole console.
class Survive {
public:
    Survive() { SetConsoleCtrlHandler(absorb, TRUE); }
    ~Survive() { SetConsoleCtrlHandler(absorb, FALSE); }
    Survive(const Survive&) = delete;
    Survive& operator=(const Survive&) = delete;

private:
    static BOOL WINAPI absorb(DWORD) { return TRUE; }
};

/// The event reaches the guard's handler on a thread of its own.
bool noted_soon(const InterruptGuard& guard) {
    for (int i = 0; i < 200 && !guard.interrupted(); ++i) Sleep(10);
    return guard.interrupted();
}

/// Under ctest wine has no console that takes control events (it has one
/// under a terminal, see tests/CMakeLists.txt); there, QUILL_CONSOLE_EVENTS
/// turns the skip into a failure.
#define SKIP_WITHOUT_CONSOLE()                                                         \
    do {                                                                               \
        if (GetEnvironmentVariableW(L"QUILL_CONSOLE_EVENTS", nullptr, 0) == 0)         \
            GTEST_SKIP() << "wine gives no console that takes control events here";    \
        FAIL() << "no console that takes control events";                              \
    } while (false)

/// The child that sends the event to its console runs to its end; after it,
/// only a shielded child starts.
Completed noted_event(const InterruptGuard& guard, bool ctrl_break) {
    Command sender{QUILL_ECHO_ARGS, {"send"}, {{"ECHO_CTRL", "send"}, {"ECHO_EXIT", "3"}}, ""};
    if (ctrl_break) sender.env.emplace_back("ECHO_BREAK", "1");
    Completed sent = run(sender, Stdio::Null, Stdio::Pipe, Stdio::Null).value();
    if (sent.status.code != 3u) return sent;
    EXPECT_TRUE(noted_soon(guard));
    Command echo{QUILL_ECHO_ARGS, {"x"}, {}, ""};
    auto refused = run(echo, Stdio::Null, Stdio::Pipe, Stdio::Null);
    EXPECT_FALSE(refused);
    if (!refused) {
        EXPECT_EQ(refused.error().message(), "interrupted");
    }
    echo.shielded = true;
    auto shielded = run(echo, Stdio::Null, Stdio::Pipe, Stdio::Null);
    EXPECT_TRUE(shielded && shielded->status.success());
    return sent;
}

TEST(WindowsInterrupt, CtrlCIsNoted) {
    Survive survive;
    InterruptGuard guard;
    if (noted_event(guard, false).status.code == 91u) SKIP_WITHOUT_CONSOLE();
}

TEST(WindowsInterrupt, CtrlBreakIsNoted) {
    Survive survive;
    InterruptGuard guard;
    if (noted_event(guard, true).status.code == 91u)
        GTEST_SKIP() << "the console refuses to send Ctrl-Break to all its processes";
}

// Ctrl-C while a git child after the tag runs: publish goes no further than
// rolling back. (Not while git tag runs: that child is in a process group of
// its own, and the console's event that it sends reaches only its group.)
TEST(WindowsInterrupt, PublishRollsBackOnCtrlC) {
    namespace fs = std::filesystem;
    Survive survive;
    fs::path bin = fs::temp_directory_path() / ("quill-ctrl-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(bin);
    fs::copy_file(QUILL_ECHO_ARGS, bin / "git.exe", fs::copy_options::overwrite_existing);
    auto u8 = bin.u8string();
    Command publish{QUILL_BINARY,
                    {"publish", "topic", "-m", "first"},
                    {{"PATH", std::string(u8.begin(), u8.end())},
                     {"ECHO_SILENT", "1"},
                     {"ECHO_CTRL", "commit-tree"}},
                    ""};
    Completed done = run(publish, Stdio::Null, Stdio::Pipe, Stdio::Pipe).value();
    std::error_code ignored;
    fs::remove_all(bin, ignored);
    if (done.err.find("git commit-tree failed (exit code: 91)") != std::string::npos)
        SKIP_WITHOUT_CONSOLE();
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err,
              "git-quill: publish not confirmed: interrupted; check origin before retrying\n");
    EXPECT_EQ(done.status.describe(), "exit code: 1");
}

}  // namespace
}  // namespace quill::proc
