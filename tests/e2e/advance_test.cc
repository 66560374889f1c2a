/*
 * Checks how a series moves forward on origin, partly by calling advance in process and partly by
 * running publish, then reads origin's references to see what arrived. In process, a test enters a
 * clone through InSandbox, loads the observed state with series and calls advance on that object.
 * The push depends on the observed state, so a series that has moved since is refused. Logged git
 * commands show the exact children, and hook scripts inject failures and waiting.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lifecycle.h"
#include "lifecycle/catalog.h"
#include "sandbox.h"
#include "support.h"
#include "world.h"

namespace quill::test {
namespace {

std::string outcome(const Result<>& result) { return result ? "ok" : result.error().message(); }

/// Creates the tag review/SERIES/v1 on HEAD locally, as publish does, and
/// advances the series to it with the tag as extra update.
Result<> advance_to_v1(const Sandbox& sandbox, const fs::path& dir, const std::string& name) {
    std::string ref = "refs/tags/review/" + name + "/v1";
    sandbox.git_ok(dir, {"tag", "-a", "-m", "x", "review/" + name + "/v1"});
    // The tag is annotated, so this yields the id of the tag object and not of the commit that it
    // points to. The state commit and the tag update both use this id.
    std::string tag = sandbox.git_ok(dir, {"rev-parse", ref});
    InSandbox in(sandbox, dir);
    Series loaded = TRY(series(name));
    return loaded.advance(name, 1, tag, "open", std::nullopt, RefUpdate(ref, "", tag));
}

TEST(Advance, OriginConfiguration) {
    const std::string kUrls = "lifecycle changes require one origin with matching fetch and push URLs";
    const std::string kBranches =
        "remote.origin.fetch can update local branches; use a checkout with remote-tracking refs";
    Sandbox sandbox;
    sandbox.seed();
    const std::string origin = sandbox.origin().string();
    const std::string other = (sandbox.root() / "other.git").string();
    struct Case {
        std::vector<Args> config;  ///< "git config" runs in a fresh clone
        std::string expected;
    };
    // A push URL equal to the fetch URL passes, but the same URL listed twice fails. For refspecs
    // the destination decides, with or without the plus sign: tags pass, refs/heads does not, and
    // having no refspec passes. The last case adds to the refspec that clone wrote, so the bad
    // byte follows 35 bytes, a line feed and 12 more bytes: index 48, counted from zero.
    const Case cases[] = {
        {{}, "ok"},
        {{{"remote.origin.pushurl", origin}}, "ok"},
        {{{"remote.origin.pushurl", other}}, kUrls},
        {{{"--add", "remote.origin.url", origin}}, kUrls},
        {{{"remote.origin.pushurl", origin}, {"--add", "remote.origin.pushurl", origin}}, kUrls},
        {{{"--unset-all", "remote.origin.fetch"}}, "ok"},
        {{{"--add", "remote.origin.fetch", "refs/tags/*:refs/tags/*"}}, "ok"},
        {{{"remote.origin.fetch", "+refs/heads/*:refs/heads/*"}}, kBranches},
        {{{"--add", "remote.origin.fetch", "refs/heads/main:refs/heads/main"}}, kBranches},
        {{{"--add", "remote.origin.fetch", "refs/x:refs/\xff"}},
         "invalid utf-8 sequence of 1 bytes from index " +
             std::to_string(std::string("+refs/heads/*:refs/remotes/origin/*\nrefs/x:refs/").size())},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "s" + std::to_string(n++);
        fs::path dir = sandbox.clone(name);
        for (Args config : c.config) {
            config.insert(config.begin(), "config");
            sandbox.git_ok(dir, config);
        }
        EXPECT_EQ(outcome(advance_to_v1(sandbox, dir, name)), c.expected) << name;
        bool pushed = !sandbox.origin_id("refs/quill/series/" + name).empty();
        EXPECT_EQ(pushed, c.expected == "ok") << name;
        // Series and tag must arrive together or not at all, so a refused case leaves neither on
        // origin.
        EXPECT_EQ(sandbox.origin_id("refs/tags/review/" + name + "/v1").empty(), !pushed) << name;
    }
}

// A status other than 0 (values) and 1 (none set) from "git config".
TEST(Advance, UnreadableFetchConfiguration) {
    Sandbox sandbox;
    sandbox.seed();
    fs::path dir = sandbox.clone("author");
    fs::path hook = sandbox.root() / "hook";
    // Quill puts a -c pair in front of the git subcommand, which makes the subcommand the third
    // argument here. A config call thus ends with status 3, and the calls before it go through.
    write_script(hook, "[ \"$3\" != config ] || exit 3\n");
    EXPECT_TRUE(fails_with(
        sandbox.quill(dir, {"publish", "topic", "-m", "x"}, {{"QUILL_GIT_HOOK", hook.string()}}),
        "publish not confirmed: cannot read remote.origin.fetch; check origin before retrying"));
    EXPECT_EQ(sandbox.origin_id("refs/quill/series/topic"), "");
}

/// Version 1 of topic published, and a new commit to publish next.
class AdvanceOnAHead : public ::testing::Test {
protected:
    // The order matters: old_head is read after the first publish and before a test moves the
    // series again, and the new commit stays in the clone until a test pushes it.
    void SetUp() override {
        sandbox.seed();
        dir = sandbox.clone("author");
        ASSERT_EQ(sandbox.quill(dir, {"publish", "topic", "-m", "one"}).status, 0);
        old_head = sandbox.origin_id("refs/quill/series/topic");
        reviewed = sandbox.commit(dir, "file", "two\n");
    }
    Sandbox sandbox;
    fs::path dir;
    std::string old_head;
    std::string reviewed;
};

TEST_F(AdvanceOnAHead, StateCommitShape) {
    // A commit without parents that no reference names, so it can appear among the parents below
    // only because it was passed to advance.
    std::string extra = sandbox.git_ok(dir, {"commit-tree", "HEAD^{tree}", "-m", "elsewhere"});
    sandbox.git_ok(dir, {"tag", "-a", "-m", "two", "review/topic/v2"});
    sandbox.git_ok(dir, {"tag", "-a", "-m", "same", "review/same/v1"});
    std::string t2 = sandbox.git_ok(dir, {"rev-parse", "refs/tags/review/topic/v2"});
    std::string same = sandbox.git_ok(dir, {"rev-parse", "refs/tags/review/same/v1"});
    const std::string kLanded = "landed\ndestination: origin refs/heads/main";
    std::string tree = sandbox.object_id(dir, reviewed + "^{tree}");
    {
        InSandbox in(sandbox, dir);
        LoggedGit logged(sandbox);
        Result<Series> topic = series("topic");
        ASSERT_TRUE(topic);
        EXPECT_EQ(outcome(topic->advance("topic", 2, t2, kLanded, extra,
                                         RefUpdate("refs/tags/review/topic/v2", "", t2))),
                  "ok");
        Result<Series> fresh = series("same");
        ASSERT_TRUE(fresh);
        // The further parent passed here is the reviewed commit itself, since the tag was made on
        // it. The series has no earlier head to add either, so a single parent remains.
        EXPECT_EQ(outcome(fresh->advance("same", 1, same, "open", reviewed, std::nullopt)), "ok");
    }
    struct Case {
        std::string series;
        std::string parents;  ///< as rev-list prints them after the commit
        std::string message;
    };
    const Case cases[] = {
        {"topic", reviewed + " " + old_head + " " + extra, state_message("topic", 2, t2, kLanded)},
        {"same", reviewed, state_message("same", 1, same, "open")},
    };
    for (const Case& c : cases) {
        std::string head = sandbox.origin_id("refs/quill/series/" + c.series);
        ASSERT_FALSE(head.empty()) << c.series;
        EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"rev-list", "--parents", "-n1", head}),
                  head + " " + c.parents);
        EXPECT_EQ(sandbox.origin_id(head + "^{tree}"), tree);
        std::string raw = sandbox.git(sandbox.origin(), {"cat-file", "commit", head}).out;
        // The headers of a raw commit object end at the first blank line, so skipping its two line
        // feeds leaves the message alone.
        EXPECT_EQ(raw.substr(raw.find("\n\n") + 2), c.message) << c.series;
    }
    // git would drop a repeated parent itself; it is not passed at all.
    std::vector<Args> written;
    for (const Args& command : sandbox.commands()) {
        if (command.front() == "commit-tree") written.push_back(command);
    }
    std::vector<Args> expected = {
        {"commit-tree", tree, "-p", reviewed, "-p", old_head, "-p", extra, "-m",
         "quill-state 1\nversion topic/v2\ntag " + t2 + "\n" + kLanded},
        {"commit-tree", tree, "-p", reviewed, "-m",
         "quill-state 1\nversion same/v1\ntag " + same + "\nopen"},
    };
    EXPECT_EQ(written, expected) << shown(written);
    EXPECT_EQ(sandbox.origin_id("refs/tags/review/topic/v2"), t2);
    EXPECT_EQ(sandbox.origin_id("refs/tags/review/same/v1"), "") << "no extra update given";
}

// The children of a publish onto an existing head, from the URL check on.
TEST_F(AdvanceOnAHead, Children) {
    sandbox.clear_log();
    ASSERT_EQ(sandbox.quill(dir, {"publish", "topic", "-m", "two"}).status, 0);

    std::string tag = sandbox.origin_id("refs/tags/review/topic/v2");
    std::string head = sandbox.origin_id("refs/quill/series/topic");
    // The tag is resolved to its tree and commit before anything is written. The first lease ties
    // the series to the observed head; the empty one after the tag name demands that origin has no
    // such tag. With --atomic, one failed lease stops both updates. Mirror is switched off because
    // git refuses explicit refspecs for a mirror remote.
    std::vector<Args> expected = {
        {"remote", "get-url", "--push", "--all", "origin"},
        {"remote", "get-url", "origin"},
        {"config", "--get-all", "remote.origin.fetch"},
        {"rev-parse", "--verify", tag + "^{tree}"},
        {"rev-parse", "--verify", tag + "^{commit}"},
        {"commit-tree", sandbox.origin_id(reviewed + "^{tree}"), "-p", reviewed, "-p", old_head,
         "-m", "quill-state 1\nversion topic/v2\ntag " + tag + "\nopen"},
        {"-c", "remote.origin.mirror=false", "push", "--atomic", "--no-follow-tags",
         "--recurse-submodules=no", "--force-with-lease=refs/quill/series/topic:" + old_head,
         "--force-with-lease=refs/tags/review/topic/v2:", "origin",
         head + ":refs/quill/series/topic", tag + ":refs/tags/review/topic/v2"},
    };
    std::vector<Args> all = sandbox.commands();
    // Must hold before the next line, which steps back from the end by the expected count and
    // would otherwise leave the vector.
    ASSERT_GE(all.size(), expected.size()) << shown(all);
    EXPECT_EQ(std::vector<Args>(all.end() - expected.size(), all.end()), expected) << shown(all);
}

TEST(Advance, ConfiguredMirrorDoesNotWidenThePush) {
    Sandbox sandbox;
    sandbox.seed();
    fs::path dir = sandbox.clone("author");
    sandbox.git_ok(dir, {"config", "remote.origin.mirror", "true"});
    sandbox.git_ok(dir, {"branch", "side"});
    sandbox.git_ok(dir, {"tag", "unrelated"});
    ASSERT_NE(sandbox.git(dir, {"push", "origin", "HEAD:refs/heads/x"}).status, 0)
        << "the mirror setting is in force for plain pushes";

    EXPECT_TRUE(succeeds_with(sandbox.quill(dir, {"publish", "topic", "-m", "x"}),
                              "review/topic/v1\n"));
    EXPECT_NE(sandbox.origin_id("refs/quill/series/topic"), "");
    EXPECT_EQ(sandbox.origin_id("refs/heads/side"), "");
    EXPECT_EQ(sandbox.origin_id("refs/tags/unrelated"), "");
}

TEST(Advance, TagMissingLocallyPushesNothing) {
    Sandbox sandbox;
    sandbox.seed();
    fs::path author = sandbox.clone("author");
    fs::path other = sandbox.clone("other");
    // Both clones exist before the tag does, so the other one lacks the tag object although origin
    // already has it.
    std::string tag = push_tag(sandbox, author, "topic/v1");
    InSandbox in(sandbox, other);
    LoggedGit logged(sandbox);
    Result<Series> topic = series("topic");
    ASSERT_TRUE(topic);
    EXPECT_EQ(outcome(topic->advance("topic", 1, tag, "open", std::nullopt, std::nullopt)),
              "git rev-parse failed (exit code: 128)");
    // The tree lookup needs the tag object locally. As the last command in the log, it shows that
    // advance stopped there.
    EXPECT_EQ(sandbox.commands().back(), (Args{"rev-parse", "--verify", tag + "^{tree}"}))
        << "no state commit, no push";
    EXPECT_EQ(sandbox.origin_id("refs/quill/series/topic"), "");
}

// Two clones publish from the same observed state: each run waits right
// before its push until the other has got there too.
TEST(Advance, ConcurrentPublishesOneWins) {
    Sandbox sandbox;
    sandbox.seed();
    const fs::path dirs[] = {sandbox.clone("a"), sandbox.clone("b")};
    fs::path observer = sandbox.clone("observer");
    fs::path hook = sandbox.root() / "barrier-hook";
    // The spaces around the argument list let the pattern match push only as a whole word. Each
    // party creates a file under its own name and waits for both; after 3000 pauses of 0.01
    // seconds, about 30 seconds, the hook fails instead. Without the wait, one run could finish
    // before the other looks at origin.
    write_script(hook,
                 "case \" $* \" in *\" push \"*)\n"
                 "  : >\"$QUILL_BARRIER/$QUILL_PARTY\"\n"
                 "  i=0\n"
                 "  until [ -e \"$QUILL_BARRIER/a\" ] && [ -e \"$QUILL_BARRIER/b\" ]; do\n"
                 "    i=$((i + 1)); [ \"$i\" -le 3000 ] || exit 1; sleep 0.01\n"
                 "  done;;\n"
                 "esac\n");
    for (int round = 1; round <= 20; ++round) {
        const std::string version = std::to_string(round);
        // Each round needs a new directory, as files left from the previous one would open the
        // barrier at once.
        fs::path barrier = sandbox.root() / ("barrier-" + version);
        fs::create_directories(barrier);
        Outcome results[2];
        std::thread runs[2];
        for (int party = 0; party < 2; ++party) {
            std::string name = party == 0 ? "a" : "b";
            Env env = {{"QUILL_GIT_HOOK", hook.string()},
                       {"QUILL_BARRIER", barrier.string()},
                       {"QUILL_PARTY", name},
                       {"QUILL_GIT_LOG", (sandbox.root() / (name + ".log")).string()}};
            // party, name and env are copied because they end with the loop pass, while the thread
            // may still be running. results and dirs are shared by reference: each thread writes
            // only its own element, and the joins below come before any reading.
            runs[party] = std::thread([&, party, name, env] {
                results[party] = sandbox.quill(dirs[party], {"publish", "topic", "-m", name}, env);
            });
        }
        for (std::thread& run : runs) run.join();

        // Two failures would make party 1 the winner and two successes party 0; either way one of
        // the two assertions below fails.
        int winner = results[0].status == 0 ? 0 : 1;
        const Outcome& won = results[winner];
        const Outcome& lost = results[1 - winner];
        ASSERT_TRUE(succeeds_with(won, "review/topic/v" + version + "\n")) << "round " << round;
        ASSERT_TRUE(fails_with(lost, "publish not confirmed: git -c failed (exit code: 1); check "
                                     "origin before retrying"))
            << "round " << round;

        const std::string ref = "refs/tags/review/topic/v" + version;
        EXPECT_NE(sandbox.git(dirs[1 - winner], {"rev-parse", "--verify", ref}).status, 0);
        EXPECT_EQ(sandbox.origin_id(ref), sandbox.git_ok(dirs[winner], {"rev-parse", ref}));
        // Reads the result through a third clone that took no part in the race. The latest version
        // equals the round, as exactly one publish succeeds in each.
        InSandbox in(sandbox, observer);
        Result<Series> topic = series("topic");
        ASSERT_TRUE(topic) << topic.error().message();
        EXPECT_EQ(topic->disposition, "open");
        EXPECT_EQ(topic->latest(), static_cast<std::uint64_t>(round));
    }
}

}  // namespace
}  // namespace quill::test
