#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "served.h"

namespace quill::test {
namespace {

// Each command meets an origin that fails it: a hook that refuses the push,
// an origin that cannot be reached, a server that stops during the command,
// a receive-pack that dies in the middle of a push, a reference locked on
// origin. Every time: status 1, one report, origin unchanged, and at home
// only the references that a failed command may leave.

enum class Fault {
    Refused,      // pre-receive hook exits 1
    Unreachable,  // no origin at that URL (a missing path, or a closed port)
    StoppedAt,    // the server is stopped right before a git call of the command
    DiesInPush,   // receive-pack is killed from its pre-receive hook
    Locked,       // a .lock file beside a reference that the push moves
};

struct Case {
    std::string label;
    Fault fault;
    std::string actor;  ///< the clone that runs the command
    Args args;
    std::string report;  ///< how the one report line begins
    std::string detail = "";  ///< StoppedAt: the git subcommand; Locked: the locked reference
    std::set<std::string> may_change = {};  ///< local references a failed run may write
};

const std::string kTag = "refs/tags/review/topic/v1";
const std::string kNotes = "refs/notes/reviews/qa";

std::vector<Case> cases() {
    const Args publish = {"publish", "topic", "-m", "second try"};
    const Args reply = {"reply", "topic/v1", "--as", "qa", "-m", "Verdict: approve"};
    const Args land = {"land", "topic/v1", "--into", "main"};
    const Args close = {"close", "topic/v1", "-m", "given up"};
    const Args list = {"list", "--open"};
    const Args status = {"status", "topic"};
    const Args open = {"open", "topic/v1", "REVIEW"};
    const std::string unconfirmed = "publish not confirmed: git -c failed (exit code: ";
    const std::string not_landed = "landing not confirmed: git -c failed (exit code: ";
    const std::string pushed = "git -c failed (exit code: ";
    const std::string listed = "git ls-remote failed";
    const std::string fetched = "git fetch failed";
    const std::set<std::string> reviewer = {kTag, kNotes};
    return {
        {"publish refused", Fault::Refused, "author", publish, unconfirmed},
        {"publish unreachable", Fault::Unreachable, "author", publish, listed},
        {"publish stopped at push", Fault::StoppedAt, "author", publish, unconfirmed, "push"},
        {"publish dies in push", Fault::DiesInPush, "author", publish, unconfirmed},
        {"publish lifecycle locked", Fault::Locked, "author", publish, unconfirmed,
         "refs/quill/series/topic"},
        {"publish tag locked", Fault::Locked, "author", publish, unconfirmed,
         "refs/tags/review/topic/v2"},
        {"reply refused", Fault::Refused, "reviewer", reply, pushed, "", reviewer},
        {"reply unreachable", Fault::Unreachable, "reviewer", reply, listed},
        {"reply stopped at fetch", Fault::StoppedAt, "reviewer", reply, fetched, "fetch"},
        {"reply stopped at push", Fault::StoppedAt, "reviewer", reply, pushed, "push", reviewer},
        {"reply dies in push", Fault::DiesInPush, "reviewer", reply, pushed, "", reviewer},
        {"reply notes locked", Fault::Locked, "reviewer", reply, pushed, kNotes, reviewer},
        {"land refused", Fault::Refused, "maintainer", land, not_landed},
        {"land unreachable", Fault::Unreachable, "maintainer", land, listed},
        {"land stopped at fetch", Fault::StoppedAt, "maintainer", land, fetched, "fetch"},
        {"land stopped at push", Fault::StoppedAt, "maintainer", land, not_landed, "push"},
        {"land dies in push", Fault::DiesInPush, "maintainer", land, not_landed},
        {"land lifecycle locked", Fault::Locked, "maintainer", land, not_landed,
         "refs/quill/series/topic"},
        {"land branch locked", Fault::Locked, "maintainer", land, not_landed, "refs/heads/main"},
        {"close refused", Fault::Refused, "maintainer", close, pushed},
        {"close unreachable", Fault::Unreachable, "maintainer", close, listed},
        {"close stopped at push", Fault::StoppedAt, "maintainer", close, pushed, "push"},
        {"close dies in push", Fault::DiesInPush, "maintainer", close, pushed},
        {"close lifecycle locked", Fault::Locked, "maintainer", close, pushed,
         "refs/quill/series/topic"},
        {"list unreachable", Fault::Unreachable, "reviewer", list, listed},
        {"list stopped at fetch", Fault::StoppedAt, "reviewer", list,
         "open series listing is incomplete", "fetch"},
        {"status unreachable", Fault::Unreachable, "reviewer", status, listed},
        {"status stopped at fetch", Fault::StoppedAt, "reviewer", status, fetched, "fetch"},
        {"open unreachable", Fault::Unreachable, "reviewer", open, listed},
        {"open stopped at fetch", Fault::StoppedAt, "reviewer", open, fetched, "fetch"},
    };
}

/// NAME -> ID of every reference in `dir`, HEAD included.
std::map<std::string, std::string> reference_map(const Sandbox& sandbox, const fs::path& dir) {
    std::map<std::string, std::string> refs;
    const std::string all = references(sandbox, dir);
    for (std::string_view line : split_lines(all)) {
        std::size_t space = line.find(' ');
        if (space != std::string_view::npos) refs[std::string(line.substr(0, space))] = line.substr(space + 1);
    }
    return refs;
}

// One test per transport and command, so that they can run side by side.
class Faults : public ::testing::TestWithParam<std::tuple<Transport, std::string>> {};

TEST_P(Faults, FailOnceAndLeaveOnlyWhatIsAllowed) {
    const auto [transport, command] = GetParam();
    SKIP_UNLESS_SERVED(transport);
    const bool served = transport != Transport::Path && transport != Transport::FileUrl;
    for (const Case& c : cases()) {
        if (c.args[0] != command) continue;
        if (c.fault == Fault::StoppedAt && !served) continue;  // no server to stop
        SCOPED_TRACE(c.label);
        Served world(transport);
        Sandbox& sandbox = world.sandbox;
        const fs::path author = world.clone("author");
        const fs::path actor = c.actor == "author" ? author : world.clone(c.actor);
        world.publish(author, "topic", "topic.txt", "first try\n");
        // A second lifecycle head makes list read them through one reader.
        if (command == "list") world.publish(author, "other", "other.txt", "aside\n");
        sandbox.commit(author, "topic.txt", "second try\n");
        Args args = c.args;
        const fs::path review = sandbox.root() / "review";
        for (std::string& arg : args) {
            if (arg == "REVIEW") arg = review.string();
        }

        Env env;
        const fs::path hook = sandbox.origin() / "hooks" / "pre-receive";
        const fs::path lock = sandbox.origin() / (c.detail + ".lock");
        switch (c.fault) {
            case Fault::Refused:
                write_script(hook, "echo 'refused by policy' >&2\nexit 1\n");
                break;
            case Fault::Unreachable:
                if (served) world.remote->stop();
                else sandbox.git_ok(actor, {"remote", "set-url", "origin",
                                            (sandbox.root() / "gone.git").string()});
                break;
            case Fault::StoppedAt:
                env = {{"QUILL_GIT_HOOK", stop_server_before(sandbox, *world.remote, c.detail).string()}};
                break;
            case Fault::DiesInPush:
                write_script(hook, "kill -KILL $PPID\nexit 1\n");
                break;
            case Fault::Locked:
                write_file(lock, "");
                break;
        }

        const std::string origin_before = references(sandbox, sandbox.origin());
        const auto before = reference_map(sandbox, actor);
        Outcome run = sandbox.quill(actor, args, env);
        EXPECT_TRUE(fails_once(run));
        EXPECT_TRUE(report(run).starts_with(c.report)) << run.err;
        EXPECT_EQ(run.out, "");

        // Nothing moved on origin; nothing was left at home but what the command may keep.
        EXPECT_EQ(references(sandbox, sandbox.origin()), origin_before);
        const auto after = reference_map(sandbox, actor);
        std::set<std::string> names;
        for (const auto& [name, id] : before) names.insert(name);
        for (const auto& [name, id] : after) names.insert(name);
        for (const std::string& name : names) {
            auto was = before.find(name), is = after.find(name);
            bool same = was != before.end() && is != after.end() && was->second == is->second;
            if (same) continue;
            EXPECT_TRUE(c.may_change.contains(name)) << name << " changed";
            // A pinned tag is origin's.
            if (name == kTag && is != after.end()) {
                EXPECT_EQ(is->second, world.at_origin(kTag) + " ");
            }
        }
        EXPECT_FALSE(fs::exists(review));

        // Once the fault is gone, the same command goes through.
        if (c.fault == Fault::Refused || c.fault == Fault::DiesInPush || c.fault == Fault::Locked) {
            fs::remove(hook);
            fs::remove(lock);
            Outcome again = sandbox.quill(actor, args);
            EXPECT_EQ(again.status, 0) << again.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transports, Faults,
    ::testing::Combine(::testing::Values(Transport::Path, Transport::Daemon, Transport::Http,
                                         Transport::Ssh),
                       ::testing::Values("publish", "reply", "land", "close", "list", "status",
                                         "open")),
    [](const auto& p) { return transport_name(std::get<0>(p.param)) + "_" + std::get<1>(p.param); });

// origin applies the push and then dies before it can say so: the command
// cannot know and says that it is not confirmed; what went through stays on
// origin, and running the command again finds it.
class AnswerLost : public ::testing::TestWithParam<Transport> {};

TEST_P(AnswerLost, ChangeStaysOnOriginAndTheRerunFindsIt) {
    SKIP_UNLESS_SERVED(GetParam());
    struct Lost {
        Args args;
        std::string report;   ///< how the report begins
        std::string on_origin;  ///< a reference that the lost push did move
        Args rerun;
        std::string rerun_out;  ///< stdout of the rerun; "" when it fails
        std::string rerun_report = "";
    };
    const std::vector<Lost> lost = {
        {{"publish", "topic", "-m", "second try"}, "publish not confirmed: ",
         "refs/tags/review/topic/v2", {"open", "topic/v2", "REVIEW"}, ""},
        {{"reply", "topic/v1", "--as", "qa", "-m", "first note"}, "git -c failed", kNotes,
         {"reply", "topic/v1", "--as", "qa", "-m", "second note"}, ""},
        {{"land", "topic/v1", "--into", "main"}, "landing not confirmed: ", "refs/heads/main",
         {"land", "topic/v1", "--into", "main"},
         "already landed topic/v1 on origin refs/heads/main\n"},
        {{"close", "topic/v1", "-m", "given up"}, "git -c failed", "refs/quill/series/topic",
         {"close", "topic/v1", "-m", "given up"}, "",
         "series is terminal; publish follow-up work as a new series"},
    };
    for (const Lost& c : lost) {
        SCOPED_TRACE(c.args[0]);
        Served world(GetParam());
        Sandbox& sandbox = world.sandbox;
        const fs::path author = world.clone("author");
        world.publish(author, "topic", "topic.txt", "first try\n");
        sandbox.commit(author, "topic.txt", "second try\n");
        Args rerun = c.rerun;
        for (std::string& arg : rerun) {
            if (arg == "REVIEW") arg = (sandbox.root() / "review").string();
        }
        const std::string moved_before = world.at_origin(c.on_origin);
        // Refs are committed on origin when this hook hears "committed";
        // receive-pack dies right there, before it reports to the client.
        write_script(sandbox.origin() / "hooks" / "reference-transaction",
                     "cat >/dev/null\n[ \"$1\" = committed ] && kill -KILL $PPID\nexit 0\n");

        Outcome run = sandbox.quill(author, c.args);
        EXPECT_TRUE(fails_once(run));
        EXPECT_TRUE(report(run).starts_with(c.report)) << run.err;
        EXPECT_NE(world.at_origin(c.on_origin), moved_before) << "the push did not go through";
        // origin is whole: its lifecycle head agrees with its latest tag.
        Outcome status = sandbox.quill(author, {"status", "topic"});
        EXPECT_EQ(status.status, 0) << status.err;

        fs::remove(sandbox.origin() / "hooks" / "reference-transaction");
        Outcome again = sandbox.quill(author, rerun);
        if (c.rerun_report.empty()) {
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_EQ(again.out, c.rerun_out);
        } else {
            EXPECT_TRUE(fails_once(again));
            EXPECT_EQ(report(again), c.rerun_report);
        }
        if (c.args[0] == "publish") {
            // The rolled-back tag comes back as origin's when the version is opened.
            EXPECT_EQ(sandbox.git_ok(author, {"rev-parse", "refs/tags/review/topic/v2"}),
                      world.at_origin("refs/tags/review/topic/v2"));
        }
        if (c.args[0] == "reply") {
            // Both notes on origin, the first once.
            std::string note = sandbox.git_ok(
                sandbox.origin(), {"notes", "--ref=" + kNotes, "show", world.at_origin(kTag)});
            EXPECT_EQ(note, "first note\n\nsecond note");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, AnswerLost,
                         ::testing::Values(Transport::Path, Transport::Daemon, Transport::Http,
                                           Transport::Ssh),
                         [](const auto& p) { return transport_name(p.param); });

}  // namespace
}  // namespace quill::test
