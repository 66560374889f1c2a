// The Windows process layer against real children: the echo_args helper
// (which reports what it received) and the built git-quill.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/usage.h"
#include "git/process.h"
#include "git/runner.h"
#include "support/text.h"

namespace quill::proc {
namespace {

// Drives the process layer with a helper executable and compares what the helper received or wrote
// with what the test sent. Most tests build a Command with echo(), start it through run,
// Child::spawn, run_all or run_bounded, and read the helper's report back through reported(). The
// entry point tests run git-quill.exe instead, two of them through launch(), which calls
// CreateProcessW directly so that the command line is under the test's control. ScopedVariable
// changes the environment of the whole test process, so tests that use it must not overlap with
// others in the same process.
const std::string kEcho = QUILL_ECHO_ARGS;

using Texts = std::vector<std::string>;

/// The helper's report lines of one kind ("arg", "env", "cwd"), decoded from
/// the hexadecimal that keeps them apart.
std::vector<std::string> reported(std::string_view out, std::string_view kind) {
    std::vector<std::string> values;
    for (std::string_view line : split_lines(out)) {
        // The space is part of the prefix, so a longer kind that merely begins with the same
        // letters does not match. An empty argument is reported as "arg " and gives an empty
        // string, not a missing entry.
        if (!line.starts_with(std::string(kind) + " ")) continue;
        std::string_view digits = line.substr(kind.size() + 1);
        std::string text;
        // Two digits make one byte: "arg 6869" gives 0x68 and 0x69, so "hi". A last odd digit is
        // not read here; the check below catches it.
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
            unsigned byte = 0;
            std::from_chars(digits.data() + i, digits.data() + i + 2, byte, 16);
            text += static_cast<char>(byte);
        }
        // from_chars leaves the byte at 0 when it finds no digit, so bad input would pass silently
        // as text. Checking the digits as a whole turns it into a value that shows the raw text
        // when the comparison fails, as with the helper's own "not UTF-16".
        bool hex = digits.size() % 2 == 0 &&
                   digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
        values.push_back(hex ? text : "unreadable report: " + std::string(digits));
    }
    return values;
}

Command echo(std::vector<std::string> args,
             std::vector<std::pair<std::string, std::string>> env = {}) {
    return Command{kEcho, std::move(args), std::move(env), ""};
}

/// Sets a variable of this process for the length of a test.
class ScopedVariable {
public:
    // The old value has to be read before the new one is set. Two objects for the same name must
    // end in reverse order, as scopes do, or the wrong value stays behind.
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t buffer[32768];
        DWORD size = GetEnvironmentVariableW(name, buffer, 32768);
        if (size > 0 && size < 32768) old_ = std::wstring(buffer, size);
        SetEnvironmentVariableW(name, value);
    }
    // A null value removes the variable, which is how one that had no saved value is put back.
    ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring name_;
    // Empty when the call returned no characters or the value did not fit the buffer.
    std::optional<std::wstring> old_;
};

