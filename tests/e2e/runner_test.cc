/*
 * Checks the functions that run git, partly against the real git and partly against small shell
 * scripts put in its place, comparing the text, error message or reference state that comes back.
 * Each test gets a sandbox of its own whose clone becomes the process's working directory, since
 * the functions under test take no directory. Tests of output, failures and concurrency change
 * PATH for a scope and then make their calls; tests of references let real git act and read the
 * object IDs afterwards. Errors are compared as whole messages, so a change of wording fails here
 * too.
 */
#include "git/runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support.h"
#include "support/text.h"

namespace quill::test {
namespace {

// Seeding comes before cloning, so that the clone starts with a commit and a checked-out main.
// Being one call, it can initialise a member.
fs::path seeded_clone(Sandbox& sandbox) {
    sandbox.seed();
    return sandbox.clone("work");
}

/// A sandbox with one commit on origin, a clone "work" as the working
/// directory of this process, and helpers to put a fake git first on PATH.
class Runner : public testing::Test {
protected:
    // The clone has to exist before the process can move into it, so `work_` is initialised ahead
    // of `in_`.
    Runner() : work_(seeded_clone(sandbox_)), in_(sandbox_, work_) {}

    /// Puts a git made of `body` (a shell script) first on PATH.
    ScopedEnv fake_git(const std::string& body) {
        // The rest of PATH stays behind the fake directory, because the scripts need cat, yes,
        // head and the like. A second call overwrites the same script file, so only the latest
        // body is in force. The caller has to hold the returned object for as long as the fake git
        // is wanted.
        write_script(sandbox_.root() / "fake" / "git", body);
        return ScopedEnv("PATH", (sandbox_.root() / "fake").string() + ":" + std::getenv("PATH"));
    }

    std::string rev(const std::string& name) { return sandbox_.git_ok(work_, {"rev-parse", name}); }

