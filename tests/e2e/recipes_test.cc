#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/text.h"
#include "world.h"

namespace quill::test {
namespace {

// The manual's recipes, run as it prints them: the commands of a subsection
// are read from the page itself.

/// A line of the page as it reads, roff's escapes undone.
std::string unescaped(std::string_view line) {
    const std::pair<std::string_view, std::string_view> escapes[] = {
        {"\\-", "-"}, {"\\(aq", "'"}, {"\\(ha", "^"}, {"\\(ti", "~"}, {"\\&", ""}, {"\\e", "\\"}};
    std::string out;
    while (!line.empty()) {
        bool done = false;
        for (const auto& [escape, text] : escapes) {
            if (line.starts_with(escape)) {
                out += text;
                line.remove_prefix(escape.size());
                done = true;
                break;
            }
        }
        if (!done) {
            out += line.front();
            line.remove_prefix(1);
        }
    }
    return out;
}

/// The commands of the manual's subsection TITLE: each line that begins
/// with "$ ", with the lines it continues onto, in order.
std::vector<std::string> manual_commands(const std::string& title) {
    const std::string page = read_file(QUILL_MANUAL);
    std::size_t at = page.find("\n.SS " + title + "\n");
    if (at == std::string::npos) throw std::runtime_error("no subsection " + title);
    std::size_t end = page.find("\n.S", at + 1);
    std::vector<std::string> commands;
    bool continued = false;
    for (std::string_view raw : split_lines(std::string_view(page).substr(at, end - at))) {
        std::string line = unescaped(raw);
        if (continued) commands.back() += "\n" + line;
        else if (line.starts_with("$ ")) commands.push_back(line.substr(2));
        else continue;
        continued = line.ends_with("\\");
    }
    return commands;
}

/// COMMANDS run by sh in DIR, with git quill on PATH; stops at a failure.
Outcome run_all(const Sandbox& sandbox, const fs::path& dir,
                const std::vector<std::string>& commands) {
    std::string script = "set -e\n";
    for (const std::string& command : commands) script += command + "\n";
    const std::string path =
        fs::path(QUILL_BINARY).parent_path().string() + ":" + std::getenv("PATH");
    return sandbox.shell(dir, script, {{"PATH", path}});
}

/// How range-diff paired the commits: "1 ! 1", "- > 1", ... per pair line.
std::multiset<std::string> pairs(const std::string& range_diff) {
    static const std::regex pair(R"(^ *(\d+|-): +[0-9a-f-]+ ([=!<>]) +(\d+|-): +[0-9a-f-]+ .*)");
    std::multiset<std::string> found;
    for (std::string_view line : split_lines(range_diff)) {
        std::smatch match;
        std::string text(line);
        if (std::regex_match(text, match, pair))
            found.insert(match[1].str() + " " + match[2].str() + " " + match[3].str());
    }
    return found;
}

const std::multiset<std::string> kOneChangedCommit = {"1 ! 1"};

/// A file of which a version changes one line of many, so that range-diff
/// pairs the two commits up.
std::string lines(const std::string& changed) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\n";
    return text + changed + "\n";
}

class RangeDiff : public ::testing::Test {
protected:
    void SetUp() override {
        commands = manual_commands("What changed between two versions");
        // Three-dot form; per-version bases before the landing; after it.
        ASSERT_EQ(commands.size(), 6u);
        ASSERT_TRUE(commands[5].starts_with("base=$(git quill status topic")) << commands[5];
        ASSERT_TRUE(commands[5].ends_with(")^1")) << commands[5];
        world.publish("topic", "topic.txt", lines("one"));
        // A reader whose origin/main goes stale from here on.
        reader = world.sandbox.clone("reader");
        world.main_commit("other.txt");
    }

    /// The author's second version: the same commit reworked, rebased
    /// onto origin's main first when `rebase`.
    void publish_v2(bool rebase) {
        const Sandbox& sandbox = world.sandbox;
        if (rebase) {
            sandbox.git_ok(world.work, {"fetch", "--quiet", "origin"});
            sandbox.git_ok(world.work, {"rebase", "--quiet", "origin/main"});
        }
        write_file(world.work / "topic.txt", lines("two"));
        sandbox.git_ok(world.work, {"commit", "--quiet", "--amend", "-a", "-m", "work on topic"});
        Outcome done = world.quill({"publish", "topic", "-m", "v2"});
        ASSERT_EQ(done.status, 0) << done.err;
    }

    Outcome run(const std::vector<std::string>& some) const {
        return run_all(world.sandbox, reader, some);
    }
    std::vector<std::string> three_dot() const { return {commands[0], commands[1]}; }
    std::vector<std::string> before_landing() const {
        return {commands[2], commands[3], commands[4]};
    }
    std::vector<std::string> after_landing() const {
        return {commands[2], commands[5], commands[4]};
    }