/// A fresh directory, removed at the end of the test.
class ScopedDir {
public:
    ScopedDir() {
        auto base = std::filesystem::temp_directory_path();
        // create_directory returns false for a directory that already exists, so the number goes
        // up until a name is free: with quill-test-4120 left over, process 4120 takes
        // quill-test-4121. Two objects alive in one test get different directories the same way.
        // Other failures throw and end the loop.
        for (unsigned i = GetCurrentProcessId();; ++i) {
            path_ = base / ("quill-test-" + std::to_string(i));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~ScopedDir() {
        std::error_code ignored;
        // The overload with an error code does not throw for a file that cannot be deleted; an
        // exception leaving a destructor would end the whole test program.
        std::filesystem::remove_all(path_, ignored);
    }
    ScopedDir(const ScopedDir&) = delete;
    ScopedDir& operator=(const ScopedDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The process layer takes and reports text as UTF-8 in std::string, while u8string may have
// another character type, hence the copy element by element.
std::string utf8(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST(WindowsProcess, AwkwardArgumentsSurviveTheRoundTrip) {
    // Windows hands a child one command line, which the child splits again, so quoting must be
    // undone exactly. Backslashes are literal except in a run that ends at a quote: the value a\"b
    // has to travel as a\\\"b, and a quoted path ending in a backslash needs that backslash
    // doubled. Empty strings stand in the middle and at the end, where they are easily lost, and
    // the last non-empty entry needs a surrogate pair in UTF-16.
    const std::vector<std::string> awkward = {
        "plain",
        "",
        "two words",
        "\ttab",
        "trailing space ",
        "\"",
        "\"\"",
        "say \"hi\"",
        "a\"b",
        R"(\)",
        R"(\\)",
        R"(trail\)",
        R"(trail\\ )",
        R"(C:\Program Files\)",
        R"(\\server\share\)",
        R"(a\"b)",
        R"(a\\"b)",
        R"(a\\\"b c)",
        R"(\"\\)",
        "",
        "line\nfeed",
        "vertical\vtab",
        "* ?.txt",
        "*",
        "%PATH%",
        "^&|<>()",
        "-c",
        "--",
        "caf\xC3\xA9",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
        "\xF0\x9F\x98\x80 smile",
        "",
    };
    Completed done = run(echo(awkward), Stdio::Null, Stdio::Pipe, Stdio::Inherit).value();
    EXPECT_TRUE(done.status.success()) << done.status.describe();
    EXPECT_EQ(reported(done.out, "arg"), awkward);
    // Alone, so that an argument cannot lean on its neighbours.
    for (const auto& arg : awkward) {
        done = run(echo({arg}), Stdio::Null, Stdio::Pipe, Stdio::Inherit).value();
        EXPECT_EQ(reported(done.out, "arg"), Texts({arg})) << arg;
    }
    done = run(echo({}), Stdio::Null, Stdio::Pipe, Stdio::Inherit).value();
    // No arguments gives no "arg" line at all, unlike a single empty argument, which gives one
    // empty value.
    EXPECT_EQ(reported(done.out, "arg"), Texts({}));
}

TEST(WindowsProcess, ExitStatuses) {
    struct Case {
        std::string status;
        std::string described;
    };
    // 3221225477 is 0xc0000005, above the largest signed 32-bit number, so a status kept as a
    // signed int would come out negative. It also fixes that such a large status is described in
    // hexadecimal while 128 stays decimal.
    const Case cases[] = {
        {"0", "exit code: 0"},
        {"1", "exit code: 1"},
        {"128", "exit code: 128"},
        {"3221225477", "exit code: 0xc0000005"},
    };
    for (const auto& c : cases) {
        Completed done =
            run(echo({}, {{"ECHO_EXIT", c.status}}), Stdio::Null, Stdio::Null, Stdio::Null).value();
        EXPECT_EQ(done.status.describe(), c.described);
        EXPECT_EQ(done.status.success(), c.status == "0") << c.status;

        // The same status again through spawn and wait, since run is a separate way to it. The
        // second wait must still know the result after the child is gone.
        Child child =
            Child::spawn(echo({}, {{"ECHO_EXIT", c.status}}), Stdio::Null, Stdio::Null, Stdio::Null)
                .value();
        ExitStatus status = child.wait().value();
        EXPECT_EQ(status.describe(), c.described);
        EXPECT_EQ(child.wait().value().describe(), c.described) << "a second wait";
    }
}

// One after another here, each job's result in order: its output (its
// input copied through first), its status, what could not start, and no
// more read than a job's `most`.
TEST(WindowsProcess, RunAllGivesEachJobsResultInOrder) {
    std::vector<Job> jobs;
    jobs.push_back({echo({"first"}), std::nullopt});
    jobs.push_back({echo({}, {{"ECHO_STDIN", "1"}, {"ECHO_SILENT", "1"}}), std::string("piped in")});
    jobs.push_back({echo({}, {{"ECHO_EXIT", "3"}}), std::nullopt});
    // A job that cannot start keeps its own place in the results and does not stop the one after
    // it.
    jobs.push_back({Command{"quill-no-such-program", {}, {}, ""}, std::nullopt});
    // The helper would report 200 lines of 205 bytes, 41000 in all. The limit of 10 keeps "arg "
    // and six digits, which is three times the letter a.
    jobs.push_back({echo(Texts(200, std::string(100, 'a'))), std::nullopt, 10});
    std::vector<Result<Completed>> done = run_all(jobs, 4);
    ASSERT_EQ(done.size(), jobs.size());
    ASSERT_TRUE(done[0]);
    EXPECT_EQ(reported(done[0]->out, "arg"), (Texts{"first"}));
    ASSERT_TRUE(done[1]);
    EXPECT_EQ(done[1]->out, "piped in");
    ASSERT_TRUE(done[2]);
    EXPECT_EQ(done[2]->status.describe(), "exit code: 3");
    ASSERT_FALSE(done[3]);
    EXPECT_EQ(done[3].error().message(), "program not found");
    ASSERT_TRUE(done[4]);
    EXPECT_EQ(done[4]->out, "arg 616161");
}

TEST(WindowsProcess, MissingProgram) {
    ScopedDir dir;
    // One bare name, which is searched for, and one full path in a directory that exists; both
    // must give the same message, from spawn as well as from run.
    for (const std::string& program :
         {std::string("quill-no-such-program"), utf8(dir.path() / "missing.exe")}) {
        Command command{program, {}, {}, ""};
        auto spawned = Child::spawn(command, Stdio::Null, Stdio::Null, Stdio::Null);
        ASSERT_FALSE(spawned) << program;
        EXPECT_EQ(spawned.error().message(), "program not found");
        auto ran = run(command, Stdio::Null, Stdio::Pipe, Stdio::Pipe);
        ASSERT_FALSE(ran) << program;
        EXPECT_EQ(ran.error().message(), "program not found");
    }
}

TEST(WindowsProcess, FoundOnPathWithPathext) {
    std::filesystem::path dir = std::filesystem::path(kEcho).parent_path();
    ScopedDir empty;
    // The helper's directory comes last, behind a quoted entry and an empty one, so the search has
    // to get past both to find it.
    std::wstring path = L"\"" + empty.path().wstring() + L"\";;" + dir.wstring();
    ScopedVariable on_path(L"PATH", path.c_str());
    Command command{"echo_args", {"found"}, {}, ""};
    {
        ScopedVariable pathext(L"PATHEXT", L".COM;.EXE");
        Completed done = run(command, Stdio::Null, Stdio::Pipe, Stdio::Inherit).value();
        EXPECT_EQ(reported(done.out, "arg"), Texts({"found"}));
    }
    {
        // The same name on the same PATH is no longer found, which shows that the extension comes
        // from PATHEXT.
        ScopedVariable pathext(L"PATHEXT", L".COM");
        auto ran = run(command, Stdio::Null, Stdio::Pipe, Stdio::Inherit);
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().message(), "program not found");
    }
}

TEST(WindowsProcess, BatchFilesAreRefused) {
    ScopedDir dir;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // search meets it.
    std::ofstream(dir.path() / "tool.cmd") << "@echo injected\r\n";
    ScopedVariable on_path(L"PATH", dir.path().wstring().c_str());
    // With .CMD listed the search does find the file, so the error must come from the refusal and
    // not from a failed search. The message ends in "tool.CMD" because the extension is spelled as
    // in PATHEXT, not as on disk.
    ScopedVariable pathext(L"PATHEXT", L".COM;.EXE;.BAT;.CMD");
    auto ran =
        run(Command{"tool", {"&", "echo", "x"}, {}, ""}, Stdio::Null, Stdio::Pipe, Stdio::Pipe);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message(),
              "cannot start a batch file without a shell: " + utf8(dir.path() / "tool.CMD"));
}

TEST(WindowsProcess, GitEnvironmentAndArguments) {
    // The same names in another case are the same variables on Windows.
    ScopedVariable graft(L"git_graft_file", L"C:\\grafts");
    ScopedVariable replace(L"Git_No_Replace_Objects", L"0");
    ScopedVariable kept(L"QUILL_KEPT", L"kept");
    Command command = git_command();
    // Only the program is exchanged: the helper receives the arguments and environment that git
    // would get, and reports them.
    command.program = kEcho;
    command.args.push_back("rev-parse");
    command.env.emplace_back("ECHO_VARS", "GIT_NO_REPLACE_OBJECTS,GIT_GRAFT_FILE,QUILL_KEPT");
    Completed done = run(command, Stdio::Null, Stdio::Pipe, Stdio::Inherit).value();
    EXPECT_EQ(reported(done.out, "arg"),
              Texts({"-c", "advice.graftFileDeprecated=false", "rev-parse"}));
    // The helper prints a line for every matching entry, ignoring case, so an inherited
    // git_graft_file left beside the new one would show up as an extra line. The order is that of
    // the environment block, not of ECHO_VARS.
    EXPECT_EQ(reported(done.out, "env"),
              Texts({"QUILL_KEPT=kept", "GIT_NO_REPLACE_OBJECTS=1", "GIT_GRAFT_FILE=NUL"}));
}

TEST(WindowsProcess, WorkingDirectory) {
    ScopedDir dir;
    std::filesystem::path sub = dir.path() / "caf\u00e9 dir";
    std::filesystem::create_directory(sub);
    Command command = echo({}, {{"ECHO_CWD", "1"}});
    // The directory has a space and a letter outside ASCII, so the UTF-8 text must be converted
    // properly for the child to start there.
    command.cwd = utf8(sub);
    Completed done = run(command, Stdio::Null, Stdio::Pipe, Stdio::Inherit).value();
    EXPECT_EQ(reported(done.out, "cwd"), Texts({utf8(sub)}));
}

TEST(WindowsProcess, BothOutputPipesAtOnce) {
    // Far beyond a pipe's buffer on both streams: reading one to its end while
    // the child blocks on the other would never finish.
    const std::size_t size = 1 << 20;
    Completed done =
        run(echo({}, {{"ECHO_FLOOD", decimal(size)}}), Stdio::Null, Stdio::Pipe, Stdio::Pipe)
            .value();
    EXPECT_TRUE(done.status.success());
    // The helper alternates between the streams in chunks of 4096 bytes, here 256 turns. Without
    // arguments its report is empty, so nothing follows the flood.
    EXPECT_EQ(done.out, std::string(size, 'o'));
    EXPECT_EQ(done.err, std::string(size, 'e'));
}

// Ends at a read of zero bytes, which comes when the child's side of the pipe is closed. A child
// that copies its input must have that input closed first, or this waits for ever.
std::string read_to_end(Fd& fd) {
    std::string out;
    char buffer[4096];
    while (std::size_t n = fd.read(buffer, sizeof buffer).value()) out.append(buffer, n);
    return out;
}

TEST(WindowsProcess, InputPipesEndWhenClosed) {
    // Two children alive at once: if the second inherited the first's pipe
    // ends, the first would never see the end of its input.
    Command cat = echo({}, {{"ECHO_STDIN", "1"}});
    Child first = Child::spawn(cat, Stdio::Pipe, Stdio::Pipe, Stdio::Inherit).value();
    Child second = Child::spawn(cat, Stdio::Pipe, Stdio::Pipe, Stdio::Inherit).value();
    ASSERT_TRUE(first.stdin_pipe.write_all("first\n"));
    // The second child is still running at this point, so the first one's input ends only if no
    // copy of this pipe end went to the second.
    first.stdin_pipe.close();
    EXPECT_EQ(read_to_end(first.stdout_pipe), "first\n");
    EXPECT_TRUE(first.wait().value().success());
    ASSERT_TRUE(second.stdin_pipe.write_all("second\n"));
    second.stdin_pipe.close();
    EXPECT_EQ(read_to_end(second.stdout_pipe), "second\n");
    EXPECT_TRUE(second.wait().value().success());
}

TEST(WindowsProcess, OnlyTheStandardHandlesAreInherited) {
    // A handle that other code of this process made inheritable.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
    Fd reader(reinterpret_cast<std::intptr_t>(read_end));
    // The helper waits for input and so stays alive during the check below; had it already exited,
    // a handle it inherited would be gone and the test would prove nothing.
    Child child =
        Child::spawn(echo({}, {{"ECHO_STDIN", "1"}}), Stdio::Pipe, Stdio::Null, Stdio::Null)
            .value();
    // Closed only after the spawn, so that the inheritable handle was open when the child was
    // created.
    CloseHandle(write_end);
    // With no writer left anywhere the pipe is broken; a copy in the child
    // would keep it open.
    DWORD available = 0;
    // Peeking returns at once, whereas a read would block if a writer were left.
    EXPECT_FALSE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    child.stdin_pipe.close();
    EXPECT_TRUE(child.wait().value().success());
}

TEST(WindowsProcess, WritesToAGoneChildFail) {
    Child child = Child::spawn(echo({}), Stdio::Pipe, Stdio::Null, Stdio::Null).value();
    // Waiting first makes sure that the child's reading end is gone, so the write does not race
    // with its exit.
    EXPECT_TRUE(child.wait().value().success());
    auto written = child.stdin_pipe.write_all(std::string(1 << 20, 'x'));
    ASSERT_FALSE(written);
    // The system's own text, whatever its wording.
    EXPECT_FALSE(written.error().message().empty());
    EXPECT_FALSE(written.error().message().starts_with("system error"));
}

TEST(WindowsProcess, NullInputReadsNothing) {
    Completed done =
        run(echo({}, {{"ECHO_STDIN", "1"}}), Stdio::Null, Stdio::Pipe, Stdio::Inherit).value();
    // The helper copies its input before anything else, so it ends with no output only if the
    // first read already reports the end.
    EXPECT_EQ(done.out, "");
}

TEST(WindowsProcess, NullDevice) { EXPECT_EQ(null_device(), "NUL"); }

TEST(WindowsProcess, BoundedRunsInAJobOfTheirOwn) {
    Bounded done = run_bounded(echo({"x"}, {{"ECHO_EXIT", "3"}}), std::chrono::seconds(60), 1000).value();
    EXPECT_EQ(done.status.describe(), "exit code: 3");
    EXPECT_FALSE(done.timed_out);
    EXPECT_EQ(reported(done.output, "arg"), Texts({"x"}));
    // Only the last bytes are kept.
    Bounded tail = run_bounded(echo({}, {{"ECHO_FLOOD", "100000"}, {"ECHO_SILENT", "1"}}),
                               std::chrono::seconds(60), 10).value();
    // The helper writes 100000 bytes to each stream, yet exactly the limit remains.
    EXPECT_EQ(tail.output.size(), 10u);

    auto start = std::chrono::steady_clock::now();
    // The child would sleep for 60 seconds and is allowed half a second. The bound of 30 seconds
    // below lies between the two: it fails if the call merely waits for the child, and leaves room
    // for a slow machine.
    Bounded hung = run_bounded(echo({}, {{"ECHO_SLEEP", "60000"}}), std::chrono::milliseconds(500), 1000).value();
    EXPECT_TRUE(hung.timed_out);
    EXPECT_FALSE(hung.status.success());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(WindowsProcess, HeldLocksAreOneAtATimeAndGoWhenReleased) {
    ScopedDir dir;
    std::string path = utf8(dir.path() / "run.lock");
    {
        // There are two layers: value() unwraps the result of the attempt, and an empty optional
        // inside it means that the lock is already held, even when the holder is this same
        // process.
        std::optional<HeldLock> first = HeldLock::try_acquire(path).value();
        ASSERT_TRUE(first);
        EXPECT_FALSE(HeldLock::try_acquire(path).value());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "run.lock"));
    // The lock taken here is a temporary and is released at the end of the statement, before the
    // directory is removed.
    EXPECT_TRUE(HeldLock::try_acquire(path).value());
}

/// Starts a program with a command line as given, outputs to files.
struct Raw {
    DWORD status = 0;
    std::string out, err;
};

// The line is taken by value because CreateProcessW may write to its buffer. The program is passed
// separately, so the first word of the line only serves as the child's argv[0].
Raw launch(const std::wstring& program, std::wstring line, const ScopedDir& dir) {
    // The child can use these file handles as its standard output and error only if they are
    // inheritable and CreateProcessW is told to pass handles on.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    auto file = [&](const char* name) {
        return CreateFileW((dir.path() / name).wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &inheritable, CREATE_ALWAYS, 0, nullptr);
    };
    HANDLE out = file("out"), err = file("err");
    STARTUPINFOW info{};
    info.cb = sizeof info;
    info.dwFlags = STARTF_USESTDHANDLES;
    info.hStdOutput = out;
    info.hStdError = err;
    PROCESS_INFORMATION started{};
    Raw raw;
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &info, &started)) {
        // The exit code is final only once the process has ended; before that the call reports it
        // as still active.
        WaitForSingleObject(started.hProcess, INFINITE);
        GetExitCodeProcess(started.hProcess, &raw.status);
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
    } else {
        // A program that did not start thus fails the callers' checks of the status.
        raw.status = 0xFFFFFFFF;
    }
    CloseHandle(out);
    CloseHandle(err);
    auto slurp = [&](const char* name) {
        // Binary mode keeps a "\r\n" visible, which the check of the help text relies on.
        std::ifstream in(dir.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    raw.out = slurp("out");
    raw.err = slurp("err");
    return raw;
}

TEST(WindowsEntryPoint, HelpIsWrittenAsBytes) {
    ScopedDir dir;
    std::wstring program = std::filesystem::path(QUILL_BINARY).wstring();
    Raw raw = launch(program, L"git-quill -h", dir);
    EXPECT_EQ(raw.status, 0u);
    // Exactly one line feed is expected at the end, so output in text mode, which writes "\r\n",
    // would fail.
    EXPECT_EQ(raw.out, std::string(cli::kUsage) + "\n");
    EXPECT_EQ(raw.err, "");
}

TEST(WindowsEntryPoint, ArgumentsThatAreNotUtf16) {
    ScopedDir dir;
    std::wstring program = std::filesystem::path(QUILL_BINARY).wstring();
    struct Case {
        std::wstring line;
        std::string err;
    };
    // Each line holds half of a surrogate pair, which has no UTF-8 form, so it has to be passed as
    // raw UTF-16. Arguments are counted from 1 after the program name: "status" is the first and
    // the lone surrogate the second. The escape in the second case stops at the x, which is not a
    // hexadecimal digit.
    const Case cases[] = {
        {L"git-quill status \xD800", "git-quill: argument 2 is not valid UTF-8\n"},
        {L"git-quill \xDC00x status", "git-quill: argument 1 is not valid UTF-8\n"},
    };
    for (const auto& c : cases) {
        Raw raw = launch(program, c.line, dir);
        EXPECT_EQ(raw.status, 1u);
        EXPECT_EQ(raw.out, "");
        EXPECT_EQ(raw.err, c.err);
    }
}

TEST(WindowsEntryPoint, GitMissingFromPath) {
    // No Git for Windows here: the first git child of a command cannot start.
    ScopedDir empty;
    // PATH is replaced for the child only, so git-quill itself starts and its own search for git
    // fails. The message is that of a missing program, with the name of the tool in front.
    Command command{QUILL_BINARY, {"list", "--open"}, {{"PATH", utf8(empty.path())}}, ""};
    Completed done = run(command, Stdio::Null, Stdio::Pipe, Stdio::Pipe).value();
    EXPECT_EQ(done.status.describe(), "exit code: 1");
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err, "git-quill: program not found\n");
}

}  // namespace
}  // namespace quill::proc
