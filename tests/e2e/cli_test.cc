/*
 * Runs quill with command lines that are settled before any repository work, and compares status,
 * standard output and standard error. Help gives status 0 and leaves standard error empty, while a
 * refused command line gives status 1 and carries the program prefix once. Where the recorded
 * calls are checked, there must be none.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/usage.h"
#include "sandbox.h"

namespace quill::test {
namespace {

const std::string kUsage(cli::kUsage);

// The search resumes one character after a hit, so overlapping hits count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The brackets keep empty arguments and embedded spaces visible in failure messages.
std::string shown(const Args& args) {
    std::string line;
    for (const auto& a : args) line += " [" + a + "]";
    return line;
}

TEST(EntryPoint, HelpIsTheUsageTextOnStandardOutput) {
    Sandbox sandbox;
    for (const char* word : {"--help", "-h"}) {
        Outcome help = sandbox.quill(sandbox.root(), {word});
        EXPECT_EQ(help.status, 0) << word;
        EXPECT_EQ(help.out, kUsage + "\n") << word;
        EXPECT_EQ(help.err, "") << word;
    }
    EXPECT_TRUE(sandbox.calls().empty());
}

TEST(EntryPoint, GrammarErrorsAreReportedOnceWithStatusOne) {
    Sandbox sandbox;
    const std::string usage = "git-quill: " + kUsage + "\n";
    struct Case {
        Args args;
        std::string err;
    };
    const Case cases[] = {
        {{}, usage},
        {{"--help", "x"}, usage},
        {{"list"}, usage},
        {{"Status", "topic"}, usage},
        {{"publish", "topic", "-m"}, usage},
        {{"reply", "t/v1", "--as", "qa", "-m"}, usage},
        {{"land", "t/v1", "--into", "main", "--record-only", "--commit"}, usage},
        {{"land", "t/v1", "--into", "main", "--commit", "abc"},
         "git-quill: --commit requires --record-only; verify the equivalent commit first\n"},
    };
    for (const auto& c : cases) {
        Outcome run = sandbox.quill(sandbox.root(), c.args);
        EXPECT_EQ(run.status, 1) << shown(c.args);
        EXPECT_EQ(run.out, "") << shown(c.args);
        EXPECT_EQ(run.err, c.err) << shown(c.args);
        // The usage text spans 16 lines but carries the prefix once.
        EXPECT_EQ(count(run.err, "git-quill: "), 1u) << shown(c.args);
    }
    EXPECT_TRUE(sandbox.calls().empty());
}

TEST(EntryPoint, ArgumentThatIsNotUtf8IsOneError) {
    Sandbox sandbox;
    // The faulty argument stands last in each list, so the list's size is its position counted
    // from one: {"status", "\xff"} is reported as argument 2. In the third list a leading --help
    // does not win over the check; the bytes after it would encode a surrogate, which UTF-8
    // forbids.
    for (const Args& args : {Args{"status", "\xff"}, Args{"\xc3"}, Args{"--help", "\xed\xa0\x80"}}) {
        Outcome run = sandbox.quill(sandbox.root(), args);
        EXPECT_EQ(run.status, 1) << shown(args);
        EXPECT_EQ(run.out, "") << shown(args);
        EXPECT_EQ(run.err, "git-quill: argument " + std::to_string(args.size()) +
                               " is not valid UTF-8\n")
            << shown(args);
    }
    EXPECT_TRUE(sandbox.calls().empty());
}

TEST(EntryPoint, ClosedStandardOutputIsAFailureNotASignal) {
    Sandbox sandbox;
    Outcome help = sandbox.quill_closed_stdout(sandbox.root(), {"--help"});
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(count(help.err, "git-quill: "), 1u) << help.err;
    // Only the beginning is compared; the text after the colon is left open.
    EXPECT_TRUE(help.err.starts_with("git-quill: cannot write to standard output: ")) << help.err;
}

}  // namespace
}  // namespace quill::test