    // The order of these three matters: each is built from the ones above it, and destruction runs
    // backwards, so `in_` goes before the sandbox deletes the directory.
    Sandbox sandbox_;
    fs::path work_;
    InSandbox in_;
};

// A fixed word for success lets one string comparison cover both outcomes. For a result that holds
// a bool, the test here is whether there is a value, not whether that value is true.
std::string error_of(const auto& result) {
    return result ? std::string("(success)") : result.error().message();
}

TEST_F(Runner, OutputLosesOnlyTrailingLineFeedsAndBadBytes) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // Trimming stops at the first byte from the end that is not a line feed, so "abc\r\n" keeps
    // its carriage return. The byte 0xFF is not valid UTF-8 and comes back as the three bytes of
    // U+FFFD. Its literal is split in two because "b" is a hex digit and would be read as part of
    // the escape.
    const Case cases[] = {
        {"abc\n\n\n", "abc"},
        {"abc\r\n", "abc\r"},
        {"\n\n\n", ""},
        {"", ""},
        {" a\n\tb \n", " a\n\tb "},
        {"a\xff" "b\n", "a\xEF\xBF\xBD" "b"},
    };
    // The bytes reach the fake git through a file, so no shell quoting can alter them and one
    // script serves all cases.
    fs::path out = sandbox_.root() / "out.bin";
    ScopedEnv path = fake_git("exec cat '" + out.string() + "'\n");
    for (const auto& c : cases) {
        write_file(out, c.bytes);
        auto text = git({"show"});
        ASSERT_TRUE(text) << text.error().message();
        EXPECT_EQ(*text, c.expected) << testing::PrintToString(c.bytes);
    }
}

TEST_F(Runner, CappedOutputEndsAtTheLastWholeLineWithinTheLimit) {
    // The expected text is 999 bytes long: 500 letters and the 499 line feeds between them. The
    // last line feed counts towards the limit of 1000 but is dropped from the result.
    std::string ys = "y";  // 500 lines of "yes" in 1000 bytes
    for (int i = 1; i < 500; ++i) ys += "\ny";
    struct Case {
        std::string script;  // what the fake git does
        std::size_t limit;
        std::string text;
        bool cut;
        bool fails;
    };
    // With a limit of 7, "aaaa\nbbbb\n" is first held to "aaaa\nbb" and then taken back to its
    // last line feed, which leaves "aaaa". "abcdef" with a limit of 3 has no whole line and gives
    // an empty text that still counts as cut. Exit code 3 is forgiven when the output was cut, but
    // is an error when all of it fitted.
    const Case cases[] = {
        {"printf 'a\\nb\\nc\\n'\n", 100, "a\nb\nc", false, false},
        {"printf 'a\\nb\\nc\\n'\n", 6, "a\nb\nc", false, false},  // exactly the limit
        {"printf 'aaaa\\nbbbb\\n'\n", 7, "aaaa", true, false},
        {"printf 'abcdef'\n", 3, "", true, false},
        // A writer that never stops ends when the pipe closes.
        {"exec yes\n", 1000, ys, true, false},
        {"yes | head -c 100000; exit 3\n", 10, "y\ny\ny\ny\ny", true, false},
        {"printf 'short\\n'; exit 3\n", 100, "", false, true},
    };
    for (const Case& c : cases) {
        ScopedEnv path = fake_git(c.script);
        Result<CappedOutput> out = git_capped({"diff"}, c.limit);
        // A failed run holds no text or cut mark, so such a case ends before they are read.
        if (c.fails) {
            EXPECT_EQ(error_of(out), "git diff failed (exit code: 3)") << c.script;
            continue;
        }
        ASSERT_TRUE(out) << c.script << out.error().message();
        EXPECT_EQ(out->text, c.text) << c.script;
        EXPECT_EQ(out->cut, c.cut) << c.script;
    }
}

TEST_F(Runner, EachLineAsItComesAfterTheInputIsGivenWhole) {
    struct Case {
        std::string script;  // what the fake git does with its input
        std::vector<std::string> lines;
        std::string error;  // of the run, empty on success
    };
    // The blank line of the input must arrive as an empty string, and "last" must arrive although
    // no line feed ends it.
    const Case cases[] = {
        {"cat\n", {"one", "two", "", "three"}, ""},
        {"cat; printf 'last'\n", {"one", "two", "", "three", "last"}, ""},
        {"cat >/dev/null; exit 3\n", {}, "git diff-tree failed (exit code: 3)"},
        // More output than a pipe holds, after all of the input was read.
        {"cat >/dev/null; yes | head -n 100000\n", std::vector<std::string>(100000, "y"), ""},
    };
    for (const Case& c : cases) {
        ScopedEnv path = fake_git(c.script);
        std::vector<std::string> got;
        Result<> ran = git_each_line({"diff-tree"}, "one\ntwo\n\nthree\n", [&](std::string_view line) -> Result<> {
            got.emplace_back(line);
            return {};
        });
        EXPECT_EQ(ran ? std::string() : ran.error().message(), c.error) << c.script;
        EXPECT_EQ(got, c.lines) << c.script;
    }
    // The first error of the callback is the run's, and it stops the calls.
    ScopedEnv path = fake_git("cat\n");
    // The fake git prints all three lines, but the callback fails on the second, so a count of 2
    // shows that "c" was never handed over.
    int calls = 0;
    Result<> stopped = git_each_line({"diff-tree"}, "a\nb\nc\n", [&](std::string_view line) -> Result<> {
        ++calls;
        if (line == "b") return fail("no b");
        return {};
    });
    EXPECT_EQ(error_of(stopped), "no b");
    EXPECT_EQ(calls, 2);
}

TEST_F(Runner, FixedEnvironmentAndLeadingArguments) {
    // Values inherited from the caller's environment are replaced, not kept.
    ScopedEnv replace("GIT_NO_REPLACE_OBJECTS", "0");
    ScopedEnv graft("GIT_GRAFT_FILE", "/tmp/grafts");
    // The script prints what it was given, with bars between. Three arguments are expected because
    // a configuration pair goes before the caller's own. The space, semicolon and star in "a b;*"
    // arrive as one argument, which shows that no shell splits or expands it.
    ScopedEnv path = fake_git(
        "printf '%s|%s|%s|%s|%s|%s' \"$GIT_NO_REPLACE_OBJECTS\" \"$GIT_GRAFT_FILE\" \"$#\" "
        "\"$1\" \"$2\" \"$3\"\n");
    EXPECT_EQ(error_of(git({"a b;*"})), "(success)");
    EXPECT_EQ(*git({"a b;*"}), "1|/dev/null|3|-c|advice.graftFileDeprecated=false|a b;*");
    EXPECT_EQ(git_command().program, "git");
}

TEST_F(Runner, FailuresNameTheFirstArgumentAndTheStatus) {
    EXPECT_EQ(error_of(git({"rev-parse", "--verify", "nosuchref"})),
              "git rev-parse failed (exit code: 128)");
    {
        // The script kills its own shell, so the run ends by a signal and has no exit code to
        // report.
        ScopedEnv path = fake_git("kill -9 $$\n");
        EXPECT_EQ(error_of(git({"show", "x"})), "git show failed (signal: 9)");
    }
    {
        // Output written before a failure is not returned as an answer; only the error is.
        ScopedEnv path = fake_git("echo partial; exit 3\n");
        EXPECT_EQ(error_of(git({"log"})), "git log failed (exit code: 3)");
    }
    // An empty directory as the whole PATH leaves no git to find. That error carries no "git
    // version" in front, and ancestor() passes it on instead of calling it a failed proof.
    fs::create_directories(sandbox_.root() / "empty");
    ScopedEnv path("PATH", (sandbox_.root() / "empty").string());
    EXPECT_EQ(error_of(git({"version"})), "program not found");
    EXPECT_EQ(error_of(ancestor("HEAD", "HEAD")), "program not found");
}

// Many children at once: each answer as git(), git_reading_all_input() or
// git_capped() gives it, in the order asked, and never more children alive
// than allowed.
TEST_F(Runner, ManyAtOnceAnswerEachAsOneAtATime) {
    // Each fake child puts a file named after its process ID into `alive`, notes how many are
    // there, sleeps, and takes its file away. The notes go to a separate file so that they are not
    // counted themselves. The sleep makes children overlap long enough to be seen. The script
    // chooses by $3 because the configuration pair takes up $1 and $2.
    fs::path alive = sandbox_.root() / "alive", counts = sandbox_.root() / "counts";
    fs::create_directories(alive);
    ScopedEnv path = fake_git(
        "touch '" + alive.string() + "'/$$\n"
        "ls '" + alive.string() + "' | wc -l >>'" + counts.string() + "'\n"
        "sleep 0.3\n"
        "rm '" + alive.string() + "'/$$\n"
        "case $3 in\n"
        "fail) echo partial; exit 3 ;;\n"
        "input) all=$(cat); printf '%s' \"$all\" ;;\n"
        "long) while :; do echo 'line of text'; done ;;\n"
        "*) printf '%s\\n\\n' \"$3 $4\" ;;\n"
        "esac\n");
    std::vector<GitJob> jobs;
    // Jobs 0 to 5 are plain; the ones added below are 6 to 10, and the checks further down use
    // these indices.
    for (std::size_t i = 0; i < 6; ++i) jobs.push_back({{"show", std::to_string(i)}, {}});
    jobs.push_back({{"fail", "x"}, {}});
    // This input is larger than a usual pipe buffer, so it cannot be handed over in a single write
    // while other children are being served.
    jobs.push_back({{"input"}, std::string(200000, 'i') + "\n"});
    // A job without arguments gets an error in its own slot and leaves the others alone.
    jobs.push_back({{}, {}});
    // One line is 13 bytes with its line feed: two end at byte 26 and a third would end at 39, so
    // a limit of 30 keeps two.
    jobs.push_back({{"long"}, {}, 30});     // cut, and its end is no failure
    jobs.push_back({{"show", "x"}, {}, 8});  // "show x\n\n" is all of it
    std::vector<Result<CappedOutput>> answers = git_all(jobs, 3);
    ASSERT_EQ(answers.size(), jobs.size());
    auto text = [&](std::size_t i) { return answers[i] ? answers[i]->text : "(failed)"; };
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(error_of(answers[i]), "(success)") << i;
        EXPECT_EQ(text(i), "show " + std::to_string(i));
        EXPECT_FALSE(answers[i] && answers[i]->cut);
    }
    EXPECT_EQ(error_of(answers[6]), "git fail failed (exit code: 3)");
    EXPECT_EQ(text(7), std::string(200000, 'i'));
    EXPECT_EQ(error_of(answers[8]), "git needs arguments");
    EXPECT_EQ(text(9), "line of text\nline of text");
    EXPECT_TRUE(answers[9] && answers[9]->cut);
    EXPECT_EQ(text(10), "show x");
    EXPECT_FALSE(answers[10] && answers[10]->cut);
    // The counts are trimmed because wc may pad its numbers with spaces. A line that is no number
    // counts as 0.
    std::size_t most = 0;
    std::string seen = read_file(counts);
    for (std::string_view line : split_lines(seen))
        most = std::max<std::size_t>(most, parse_u64(trim_white_space(line)).value_or(0));
    EXPECT_LE(most, 3u);
    EXPECT_GE(most, 2u);  // they did overlap
    fs::create_directories(sandbox_.root() / "empty");
    ScopedEnv nothing("PATH", (sandbox_.root() / "empty").string());
    // Both a job without input and one with input must report the missing program, each in its own
    // slot.
    answers = git_all({{{"version"}, {}}, {{"version"}, std::string("x")}}, 2);
    EXPECT_EQ(error_of(answers[0]), "program not found");
    EXPECT_EQ(error_of(answers[1]), "program not found");
}

