/*
 * Runs git-quill's publish from a clone and checks its output, the git commands it starts and what
 * reaches origin. A successful run makes an annotated tag and a state commit and sends both in one
 * atomic push; a refused one leaves origin's references as they were. Each test gets a new sandbox
 * with a seeded origin and the clone `author`. The command log is cleared before a run whose
 * commands are checked, so positions in it count from publish's first command.
 */
#include <gtest/gtest.h>

#include "lifecycle.h"
#include "sandbox.h"
#include "world.h"

namespace quill::test {
namespace {

/// A message of a commit or tag object: what follows its header.
std::string message_of(const Sandbox& sandbox, const std::string& type, const std::string& id) {
    std::string raw = sandbox.git(sandbox.origin(), {"cat-file", type, id}).out;
    // The header ends at the first empty line, and + 2 steps over the two newlines there. The
    // message keeps its final newline, which the callers compare too.
    return raw.substr(raw.find("\n\n") + 2);
}

class Publish : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.seed();
        author = sandbox.clone("author");
    }
    Outcome publish(const Args& extra = {}) {
        Args args = {"publish", "topic"};
        args.insert(args.end(), extra.begin(), extra.end());
        sandbox.clear_log();
        return sandbox.quill(author, args);
    }
    Sandbox sandbox;
    fs::path author;
};

TEST_F(Publish, FirstVersionOfAnUnknownSeries) {
    std::string reviewed = sandbox.git_ok(author, {"rev-parse", "HEAD"});
    ASSERT_TRUE(succeeds_with(publish({"-m", "first"}), "review/topic/v1\n"));

    std::string tag = sandbox.git_ok(author, {"rev-parse", "refs/tags/review/topic/v1"});
    std::string state = sandbox.origin_id("refs/quill/series/topic");
    EXPECT_EQ(sandbox.origin_id("refs/tags/review/topic/v1"), tag);
    std::string message = "quill-state 1\nversion topic/v1\ntag " + tag + "\nopen";
    // The order of the commands counts too. A --force-with-lease with nothing after the colon
    // demands that the reference does not exist on origin yet, so a version published meanwhile
    // makes the push fail. --atomic lets the state and the tag arrive together or not at all. The
    // state commit has the reviewed commit as its one parent, as there is no earlier state.
    std::vector<Args> expected = {
        {"check-ref-format", "refs/quill/topic"},
        {"check-ref-format", "refs/quill/topic"},
        {"ls-remote", "origin", "refs/quill/series/topic", "refs/tags/review/topic/v*"},
        {"tag", "-a", "-m", "first", "--", "review/topic/v1", "HEAD"},
        {"rev-parse", "--verify", "refs/tags/review/topic/v1"},
        {"remote", "get-url", "--push", "--all", "origin"},
        {"remote", "get-url", "origin"},
        {"config", "--get-all", "remote.origin.fetch"},
        {"rev-parse", "--verify", tag + "^{tree}"},
        {"rev-parse", "--verify", tag + "^{commit}"},
        {"commit-tree", sandbox.git_ok(author, {"rev-parse", "HEAD^{tree}"}), "-p", reviewed, "-m",
         message},
        {"-c", "remote.origin.mirror=false", "push", "--atomic", "--no-follow-tags",
         "--recurse-submodules=no", "--force-with-lease=refs/quill/series/topic:",
         "--force-with-lease=refs/tags/review/topic/v1:", "origin",
         state + ":refs/quill/series/topic", tag + ":refs/tags/review/topic/v1"},
    };
    EXPECT_EQ(sandbox.commands(), expected) << shown(sandbox.commands());
    EXPECT_EQ(message_of(sandbox, "commit", state), message + "\n");
}

TEST_F(Publish, NextVersionAfterTheHighest) {
    push_tag(sandbox, author, "topic/v1");
    // The gap at v2 stays: the next number is the highest plus one, 3 + 1 = 4, not the first one
    // free.
    push_tag(sandbox, author, "topic/v3");
    ASSERT_TRUE(succeeds_with(publish({"-m", "x"}), "review/topic/v4\n"));
    std::string tag = sandbox.origin_id("refs/tags/review/topic/v4");
    EXPECT_EQ(message_of(sandbox, "commit", sandbox.origin_id("refs/quill/series/topic")),
              state_message("topic", 4, tag, "open"));
}

