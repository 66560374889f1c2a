#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "served.h"

namespace quill::test {
namespace {

/// The line git shows the pusher for one refusal of the guard.
std::string refusal(const std::string& ref, const std::string& reason) {
    return "remote: git-quill-guard: " + ref + ": " + reason;
}

// A guarded origin behind a real server's authentication, as a team sets it
// up: alice, the maintainer, bob and "Jane Doe" (a name that is no reviewer
// name) each with an account of their own, and a way in that names nobody
// (an anonymous location, a key without a forced identity). The server
// hands the user's name to the guard. Bob has published topic/v1.
class GuardedServer : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        SKIP_UNLESS_SERVED(GetParam());
        sandbox.seed();
        sandbox.guard_origin(sandbox.origin());
        remote = std::make_unique<Remote>(sandbox, GetParam(),
                                          std::vector<std::string>{"alice", "bob", "Jane Doe", ""});
        sandbox.git_ok(sandbox.origin(),
                       {"config", "quill.guard.identityVariable", remote->identity_variable()});
        sandbox.git_ok(sandbox.origin(), {"config", "quill.guard.maintainer", "alice"});
        alice = remote->clone_as(sandbox, "alice", "alice");
        bob = remote->clone_as(sandbox, "bob", "bob");
        jane = remote->clone_as(sandbox, "Jane Doe", "jane");
        nobody = remote->clone_as(sandbox, "", "nobody");
        publish(bob, "topic", "topic.txt");
    }

    /// A commit of `file` in `dir`, published as the next version of `series`.
    void publish(const fs::path& dir, const std::string& series, const std::string& file) {
        sandbox.commit(dir, file, series + "\n", "work on " + series);
        Outcome done = sandbox.quill(dir, {"publish", series, "-m", series});
        ASSERT_EQ(done.status, 0) << done.err << remote->log();
    }

    /// What every reference of origin holds.
    std::string origin_refs() const { return references(sandbox, sandbox.origin()); }

    Sandbox sandbox;
    std::unique_ptr<Remote> remote;
    fs::path alice, bob, jane, nobody;
};

