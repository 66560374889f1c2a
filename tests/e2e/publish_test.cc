#include <gtest/gtest.h>

#include <algorithm>

#include "lifecycle.h"
#include "sandbox.h"

namespace quill::test {
namespace {

/// Whether a command of that name ran (after any leading "-c" pair).
bool ran(const std::vector<Args>& commands, const std::string& name) {
    return std::any_of(commands.begin(), commands.end(), [&](const Args& command) {
        return command.front() == name ||
               (command.size() > 2 && command.front() == "-c" && command[2] == name);
    });
}

/// The last line of a text that ends with a line feed, line feed included.
std::string last_line(const std::string& text) {
    std::size_t start = text.size() < 2 ? std::string::npos : text.rfind('\n', text.size() - 2);
    return start == std::string::npos ? text : text.substr(start + 1);
}

/// A message of a commit or tag object: what follows its header.
std::string message_of(const Sandbox& sandbox, const std::string& type, const std::string& id) {
    std::string raw = sandbox.git(sandbox.origin(), {"cat-file", type, id}).out;
    return raw.substr(raw.find("\n\n") + 2);
}

class Publish : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.seed();
        author = sandbox.clone("author");
    }
    Outcome publish(const Args& extra = {}, const Env& env = {}) {
        Args args = {"publish", "topic"};
        args.insert(args.end(), extra.begin(), extra.end());
        sandbox.clear_log();
        return sandbox.quill(author, args, env);
    }
    Sandbox sandbox;
    fs::path author;
};

TEST_F(Publish, FirstVersionOfAnUnknownSeries) {
    std::string reviewed = sandbox.git_ok(author, {"rev-parse", "HEAD"});
    Outcome out = publish({"-m", "first"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, "review/topic/v1\n");
    EXPECT_EQ(out.err.find("git-quill:"), std::string::npos) << out.err;  // git's push report only

    std::string tag = sandbox.git_ok(author, {"rev-parse", "refs/tags/review/topic/v1"});
    std::string state = on_origin(sandbox, "refs/quill/series/topic");
    EXPECT_EQ(on_origin(sandbox, "refs/tags/review/topic/v1"), tag);
    std::string message = record("topic", "1", tag, "open");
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
    EXPECT_EQ(commands(sandbox), expected) << shown(commands(sandbox));
    EXPECT_EQ(message_of(sandbox, "commit", state), message + "\n");
}

TEST_F(Publish, NextVersionAfterTheHighest) {
    push_tag(sandbox, author, "topic/v1");
    push_tag(sandbox, author, "topic/v3");
    Outcome out = publish({"-m", "x"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, "review/topic/v4\n");
    std::string tag = on_origin(sandbox, "refs/tags/review/topic/v4");
    EXPECT_EQ(message_of(sandbox, "commit", on_origin(sandbox, "refs/quill/series/topic")),
              record("topic", "4", tag, "open") + "\n");
}

TEST_F(Publish, RefusedBeforeAnyTag) {
    struct Case {
        std::string name;
        std::string version;  ///< published by hand
        std::string disposition;  ///< of a hand-made record; empty: none
        std::string error;
    };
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
            push_state(sandbox, author, c.name, record(c.name, c.version, tag, c.disposition),
                       {base});
        }
        std::string state = on_origin(sandbox, "refs/quill/series/" + c.name);
        sandbox.clear_log();
        Outcome out = sandbox.quill(author, {"publish", c.name, "-m", "x"});
        EXPECT_EQ(out.status, 1) << c.name;
        EXPECT_EQ(out.out, "") << c.name;
        EXPECT_EQ(out.err, c.error) << c.name;
        EXPECT_FALSE(ran(commands(sandbox), "tag")) << shown(commands(sandbox));
        EXPECT_EQ(on_origin(sandbox, "refs/quill/series/" + c.name), state) << c.name;
    }
}

TEST_F(Publish, ExistingLocalTagStopsBeforeThePush) {
    sandbox.git_ok(author, {"tag", "-a", "-m", "mine", "review/topic/v1"});
    std::string mine = sandbox.git_ok(author, {"rev-parse", "refs/tags/review/topic/v1"});
    Outcome out = publish({"-m", "x"});
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(last_line(out.err), "git-quill: git tag failed (exit code: 128)\n");
    std::vector<Args> ran_commands = commands(sandbox);
    EXPECT_EQ(ran_commands.back().front(), "tag") << shown(ran_commands);
    EXPECT_EQ(sandbox.git_ok(author, {"rev-parse", "refs/tags/review/topic/v1"}), mine);
    EXPECT_EQ(on_origin(sandbox, "refs/tags/review/topic/v1"), "");
    EXPECT_EQ(on_origin(sandbox, "refs/quill/series/topic"), "");
}