// For the editor: the child writes where this process writes, a terminal
// when it is one; failures read as for git().
TEST_F(Runner, AtTheTerminalTheChildHasOurStandardOutput) {
    fs::path seen = sandbox_.root() / "seen";
    // The script compares where its own descriptor 1 and its parent's lead, by their links under
    // /proc. It writes the verdict to a file, as its standard output is the thing being examined.
    // FAKE_STATUS lets a later run fail with the same script.
    ScopedEnv path = fake_git("mine=$(readlink /proc/$$/fd/1)\n"
                              "ours=$(readlink /proc/$PPID/fd/1)\n"
                              "if [ \"$mine\" = \"$ours\" ]; then echo ours; else echo other; fi"
                              " >'" + seen.string() + "'\n"
                              "exit ${FAKE_STATUS:-0}\n");
    EXPECT_EQ(error_of(git_at_terminal({"tag", "-a", "--", "t", "HEAD"})), "(success)");
    EXPECT_EQ(read_file(seen), "ours\n");
    // git() collects the output, so here the child's descriptor 1 differs from ours.
    EXPECT_EQ(error_of(git({"tag"})), "(success)");
    EXPECT_EQ(read_file(seen), "other\n");
    ScopedEnv failing("FAKE_STATUS", "3");
    EXPECT_EQ(error_of(git_at_terminal({"notes"})), "git notes failed (exit code: 3)");
}