    World world;
    fs::path reader;
    std::vector<std::string> commands;
};

TEST_F(RangeDiff, SameBaseThreeDotsBeforeAndAfterTheLanding) {
    publish_v2(false);
    Outcome before = run(three_dot());
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(pairs(before.out), kOneChangedCommit) << before.out;

    Outcome landed = world.quill({"land", "topic/v2", "--into", "main"});
    ASSERT_EQ(landed.status, 0) << landed.err;
    Outcome after = run(three_dot());
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
    // So is the form with a base per version (the landing was a merge).
    Outcome based = run(after_landing());
    ASSERT_EQ(based.status, 0) << based.err;
    EXPECT_EQ(pairs(based.out), kOneChangedCommit) << based.out;
}

TEST_F(RangeDiff, RebasedVersionsEachOnTheirOwnBase) {
    publish_v2(true);
    // The three dots would add main's commit to v2.
    Outcome dots = run(three_dot());
    ASSERT_EQ(dots.status, 0) << dots.err;
    EXPECT_EQ(pairs(dots.out), (std::multiset<std::string>{"1 ! 2", "- > 1"})) << dots.out;

    Outcome before = run(before_landing());
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(pairs(before.out), kOneChangedCommit) << before.out;

    // main moves on once more, so the landing is a merge.
    world.main_commit("third.txt");
    Outcome landed = world.quill({"land", "topic/v2", "--into", "main"});
    ASSERT_EQ(landed.status, 0) << landed.err;
    ASSERT_NE(landed.out.find("(merge)"), std::string::npos) << landed.out;
    Outcome after = run(after_landing());
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
}

TEST(Recipes, ReconcilingDivergentNotesKeepsBothSides) {
    World world;
    world.publish("topic", "topic.txt");
    Sandbox& sandbox = world.sandbox;
    fs::path first = sandbox.clone("first"), second = sandbox.clone("second");
    auto reply = [&](const fs::path& dir, const std::string& message) {
        return sandbox.quill(dir, {"reply", "topic/v1", "--as", "qa", "-m", message});
    };
    ASSERT_EQ(reply(second, "seen").status, 0);
    ASSERT_EQ(reply(first, "first look").status, 0);
    // Right before the second clone pushes, the first one replies again.
    fs::path hook = quill_before_push(sandbox, first, "reply topic/v1 --as qa -m 'Verdict: rework'");
    Outcome lost = sandbox.quill(second, {"reply", "topic/v1", "--as", "qa", "-m",
                                          "from the other clone"},
                                 {{"QUILL_GIT_HOOK", hook.string()}});
    ASSERT_EQ(lost.status, 1) << "origin moved on";
    EXPECT_TRUE(fails_with(reply(second, "again"),
                           "divergent refs/notes/reviews/qa; reconcile notes before replying"));

    Outcome reconciled =
        run_all(sandbox, second, manual_commands("Reconciling divergent notes"));
    ASSERT_EQ(reconciled.status, 0) << reconciled.err;
    const std::string tag = sandbox.origin_id("refs/tags/review/topic/v1");
    std::string note = sandbox.git_ok(sandbox.origin(),
                                      {"notes", "--ref=refs/notes/reviews/qa", "show", tag});
    for (const std::string text : {"seen", "first look", "Verdict: rework", "from the other clone"})
        EXPECT_NE(note.find(text), std::string::npos) << text << " in\n" << note;
    EXPECT_TRUE(note.ends_with("\nVerdict: approve")) << note;
    EXPECT_EQ(sandbox.git(second, {"rev-parse", "--verify", "--quiet", "refs/notes/origin-qa"})
                  .status,
              1);
    Outcome status = sandbox.quill(first, {"status", "topic"});
    EXPECT_NE(status.out.find(": qa: approve\n"), std::string::npos) << status.out;
}

TEST(Recipes, DescribeLeavesReviewTagsOut) {
    World world;
    const Sandbox& sandbox = world.sandbox;
    sandbox.git_ok(world.upstream, {"tag", "-a", "-m", "release", "v1.0"});
    sandbox.git_ok(world.upstream, {"push", "--quiet", "origin", "v1.0"});
    world.publish("typo", "typo.txt");
    sandbox.git_ok(world.work, {"fetch", "--quiet", "--tags", "origin"});
    EXPECT_EQ(sandbox.git_ok(world.work, {"describe"}), "review/typo/v1");
    const std::vector<std::string> commands = manual_commands("Review tags and git describe");
    ASSERT_EQ(commands.size(), 1u);
    Outcome described = run_all(sandbox, world.work, commands);
    ASSERT_EQ(described.status, 0) << described.err;
    EXPECT_TRUE(described.out.starts_with("v1.0-1-g")) << described.out;
}

// What the manual says of the output: the result on standard output, git's
// report of the push on standard error.
TEST(Recipes, GitsPushReportIsOnStandardError) {
    World world;
    world.sandbox.commit(world.work, "file", "change\n");
    Outcome published = world.quill({"publish", "topic", "-m", "one"});
    EXPECT_TRUE(succeeds_with(published, "review/topic/v1\n"));
    EXPECT_NE(published.err.find("* [new tag]"), std::string::npos) << published.err;
    Outcome replied = world.quill({"reply", "topic/v1", "--as", "qa", "-m", "Verdict: approve"});
    EXPECT_TRUE(succeeds_with(replied, ""));
    EXPECT_NE(replied.err.find("refs/notes/reviews/qa -> refs/notes/reviews/qa"),
              std::string::npos)
        << replied.err;
}

}  // namespace
}  // namespace quill::test
