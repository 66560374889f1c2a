/*
 * Checks which texts component() and review_ref() accept and which of them get as far as git. A
 * table row holds the input, the resulting text and the argument git should have been given;
 * outcome() turns either kind of Result into one string to compare. checked() reads the command
 * log and empties it, so it has to follow each call under test, or the next row would find two
 * commands.
 */
#include "lifecycle/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support.h"

namespace quill::test {
namespace {

/// Names are checked in a repository-less sandbox directory: check-ref-format
/// needs none. Every git child goes through the logging wrapper.
class Names : public testing::Test {
protected:
    Names() : in_(sandbox_, sandbox_.root()), logged_(sandbox_) {}

    /// The one check-ref-format argument git saw since the last call, or
    /// nothing when no git started; any other pattern of calls fails.
    std::optional<std::string> checked() {
        auto calls = sandbox_.calls();
        sandbox_.clear_log();
        // No git at all is a valid answer, kept apart from git being run with some argument, so a
        // row can demand that a name is refused early.
        if (calls.empty()) return std::nullopt;
        EXPECT_EQ(calls.size(), 1u);
        Args command = calls[0].command();
        EXPECT_EQ(command.size(), 2u);
        EXPECT_EQ(command[0], "check-ref-format");
        return command.back();
    }

    // Must stay the first member: the two guards are built from it and, being destroyed in reverse
    // order, end before the sandbox does.
    Sandbox sandbox_;
    InSandbox in_;
    LoggedGit logged_;
};

struct Case {
    std::string text;
    std::string expected;              // reference name or error text
    std::optional<std::string> check;  // what check-ref-format was given
};

// A success without a value has no text of its own, so it becomes "ok".
std::string outcome(const Result<>& result) { return result ? "ok" : result.error().message(); }
std::string outcome(const Result<std::string>& result) {
    return result ? *result : result.error().message();
}

TEST_F(Names, Component) {
    const std::string bad = "invalid ref component: ";
    // The error quotes the name with escapes: a\b is shown as "a\\b" and a tab as "\t". The slash
    // and the leading dash need a check before git, since check-ref-format would accept both
    // refs/quill/a/b and refs/quill/-x.
    const Case cases[] = {
        {"topic", "ok", "refs/quill/topic"},
        {"a-b_c.d", "ok", "refs/quill/a-b_c.d"},
        {"\xC3\xA9t\xC3\xA9", "ok", "refs/quill/\xC3\xA9t\xC3\xA9"},
        {"a\"b", "ok", "refs/quill/a\"b"},
        // Refused before git starts.
        {"", bad + R"("")", std::nullopt},
        {"a/b", bad + R"("a/b")", std::nullopt},
        {"-x", bad + R"("-x")", std::nullopt},
        {"x.", bad + R"("x.")", std::nullopt},
        {"-\"\\", bad + R"("-\"\\")", std::nullopt},
        // Refused by git.
        {"a b", bad + R"("a b")", "refs/quill/a b"},
        {"a..b", bad + R"("a..b")", "refs/quill/a..b"},
        {"x.lock", bad + R"("x.lock")", "refs/quill/x.lock"},
        {".x", bad + R"(".x")", "refs/quill/.x"},
        {"a\\b", bad + R"("a\\b")", "refs/quill/a\\b"},
        {"a\" b", bad + R"("a\" b")", "refs/quill/a\" b"},
        {"a\tb", bad + R"("a\tb")", "refs/quill/a\tb"},
        {"x@{1}", bad + R"("x@{1}")", "refs/quill/x@{1}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(component(c.text)), c.expected) << c.text;
        EXPECT_EQ(checked(), c.check) << c.text;
    }
}

TEST_F(Names, ReviewRef) {
    // 25 digits do not fit in 64 bits, so this row passes only if the version is handled as text
    // and not as a machine integer.
    const std::string digits25 = "1234567890123456789012345";
    const std::string positive = "expected positive version vN";
    // The series is judged before the number: "a b/v0" is wrong in both parts and reports the
    // component, and "topic/v0" still asks git about topic. Without "/v" there is nothing to
    // split, so "topic/V1" ends before git.
    const Case cases[] = {
        {"topic/v1", "refs/tags/review/topic/v1", "refs/quill/topic"},
        {"topic/v12", "refs/tags/review/topic/v12", "refs/quill/topic"},
        {"topic/v" + digits25, "refs/tags/review/topic/v" + digits25, "refs/quill/topic"},
        {"topic", "expected SERIES/vN", std::nullopt},
        {"topic/V1", "expected SERIES/vN", std::nullopt},
        {"topic/v", positive, "refs/quill/topic"},
        {"topic/v0", positive, "refs/quill/topic"},
        {"topic/v01", positive, "refs/quill/topic"},
        {"topic/v1a", positive, "refs/quill/topic"},
        {"topic/v+1", positive, "refs/quill/topic"},
        {"/v1", R"(invalid ref component: "")", std::nullopt},
        {"a/b/v1", R"(invalid ref component: "a/b")", std::nullopt},
        {"-x/v1", R"(invalid ref component: "-x")", std::nullopt},
        {"a b/v0", R"(invalid ref component: "a b")", "refs/quill/a b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(review_ref(c.text)), c.expected) << c.text;
        EXPECT_EQ(checked(), c.check) << c.text;
    }
}

TEST_F(Names, UnusableGitIsAnInvalidName) {
    fs::create_directories(sandbox_.root() / "empty");
    // With an empty directory as the whole PATH no git can be found. The name itself is good, yet
    // the result is the same error as for a bad one.
    ScopedEnv path("PATH", (sandbox_.root() / "empty").string());
    EXPECT_EQ(outcome(component("topic")), R"(invalid ref component: "topic")");
}

}  // namespace
}  // namespace quill::test