TEST_F(Publish, RefusedPushRollsTheLocalTagBack) {
    write_script(sandbox.origin() / "hooks" / "pre-receive", "exit 1\n");
    Outcome out = publish({"-m", "x"});
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(last_line(out.err),
              "git-quill: publish not confirmed: git -c failed (exit code: 1); check origin "
              "before retrying\n");
    std::vector<Args> ran_commands = commands(sandbox);
    ASSERT_FALSE(ran_commands.empty());
    std::string tag = ran_commands.back().size() == 5 ? ran_commands.back()[4] : "";
    EXPECT_EQ(ran_commands.back(),
              (Args{"update-ref", "--no-deref", "-d", "refs/tags/review/topic/v1", tag}));
    EXPECT_EQ(sandbox.git(author, {"rev-parse", "--verify", "refs/tags/review/topic/v1"}).status,
              128);
    EXPECT_EQ(on_origin(sandbox, "refs/tags/review/topic/v1"), "");
    EXPECT_EQ(on_origin(sandbox, "refs/quill/series/topic"), "");
}

TEST_F(Publish, MessageBeginningWithADash) {
    Outcome out = publish({"-m", "-n --force"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(commands(sandbox)[3], (Args{"tag", "-a", "-m", "-n --force", "--",
                                          "review/topic/v1", "HEAD"}));
    EXPECT_EQ(message_of(sandbox, "tag", on_origin(sandbox, "refs/tags/review/topic/v1")),
              "-n --force\n");
}

// Without -m git asks its editor; the editor here reads the terminal, that
// is the standard input git-quill got.
TEST_F(Publish, AnnotationFromTheEditor) {
    fs::path editor = sandbox.root() / "editor";
    write_script(editor, "IFS= read -r line && printf '%s\\n' \"$line\" >\"$1\"\n");
    write_file(sandbox.root() / "typed", "typed at the terminal\n");
    sandbox.clear_log();
    Outcome out = sandbox.quill_from(sandbox.root() / "typed", author, {"publish", "topic"},
                                     {{"GIT_EDITOR", editor.string()}});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, "review/topic/v1\n");
    EXPECT_EQ(commands(sandbox)[3], (Args{"tag", "-a", "--", "review/topic/v1", "HEAD"}));
    EXPECT_EQ(message_of(sandbox, "tag", on_origin(sandbox, "refs/tags/review/topic/v1")),
              "typed at the terminal\n");
}

// Publish twice, list, open both versions, and read the chain on origin.
TEST_F(Publish, FullCycle) {
    std::string c1 = sandbox.git_ok(author, {"rev-parse", "HEAD"});
    ASSERT_EQ(publish({"-m", "one"}).out, "review/topic/v1\n");
    std::string c2 = sandbox.commit(author, "file", "two\n");
    ASSERT_EQ(publish({"-m", "two"}).out, "review/topic/v2\n");

    fs::path reviewer = sandbox.clone("reviewer");
    Outcome listed = sandbox.quill(reviewer, {"list", "--open"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "topic/v2\n");
    for (const auto& [version, commit] : {std::pair{"1", c1}, std::pair{"2", c2}}) {
        fs::path path = sandbox.root() / ("v" + std::string(version));
        Outcome opened =
            sandbox.quill(reviewer, {"open", "topic/v" + std::string(version), path.string()});
        EXPECT_EQ(opened.status, 0) << opened.err;
        EXPECT_EQ(sandbox.git_ok(path, {"rev-parse", "HEAD"}), commit);
    }

    std::string t1 = on_origin(sandbox, "refs/tags/review/topic/v1");
    std::string t2 = on_origin(sandbox, "refs/tags/review/topic/v2");
    std::string head2 = on_origin(sandbox, "refs/quill/series/topic");
    std::string head1 = on_origin(sandbox, head2 + "^2");
    EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"rev-list", "--parents", "-n1", head2}),
              head2 + " " + c2 + " " + head1);
    EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"rev-list", "--parents", "-n1", head1}),
              head1 + " " + c1);
    EXPECT_EQ(on_origin(sandbox, head2 + "^{tree}"), on_origin(sandbox, c2 + "^{tree}"));
    EXPECT_EQ(on_origin(sandbox, head1 + "^{tree}"), on_origin(sandbox, c1 + "^{tree}"));
    EXPECT_EQ(message_of(sandbox, "commit", head2), record("topic", "2", t2, "open") + "\n");
    EXPECT_EQ(message_of(sandbox, "commit", head1), record("topic", "1", t1, "open") + "\n");
}

}  // namespace
}  // namespace quill::test
