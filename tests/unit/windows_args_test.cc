/*
 * Table-driven checks of two text-only steps in starting a Windows child: joining a program and
 * its arguments into one command line, and listing the file names to try for a program. The first
 * expects text that the receiving runtime splits back into the same arguments. The second works
 * from a program name, a PATH and a PATHEXT passed in as strings, and compares the whole list, so
 * order counts as much as content. No process is started and no variable is read here.
 */
#include "git/windows_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill::proc {
namespace {

TEST(WindowsCommandLine, QuotesWhatTheRuntimeWouldSplit) {
    struct Case {
        std::string arg;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", R"("")"},
        {"a b", R"("a b")"},
        {"a\tb", "\"a\tb\""},
        {"a\nb", "\"a\nb\""},
        {"a\vb", "\"a\vb\""},
        {R"(a"b)", R"("a\"b")"},
        {R"(")", R"("\"")"},
        {R"("")", R"("\"\"")"},
        // Backslashes alone are literal, quoted or not.
        {R"(C:\dir\file)", R"(C:\dir\file)"},
        {R"(trail\)", R"(trail\)"},
        {R"(\\server\share)", R"(\\server\share)"},
        {R"(C:\Program Files\x)", R"("C:\Program Files\x")"},
        // Before the closing quote they are doubled ...
        {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
        {R"(a b\\)", R"("a b\\\\")"},
        // ... and before an embedded quote doubled plus one.
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(a\\"b)", R"("a\\\\\"b")"},
        {R"(\" x)", R"("\\\" x")"},
        {"caf\xC3\xA9 \xE6\x97\xA5", "\"caf\xC3\xA9 \xE6\x97\xA5\""},
        {"%PATH%&|<>^", "%PATH%&|<>^"},
    };
    for (const auto& c : cases) {
        // The program name is quoted even when it is plain, hence the fixed prefix. For a\"b the
        // lone backslash before the quote becomes two, plus one to escape the quote: three
        // backslashes, then the quote.
        EXPECT_EQ(windows_command_line("git", {c.arg}), "\"git\" " + c.quoted) << c.arg;
    }
}

TEST(WindowsCommandLine, ProgramQuotedAndArgumentsSeparated) {
    EXPECT_EQ(windows_command_line(R"(C:\Program Files\Git\cmd\git.exe)", {}),
              R"("C:\Program Files\Git\cmd\git.exe")");
    EXPECT_EQ(windows_command_line("git", {"-c", "", "a b", ""}), R"("git" -c "" "a b" "")");
}

// Directories form the outer loop and extensions the inner one. Empty PATH entries give no
// candidates, and a PATHEXT without entries falls back to four defaults. A name with a separator
// ignores PATH.
TEST(WindowsProgramCandidates, SearchOrder) {
    struct Case {
        std::string program, path, pathext;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"git",
         R"(C:\a;C:\b\)",
         ".EXE;.CMD",
         {R"(C:\a\git.EXE)", R"(C:\a\git.CMD)", R"(C:\b\git.EXE)", R"(C:\b\git.CMD)"}},
        {"git",
         R"(;"C:\Program Files\Git\cmd";;)",
         ".EXE",
         {R"(C:\Program Files\Git\cmd\git.EXE)"}},
        {"git", "C:/unix/style/", ".exe", {"C:/unix/style/git.exe"}},
        {"git",
         R"(C:\a)",
         "",
         {R"(C:\a\git.COM)", R"(C:\a\git.EXE)", R"(C:\a\git.BAT)", R"(C:\a\git.CMD)"}},
        {"git",
         R"(C:\a)",
         ";;",
         {R"(C:\a\git.COM)", R"(C:\a\git.EXE)", R"(C:\a\git.BAT)", R"(C:\a\git.CMD)"}},
        {"git.exe", R"(C:\a)", ".EXE", {R"(C:\a\git.exe)", R"(C:\a\git.exe.EXE)"}},
        {"git", "", ".EXE", {}},
        {R"(C:\tools\git)", R"(C:\a)", ".EXE", {R"(C:\tools\git.EXE)"}},
        {R"(C:\tools.d\git)", R"(C:\a)", ".EXE", {R"(C:\tools.d\git.EXE)"}},
        {"/build/echo.exe", R"(C:\a)", ".EXE", {"/build/echo.exe", "/build/echo.exe.EXE"}},
        {"sub/tool", R"(C:\a)", ".EXE", {"sub/tool.EXE"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows_program_candidates(c.program, c.path, c.pathext), c.expected)
            << c.program << " in " << c.path;
    }
}

}  // namespace
}  // namespace quill::proc