TEST_F(Publish, RefusedBeforeAnyTag) {
    struct Case {
        std::string name;
        std::string version;  ///< published by hand
        std::string disposition;  ///< of a hand-made record; empty: none
        std::string error;
    };
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit number, so it has no
    // successor. The rows share one sandbox and use their names as series names, which keeps them
    // apart.
    const Case cases[] = {
        {"overflow", "18446744073709551615", "", "git-quill: version overflow\n"},
        {"closed", "1", "closed\nreason: done",
         "git-quill: series is terminal; publish follow-up work as a new series\n"},
        {"landed", "1", "landed\ndestination: origin refs/heads/main",
         "git-quill: series is terminal; publish follow-up work as a new series\n"},
    };
    std::string base = sandbox.git_ok(author, {"rev-parse", "HEAD"});
    for (const Case& c : cases) {
        std::string tag = push_tag(sandbox, author, c.name + "/v" + c.version);
        if (!c.disposition.empty()) {
            push_state(sandbox, author, c.name, state_message(c.name, 1, tag, c.disposition),
                       {base});
        }
        // Empty in the overflow row, which has no record; the comparison at the end then shows
        // that none was made.
        std::string state = sandbox.origin_id("refs/quill/series/" + c.name);
        sandbox.clear_log();
        Outcome out = sandbox.quill(author, {"publish", c.name, "-m", "x"});
        EXPECT_EQ(out.status, 1) << c.name;
        EXPECT_EQ(out.out, "") << c.name;
        EXPECT_EQ(out.err, c.error) << c.name;  // nothing of git's either
        for (const Args& command : sandbox.commands()) EXPECT_NE(command.front(), "tag") << c.name;
        EXPECT_EQ(sandbox.origin_id("refs/quill/series/" + c.name), state) << c.name;
    }
}

TEST_F(Publish, ExistingLocalTagStopsBeforeThePush) {
    // The tag exists in the clone alone, so origin's list still leads to v1 and git tag refuses
    // the name. The run must end there: a rollback would delete a tag that publish did not make.
    sandbox.git_ok(author, {"tag", "-a", "-m", "mine", "review/topic/v1"});
    std::string mine = sandbox.git_ok(author, {"rev-parse", "refs/tags/review/topic/v1"});
    EXPECT_TRUE(fails_with(publish({"-m", "x"}), "git tag failed (exit code: 128)"));
    std::vector<Args> ran_commands = sandbox.commands();
    EXPECT_EQ(ran_commands.back().front(), "tag") << shown(ran_commands);
    EXPECT_EQ(sandbox.git_ok(author, {"rev-parse", "refs/tags/review/topic/v1"}), mine);
    EXPECT_EQ(sandbox.origin_id("refs/tags/review/topic/v1"), "");
    EXPECT_EQ(sandbox.origin_id("refs/quill/series/topic"), "");
}

TEST_F(Publish, RefusedPushRollsTheLocalTagBack) {
    write_script(sandbox.origin() / "hooks" / "pre-receive", "exit 1\n");
    // The push has -c ahead of its subcommand, which is why the message says "git -c".
    EXPECT_TRUE(fails_with(publish({"-m", "x"}), "publish not confirmed: git -c failed (exit "
                                                 "code: 1); check origin before retrying"));
    std::vector<Args> ran_commands = sandbox.commands();
    ASSERT_GE(ran_commands.size(), 2u);
    // The push is the last command but one, before the rollback. The ID is taken from its
    // arguments because the local tag is gone by now.
    const std::string& refspec = ran_commands[ran_commands.size() - 2].back();  // TAG:REF
    std::string tag = refspec.substr(0, refspec.find(':'));
    EXPECT_EQ(sandbox.git_ok(author, {"cat-file", "-t", tag}), "tag");
    // Given the old value as last argument, update-ref deletes the reference only while it still
    // holds this tag.
    EXPECT_EQ(ran_commands.back(),
              (Args{"update-ref", "--no-deref", "-d", "refs/tags/review/topic/v1", tag}))
        << shown(ran_commands);
    EXPECT_EQ(sandbox.git(author, {"rev-parse", "--verify", "refs/tags/review/topic/v1"}).status,
              128);
    EXPECT_EQ(sandbox.origin_id("refs/tags/review/topic/v1"), "");
    EXPECT_EQ(sandbox.origin_id("refs/quill/series/topic"), "");
}