TEST_F(Runner, FollowsPathAsItIsAtEachRun) {
    fs::path first = sandbox_.root() / "first", second = sandbox_.root() / "second";
    write_script(first / "git", "echo first\n");
    write_script(second / "git", "echo second\n");
    ScopedEnv path("PATH", first.string() + ":" + second.string());
    EXPECT_EQ(*git({"version"}), "first");
    EXPECT_EQ(*git({"version"}), "first");
    // Once the first script is gone, the next run must go on to the second directory, even though
    // the first was found there twice before.
    fs::remove(first / "git");
    EXPECT_EQ(*git({"version"}), "second");
    {
        ScopedEnv only_first("PATH", first.string());
        EXPECT_EQ(error_of(git({"version"})), "program not found");
        // A failed search must not be remembered either: the script put back here is found at the
        // next run.
        write_script(first / "git", "echo back\n");
        EXPECT_EQ(*git({"version"}), "back");
    }
}

TEST_F(Runner, Ancestor) {
    std::string base = rev("HEAD");
    std::string next = sandbox_.commit(work_, "file", "next\n");
    // The ID is as long as a real one in either object format, and names no object of this
    // repository.
    std::string bogus(base.size(), '0');
    bogus.back() = '1';
    EXPECT_EQ(ancestor(base, next), true);
    EXPECT_EQ(ancestor(next, next), true);
    EXPECT_EQ(ancestor(next, base), false);
    // Git answers 0 for an ancestor, 1 for none and 128 here for an unknown commit. This pins the
    // 128 first, so that the next check shows an error not being read as "no".
    ASSERT_EQ(sandbox_.git(work_, {"merge-base", "--is-ancestor", bogus, next}).status, 128);
    EXPECT_EQ(error_of(ancestor(bogus, next)), "cannot prove commit ancestry");
}

TEST_F(Runner, UpdateCreatesOnlyMissingRefsAndMovesOnlyFromTheOldValue) {
    std::string base = rev("HEAD");
    std::string next = sandbox_.commit(work_, "file", "next\n");
    {
        LoggedGit logged(sandbox_);
        EXPECT_EQ(error_of(update("refs/heads/new", base)), "(success)");
        ASSERT_EQ(sandbox_.calls().size(), 1u);
        EXPECT_EQ(sandbox_.calls()[0].command(),
                  (Args{"update-ref", "--no-deref", "refs/heads/new", base, ""}));
    }
    EXPECT_EQ(rev("refs/heads/new"), base);
    // Without an old value the update may only create, so it fails on a reference that exists. The
    // next call fails because it names `next` as the old value while the reference still holds
    // `base`.
    EXPECT_EQ(error_of(update("refs/heads/new", next)), "git update-ref failed (exit code: 128)");
    EXPECT_EQ(error_of(update("refs/heads/new", next, next)),
              "git update-ref failed (exit code: 128)");
    EXPECT_EQ(rev("refs/heads/new"), base);
    EXPECT_EQ(error_of(update("refs/heads/new", next, base)), "(success)");
    EXPECT_EQ(rev("refs/heads/new"), next);

    // A symbolic reference is itself replaced; its target stays.
    sandbox_.git_ok(work_, {"symbolic-ref", "refs/heads/alias", "refs/heads/new"});
    // The old value is `next`, which the alias reaches through refs/heads/new. Afterwards the
    // alias holds `base` directly, and symbolic-ref exits with 1 for it.
    EXPECT_EQ(error_of(update("refs/heads/alias", base, next)), "(success)");
    EXPECT_EQ(sandbox_.git(work_, {"symbolic-ref", "-q", "refs/heads/alias"}).status, 1);
    EXPECT_EQ(rev("refs/heads/alias"), base);
    EXPECT_EQ(rev("refs/heads/new"), next);
}