TEST_P(GuardedServer, AcceptsWhatEachUserMayDo) {
    // Anyone publishes; each replies as themselves; the maintainer lands and closes.
    publish(jane, "side", "side.txt");
    const std::vector<std::pair<fs::path, Args>> steps = {
        {bob, {"reply", "topic/v1", "--as", "bob", "-m", "Verdict: approve"}},
        {alice, {"reply", "topic/v1", "--as", "alice", "-m", "Verdict: approve"}},
        {alice, {"land", "topic/v1", "--into", "main"}},
        {alice, {"close", "side/v1", "-m", "not needed"}},
    };
    for (const auto& [who, args] : steps) {
        Outcome run = sandbox.quill(who, args);
        EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
    }
    EXPECT_EQ(sandbox.origin_id("refs/notes/reviews/bob"),
              sandbox.object_id(bob, "refs/notes/reviews/bob"));
    EXPECT_EQ(sandbox.origin_id("refs/notes/reviews/alice"),
              sandbox.object_id(alice, "refs/notes/reviews/alice"));
    EXPECT_EQ(sandbox.origin_id("refs/heads/main"),
              sandbox.origin_id("refs/tags/review/topic/v1^{commit}"));
    Outcome listed = sandbox.quill(bob, {"list", "--open"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "");
}

// Forged commands of git-quill fail with its own report, git's line of the
// guard's refusal before it, and origin untouched.
TEST_P(GuardedServer, RefusesForgedCommands) {
    sandbox.commit(nobody, "other.txt", "other\n");
    const std::string before = origin_refs();

    struct Case {
        std::string name;
        fs::path who;
        Args args;
        std::string report;  ///< how the report line starts
        std::vector<std::string> refusals;
    };
    const std::string series = "refs/quill/series/topic";
    const std::vector<Case> cases = {
        {"reply as another reviewer",
         bob,
         {"reply", "topic/v1", "--as", "alice", "-m", "Verdict: approve"},
         "",
         {refusal("refs/notes/reviews/alice", "notes of another reviewer")}},
        {"landing by a non-maintainer",
         bob,
         {"land", "topic/v1", "--into", "main"},
         "landing not confirmed: ",
         {refusal(series, "only a maintainer may land or close")}},
        {"closing by a non-maintainer",
         bob,
         {"close", "topic/v1", "-m", "mine"},
         "",
         {refusal(series, "only a maintainer may land or close")}},
        // A name that is no reviewer name never replies: git-quill refuses
        // it as REVIEWER, the guard any other name.
        {"reply under a name that is no reviewer name",
         jane,
         {"reply", "topic/v1", "--as", "Jane Doe", "-m", "Verdict: approve"},
         "invalid ref component: \"Jane Doe\"",
         {}},
        {"reply of a name that is no reviewer name as a valid one",
         jane,
         {"reply", "topic/v1", "--as", "jane", "-m", "Verdict: approve"},
         "",
         {refusal("refs/notes/reviews/jane", "notes of another reviewer")}},
        {"publish without an identity",
         nobody,
         {"publish", "other", "-m", "other"},
         "publish not confirmed: ",
         {refusal("refs/quill/series/other", "no authenticated pusher"),
          refusal("refs/tags/review/other/v1", "no authenticated pusher")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome run = sandbox.quill(c.who, c.args);
        ASSERT_TRUE(fails_once(run));
        EXPECT_TRUE(report(run).starts_with(c.report)) << run.err;
        for (const std::string& line : c.refusals)
            EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
        EXPECT_EQ(origin_refs(), before);
    }
}

// The same refusals for pushes made by hand with plain git.
TEST_P(GuardedServer, RefusesForgedPlainPushes) {
    const std::string tag = sandbox.origin_id("refs/tags/review/topic/v1");
    const std::string reviewed = sandbox.origin_id("refs/tags/review/topic/v1^{commit}");
    const std::string head = sandbox.origin_id("refs/quill/series/topic");
    // A state commit as land and close write it, made by hand in `dir`.
    auto state = [&](const fs::path& dir, const std::string& disposition) {
        sandbox.git_ok(dir, {"fetch", "--quiet", "origin", "refs/quill/series/topic"});
        return sandbox.git_ok(
            dir, {"commit-tree", reviewed + "^{tree}", "-p", reviewed, "-p", head, "-m",
                  "quill-state 1\nversion topic/v1\ntag " + tag + "\n" + disposition});
    };
    const std::string landing =
        "landed\ndestination: origin refs/heads/main\nobserved tip: " + reviewed +
        "\nlanding commit: " + reviewed + "\nevidence: reachable";
    const std::string before = origin_refs();

    struct Case {
        std::string name;
        fs::path who;
        std::function<Args()> push;  ///< the arguments after "git push origin"
        std::string refused;         ///< git's line of the guard's refusal
    };
    const std::vector<Case> cases = {
        {"notes as another reviewer", bob,
         [&] {
             sandbox.git_ok(bob, {"notes", "--ref=reviews/alice", "add", "-m", "Verdict: approve",
                                  "review/topic/v1"});
             return Args{"refs/notes/reviews/alice"};
         },
         refusal("refs/notes/reviews/alice", "notes of another reviewer")},
        {"landing by a non-maintainer", bob,
         [&] {
             return Args{"--atomic", reviewed + ":refs/heads/main",
                         state(bob, landing) + ":refs/quill/series/topic"};
         },
         refusal("refs/quill/series/topic", "only a maintainer may land or close")},
        {"closing by a non-maintainer", bob,
         [&] { return Args{state(bob, "closed\nreason: mine") + ":refs/quill/series/topic"}; },
         refusal("refs/quill/series/topic", "only a maintainer may land or close")},
        {"tag deletion by the maintainer", alice, [] { return Args{":refs/tags/review/topic/v1"}; },
         refusal("refs/tags/review/topic/v1", "review tags are never moved or deleted")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args push = {"push", "origin"};
        for (std::string& arg : c.push()) push.push_back(std::move(arg));
        Outcome pushed = sandbox.git(c.who, push);
        EXPECT_NE(pushed.status, 0);
        EXPECT_NE(pushed.err.find(c.refused), std::string::npos) << pushed.err;
        EXPECT_NE(pushed.err.find("pre-receive hook declined"), std::string::npos) << pushed.err;
        EXPECT_EQ(origin_refs(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, GuardedServer,
                         ::testing::Values(Transport::Http, Transport::Ssh),
                         [](const auto& p) { return transport_name(p.param); });

}  // namespace
}  // namespace quill::test
