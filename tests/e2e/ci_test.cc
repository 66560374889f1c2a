/*
 * End-to-end tests of the runner that runs a command on published versions and replies the outcome
 * as a bot. A test publishes, starts the runner in its own clone, then compares its report on
 * standard output, the bot's note on origin and what is left on disk. The note also serves as the
 * memory between runs: a version with the bot's verdict is skipped, one without is run again.
 * Tests that kill or interrupt have their script write process IDs to a file, so that the test can
 * find those processes from outside.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include "ci/grammar.h"
#include "review_fixture.h"
#include "support/text.h"

namespace quill::test {
namespace {

class CiTest : public ReviewFixture {
protected:
    // Cloned before the test body publishes anything, so the runner has to fetch the versions by
    // itself.
    CiTest() { runner = sandbox.clone("runner"); }

    /// The bot's note on origin for a version; "" when there is none.
    std::string note_of(const std::string& bot, const std::string& version) {
        return note_in(sandbox.origin(), bot, "refs/tags/review/" + version);
    }

    /// What the runs leave in the runner's clone: its worktrees and the
    /// folder of the runs.
    void expect_nothing_left() {
        // The main worktree opens the listing with no line feed before it, so a match means that a
        // second, linked worktree is still registered.
        EXPECT_EQ(sandbox.git_ok(runner, {"worktree", "list", "--porcelain"}).find("\nworktree "),
                  std::string::npos);
        // The folder itself may stay, but it has to be empty.
        fs::path runs = runner / ".git" / "quill-ci";
        if (fs::exists(runs)) {
            EXPECT_TRUE(fs::is_empty(runs));
        }
    }

    /// Waits up to ten seconds for a file to appear.
    static bool appears(const fs::path& file) {
        for (int i = 0; i < 200 && !fs::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Looked up once more, because the loop ends both when the file is there and when the
        // tries run out.
        return fs::exists(file);
    }

    /// Whether every process whose ID the file lists is gone (given two seconds).
    static bool all_gone(const fs::path& pids) {
        std::string listed = read_file(pids);
        for (int i = 0; i < 40; ++i) {
            bool alive = false;
            // Takes one ID per line: for "12\n34\n" at goes 0, 3, 6 and stops at the size. A last
            // line without a line feed gives npos, so the rest is taken and at is set to the size.
            for (std::size_t at = 0; at < listed.size();) {
                std::size_t end = listed.find('\n', at);
                std::string pid = listed.substr(at, end - at);
                // Signal 0 delivers nothing and only tells whether the process exists. A killed
                // process still counts until its parent has collected it, which is why the
                // caller's loop tries again.
                if (!pid.empty() && ::kill(std::stoi(pid), 0) == 0) alive = true;
                at = end == std::string::npos ? listed.size() : end + 1;
            }
            if (!alive) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    fs::path runner;
};

// cat puts the file into the output that the note quotes; the exit code is grep's, so "good v1"
// gives 0 and "bad v1" gives 1.
const std::string kCheck = "cat file; grep -q good file";

/// The lines of a runner's report in name order: versions tagged in the same
/// second run in name order, others oldest first.
std::vector<std::string_view> sorted_lines(const std::string& out) {
    // The views point into the caller's string, so it has to outlive the result; don't pass a
    // temporary and keep the lines.
    std::vector<std::string_view> lines = split_lines(out);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(CiTest, APassAndAFailRepliedOnceEach) {
    publish("good", "v1");
    publish("bad", "v1");
    // Drops the commands logged by publishing, so that the count of quill commands below covers
    // the runner alone.
    sandbox.clear_log();
    Outcome done = sandbox.ci(runner, {"--as", "ci", "--once", "--", "sh", "-c", kCheck});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(sorted_lines(done.out), (std::vector<std::string_view>{"bad/v1: fail (exit code: 1)", "good/v1: pass"}));
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(note_of("ci", "good/v1"),
              "Ran: sh -c " + kCheck + "\nResult: exit code: 0\n\n    good v1\n\nVerdict: pass\n");
    EXPECT_EQ(note_of("ci", "bad/v1"),
              "Ran: sh -c " + kCheck + "\nResult: exit code: 1\n\n    bad v1\n\nVerdict: fail\n");
    // The real commands, as a user would type them.
    std::string path = (runner / ".git" / "quill-ci" / origin_id("refs/tags/review/good/v1")).string();
    std::vector<Args> quills;
    for (const Args& args : commands())
        if (!args.empty() && args.front() == "quill") quills.push_back(args);
    // Two versions with one open and one reply each.
    ASSERT_EQ(quills.size(), 4u);
    // Either version may come first when both were tagged in the same second. The commands come in
    // pairs, so good/v1 starts at 0 or at 2 and its reply follows at good + 1.
    std::size_t good = quills[0][2] == "good/v1" ? 0 : 2;
    EXPECT_EQ(quills[good], (Args{"quill", "open", "good/v1", path}));
    // Only the fixed front part is compared; the note's text is checked through note_of above.
    EXPECT_EQ(Args(quills[good + 1].begin(), quills[good + 1].begin() + 5),
              (Args{"quill", "reply", "good/v1", "--as", "ci"}));
    expect_nothing_left();

    // Judged versions are not run again; a new version is.
    Outcome again = sandbox.ci(runner, {"--as", "ci", "--", "sh", "-c", kCheck});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    publish("good", "v2");
    again = sandbox.ci(runner, {"--as", "ci", "--", "sh", "-c", kCheck});
    // bad/v1 is absent, since its fail is a verdict too and a failed version is not tried again.
    EXPECT_EQ(again.out, "good/v2: pass\n");
    // Another bot judges on its own.
    Outcome other = sandbox.ci(runner, {"--as", "lint", "--", "true"});
    // lint has judged nothing yet, but gets good/v2 only: v1 of that series has been followed by a
    // newer version.
    EXPECT_EQ(sorted_lines(other.out), (std::vector<std::string_view>{"bad/v1: pass", "good/v2: pass"}));
}

// The script starts a sleep in the background and waits for it, so killing only the shell would
// leave the sleep running. Both IDs are written down, $! for the sleep and $$ for the shell.
TEST_F(CiTest, ACommandPastItsTimeLimitIsKilledWithWhatItStarted) {
    publish("slow", "v1");
    fs::path pids = sandbox.root() / "pids";
    std::string script = "echo started; sleep 60 & echo $! >>" + pids.string() + "; echo $$ >>" +
                         pids.string() + "; wait";
    auto start = std::chrono::steady_clock::now();
    Outcome done = sandbox.ci(runner, {"--as", "ci", "--timeout", "1s", "--", "sh", "-c", script});
    // Far below the 60 seconds of the sleep, so the command was cut off and not waited for, with
    // room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // A timeout is a verdict on the version, not a failure of the runner, which still ends with 0.
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "slow/v1: fail (timed out after 1s)\n");
    EXPECT_EQ(note_of("ci", "slow/v1"), "Ran: sh -c " + script +
                                            "\nResult: timed out after 1s\n\n    started\n\nVerdict: fail\n");
    EXPECT_TRUE(all_gone(pids)) << read_file(pids);
    expect_nothing_left();
}

// A command that cannot be started is judged like one that fails: the version gets a fail on
// origin, not just a message in the report.
TEST_F(CiTest, AMissingProgramFails) {
    publish("topic", "v1");
    Outcome done = sandbox.ci(runner, {"--as", "ci", "--", "./no-such-check"});
    EXPECT_EQ(done.out, "topic/v1: fail (cannot start: program not found)\n");
    EXPECT_NE(note_of("ci", "topic/v1").find("\nVerdict: fail"), std::string::npos);
}

// Both runners share one clone and one bot name, so they compete for the same four versions and
// the same notes ref.
TEST_F(CiTest, TwoRunnersAtOnceRunEachVersionOnce) {
    for (const char* series : {"one", "two", "three", "four"}) publish(series, "v1");
    fs::path runs = sandbox.root() / "runs";
    // Each run adds one x, which counts runs even if a runner did not report them; the sleep makes
    // the two runners overlap.
    std::string script = "echo x >>" + runs.string() + "; sleep 1";
    Args args = {"--as", "ci", "--", "sh", "-c", script};
    std::vector<proc::Child> children;
    for (int i = 0; i < 2; ++i) {
        auto child = proc::Child::spawn(sandbox.ci_command(runner, args), proc::Stdio::Null,
                                        proc::Stdio::Pipe, proc::Stdio::Pipe);
        ASSERT_TRUE(child) << child.error().message();
        children.push_back(std::move(*child));
    }
    std::string out;
    // Both children are running before the first is read. Output is read to its end before wait,
    // as a child stuck on a full pipe would not exit.
    for (proc::Child& child : children) {
        char buffer[4096];
        while (std::size_t n = child.stdout_pipe.read(buffer, sizeof buffer).value_or(0)) out.append(buffer, n);
        auto status = child.wait();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->success());
    }
    // The lines of both runners are joined, as it is open which of them takes which version; a
    // version run twice would add a fifth line.
    EXPECT_EQ(sorted_lines(out), (std::vector<std::string_view>{"four/v1: pass", "one/v1: pass", "three/v1: pass",
                                                    "two/v1: pass"}))
        << out;
    EXPECT_EQ(read_file(runs), "x\nx\nx\nx\n");
    for (const char* series : {"one", "two", "three", "four"}) {
        std::string note = note_of("ci", std::string(series) + "/v1");
        // The first and last match being at the same place means that no second verdict was
        // appended.
        EXPECT_EQ(note.find("Verdict:"), note.rfind("Verdict:")) << note;
    }
    expect_nothing_left();
}

TEST_F(CiTest, AnInterruptLeavesNothingAndTheVersionRunsAgain) {
    publish("topic", "v1");
    fs::path pids = sandbox.root() / "pids";
    // The ID is written under another name and then moved, since a rename shows the file at once
    // with its content; otherwise appears could return before the ID is in it.
    std::string script = "echo $$ >" + pids.string() + ".tmp; mv " + pids.string() + ".tmp " +
                         pids.string() + "; sleep 60";
    auto child = proc::Child::spawn(sandbox.ci_command(runner, {"--as", "ci", "--", "sh", "-c", script}),
                                    proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe);
    ASSERT_TRUE(child) << child.error().message();
    ASSERT_TRUE(appears(pids));
    // What a terminal's Ctrl-C gives the runner, whose command has a group of
    // its own; the runner is the parent of the command's shell.
    std::string stat = read_file("/proc/" + std::to_string(std::stoi(read_file(pids))) + "/stat");
    // The second field is the program's name in parentheses and may itself hold spaces or ")", so
    // reading starts two characters after the last ")". "42 (sh) S 41 ..." leaves "S 41 ...", the
    // state and then the parent's ID.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    int parent = 0;
    fields >> state >> parent;
    // Only the runner gets the signal, so it has to end the command itself; all_gone checks that
    // below.
    ASSERT_EQ(::kill(parent, SIGINT), 0);
    proc::Child& runner_process = *child;
    std::string err;
    char buffer[4096];
    while (std::size_t n = runner_process.stderr_pipe.read(buffer, sizeof buffer).value_or(0)) err.append(buffer, n);
    auto status = runner_process.wait();
    ASSERT_TRUE(status);
    // An exit code shows that the runner caught the signal, cleaned up and ended by itself.
    EXPECT_EQ(status->code, 1u);
    EXPECT_EQ(err, "git-quill-ci: interrupted\n");
    EXPECT_TRUE(all_gone(pids));
    // An interrupted run leaves no verdict, which is what lets the next runner take the version
    // again.
    EXPECT_EQ(note_of("ci", "topic/v1"), "");
    expect_nothing_left();

    Outcome again = sandbox.ci(runner, {"--as", "ci", "--", "true"});
    EXPECT_EQ(again.out, "topic/v1: pass\n");
}

TEST_F(CiTest, Usage) {
    Outcome help = sandbox.ci(runner, {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, std::string(ci::kUsage) + "\n");
    // Each row breaks one rule, such as no command after "--", --once together with --every, a
    // unit on --every, a limit of zero or --as given twice.
    for (const Args& wrong : std::vector<Args>{{},
                                               {"--as", "ci"},
                                               {"--as", "ci", "--"},
                                               {"--", "true"},
                                               {"--as", "ci", "--once", "--every", "5", "--", "true"},
                                               {"--as", "ci", "--every", "5s", "--", "true"},
                                               {"--as", "ci", "--timeout", "0", "--", "true"},
                                               {"--as", "ci", "--timeout", "1d", "--", "true"},
                                               {"--as", "ci", "--as", "cd", "--", "true"},
                                               {"--as", "ci", "true"}}) {
        Outcome done = sandbox.ci(runner, wrong);
        // On failure the number of arguments helps to find the row.
        EXPECT_EQ(done.status, 2) << wrong.size();
        EXPECT_EQ(done.err, std::string(ci::kUsage) + "\n");
    }
    // The form of this command line is right and only the name is refused, so it ends with 1 and a
    // message of its own instead of 2 and the usage text.
    Outcome bad = sandbox.ci(runner, {"--as", "a/b", "--", "true"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.starts_with("git-quill-ci: ")) << bad.err;
}

}  // namespace
}  // namespace quill::test