TEST_F(Runner, LocalReadsOneDirectRef) {
    sandbox_.git_ok(work_, {"tag", "-a", "-m", "tag", "v1"});
    struct Case {
        std::string name;
        std::string expected;  // object ID, "(absent)" or the error
    };
    // The remote HEAD made by the clone is symbolic and gives an error, not the ID it leads to. A
    // directory of references, or the first letters of a name such as "refs/heads/ma", counts as
    // absent.
    const Case cases[] = {
        {"refs/heads/main", rev("refs/heads/main")},
        {"refs/tags/v1", rev("refs/tags/v1")},
        {"refs/remotes/origin/HEAD", "not a direct ref: refs/remotes/origin/HEAD"},
        {"refs/heads", "(absent)"},
        {"refs/remotes/origin", "(absent)"},
        {"refs/heads/ma", "(absent)"},
        {"refs/heads/none", "(absent)"},
    };
    // An annotated tag has an object ID of its own. Were it equal to the commit's, the tag case
    // could not show that the tag is left unpeeled.
    ASSERT_NE(rev("refs/tags/v1"), rev("refs/heads/main"));
    for (const auto& c : cases) {
        auto id = local(c.name);
        // Three outcomes are told apart: an error, a success without a reference, and a success
        // with an ID.
        std::string got = !id ? id.error().message() : *id ? **id : "(absent)";
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(Runner, PushSendsOneRefWithoutForceOrOtherTags) {
    std::string base = rev("HEAD");
    std::string next = sandbox_.commit(work_, "file", "next\n");
    sandbox_.git_ok(work_, {"branch", "feature", next});
    // The tag sits on the commit being pushed, so push.followTags would carry it along if it were
    // obeyed.
    sandbox_.git_ok(work_, {"tag", "-a", "-m", "tag", "extra", next});
    // Settings that would widen the push if they were obeyed.
    sandbox_.git_ok(work_, {"config", "push.followTags", "true"});
    sandbox_.git_ok(work_, {"config", "remote.origin.mirror", "true"});
    {
        LoggedGit logged(sandbox_);
        EXPECT_EQ(error_of(push("refs/heads/feature")), "(success)");
        ASSERT_EQ(sandbox_.calls().size(), 1u);
        // The setting given for this one call overrides the mirror setting of the clone, and the
        // full name on both sides leaves git nothing to resolve.
        EXPECT_EQ(sandbox_.calls()[0].command(),
                  (Args{"-c", "remote.origin.mirror=false", "push", "--no-follow-tags", "origin",
                        "refs/heads/feature:refs/heads/feature"}));
    }
    auto on_origin = [&](const std::string& name) {
        return sandbox_.git(sandbox_.origin(), {"rev-parse", "--verify", "--quiet", name});
    };
    EXPECT_EQ(on_origin("refs/heads/feature").out, next + "\n");
    EXPECT_EQ(on_origin("refs/tags/extra").status, 1);
    // The plain push below names a refspec, which git refuses for a mirror remote; it would then
    // fail for the wrong reason.
    sandbox_.git_ok(work_, {"config", "--unset", "remote.origin.mirror"});

    // Not a fast-forward: refused, origin unchanged.
    sandbox_.git_ok(work_, {"branch", "--force", "feature", base});
    // The dry run asks git itself which status a refusal has, without touching origin. The
    // expected message says "git -c" because "-c" is the first argument of the push command.
    int refused = sandbox_.git(work_, {"push", "--dry-run", "origin", "feature:feature"}).status;
    ASSERT_NE(refused, 0);
    EXPECT_EQ(error_of(push("refs/heads/feature")),
              "git -c failed (exit code: " + std::to_string(refused) + ")");
    EXPECT_EQ(on_origin("refs/heads/feature").out, next + "\n");

    sandbox_.git_ok(work_, {"remote", "remove", "origin"});
    int missing = sandbox_.git(work_, {"push", "origin", "feature:feature"}).status;
    ASSERT_NE(missing, 0);
    EXPECT_EQ(error_of(push("refs/heads/feature")),
              "git -c failed (exit code: " + std::to_string(missing) + ")");
}

}  // namespace
}  // namespace quill::test