TEST_F(Publish, MessageBeginningWithADash) {
    ASSERT_TRUE(succeeds_with(publish({"-m", "-n --force"}), "review/topic/v1\n"));
    // git takes the argument after -m as the message even when it looks like options. Index 3
    // comes after two check-ref-format calls and ls-remote.
    EXPECT_EQ(sandbox.commands()[3], (Args{"tag", "-a", "-m", "-n --force", "--",
                                          "review/topic/v1", "HEAD"}));
    EXPECT_EQ(message_of(sandbox, "tag", sandbox.origin_id("refs/tags/review/topic/v1")),
              "-n --force\n");
}

// Without -m git asks its editor; the editor here reads the terminal, that
// is the standard input git-quill got.
TEST_F(Publish, AnnotationFromTheEditor) {
    fs::path editor = sandbox.root() / "editor";
    // git passes the editor the message file as its first argument; the script copies one line of
    // its standard input there.
    write_script(editor, "IFS= read -r line && printf '%s\\n' \"$line\" >\"$1\"\n");
    write_file(sandbox.root() / "typed", "typed at the terminal\n");
    sandbox.clear_log();
    Outcome out = sandbox.quill_from(sandbox.root() / "typed", author, {"publish", "topic"},
                                     {{"GIT_EDITOR", editor.string()}});
    ASSERT_TRUE(succeeds_with(out, "review/topic/v1\n"));
    EXPECT_EQ(sandbox.commands()[3], (Args{"tag", "-a", "--", "review/topic/v1", "HEAD"}));
    EXPECT_EQ(message_of(sandbox, "tag", sandbox.origin_id("refs/tags/review/topic/v1")),
              "typed at the terminal\n");
}

// Publish twice, list, open both versions, and read the chain on origin.
TEST_F(Publish, FullCycle) {
    std::string c1 = sandbox.git_ok(author, {"rev-parse", "HEAD"});
    ASSERT_EQ(publish({"-m", "one"}).out, "review/topic/v1\n");
    std::string c2 = sandbox.commit(author, "file", "two\n");
    ASSERT_EQ(publish({"-m", "two"}).out, "review/topic/v2\n");

    fs::path reviewer = sandbox.clone("reviewer");
    EXPECT_TRUE(succeeds_with(sandbox.quill(reviewer, {"list", "--open"}), "topic/v2\n"));
    // v1 must still open at c1 after v2 was published. `version` is a char pointer, hence the
    // std::string around it before joining.
    for (const auto& [version, commit] : {std::pair{"1", c1}, std::pair{"2", c2}}) {
        fs::path path = sandbox.root() / ("v" + std::string(version));
        Outcome opened =
            sandbox.quill(reviewer, {"open", "topic/v" + std::string(version), path.string()});
        EXPECT_EQ(opened.status, 0) << opened.err;
        EXPECT_EQ(sandbox.git_ok(path, {"rev-parse", "HEAD"}), commit);
    }

    std::string t1 = sandbox.origin_id("refs/tags/review/topic/v1");
    std::string t2 = sandbox.origin_id("refs/tags/review/topic/v2");
    std::string head2 = sandbox.origin_id("refs/quill/series/topic");
    // The second parent of a state is the state before it, so ^2 steps from version 2 back to
    // version 1. The first parent is the reviewed commit, and version 1 has no other.
    std::string head1 = sandbox.origin_id(head2 + "^2");
    EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"rev-list", "--parents", "-n1", head2}),
              head2 + " " + c2 + " " + head1);
    EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"rev-list", "--parents", "-n1", head1}),
              head1 + " " + c1);
    // A state commit reuses the tree of the commit under review, so it brings no file changes of
    // its own.
    EXPECT_EQ(sandbox.origin_id(head2 + "^{tree}"), sandbox.origin_id(c2 + "^{tree}"));
    EXPECT_EQ(sandbox.origin_id(head1 + "^{tree}"), sandbox.origin_id(c1 + "^{tree}"));
    EXPECT_EQ(message_of(sandbox, "commit", head2), state_message("topic", 2, t2, "open"));
    EXPECT_EQ(message_of(sandbox, "commit", head1), state_message("topic", 1, t1, "open"));
}

}  // namespace
}  // namespace quill::test
