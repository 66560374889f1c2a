/*
 * Runs the land command end to end against a sandboxed origin and checks its output, origin's
 * refs, the lifecycle record and the git children it started. Topic supplies the usual start,
 * topic/v1 published on a branch off main, and the tests shape main before they land it. the_push
 * and observed_destination read the sandbox's call log, so the log is cleared just before a run
 * whose children matter. Where a refusal must leave origin alone, a snapshot of its refs from
 * before the run is compared with one from after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "world.h"

namespace quill::test {
namespace {

const std::string kMain = "refs/heads/main";
const std::string kLifecycle = "refs/quill/series/topic";
const std::string kTag = "refs/tags/review/topic/v1";

// Builds the disposition part that state_message wraps into the full record. The destination is
// the full ref name even when a test passed plain "main", and there is no newline after the
// evidence.
std::string landing_record(const std::string& tip, const std::string& commit,
                           const std::string& evidence) {
    return "landed\ndestination: origin refs/heads/main\nobserved tip: " + tip +
           "\nlanding commit: " + commit + "\nevidence: " + evidence;
}

// Respells a commit ID, so "a1b2" becomes "A1B2" and still names the same object. The lambda takes
// unsigned char because std::toupper is undefined for negative values.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Gives the other spelling of an ID that upper produced. The two differ only where the ID has hex
// letters.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// The one push of a run, without the runner's leading options.
Args the_push(const Sandbox& sandbox) {
    // Stays empty when nothing was pushed, which callers use to show that a run left origin alone.
    Args found;
    for (const GitCall& call : sandbox.calls()) {
        Args args = call.command();
        // Searches the whole command, since land's push begins with "-c
        // remote.origin.mirror=false" and "push" is not its first word.
        if (std::find(args.begin(), args.end(), "push") != args.end()) {
            // The expectation does not stop the loop, so after a failure the last push is the one
            // returned.
            EXPECT_TRUE(found.empty()) << "more than one push";
            found = args;
        }
    }
    return found;
}

// Tells whether land asked origin about the destination branch. The --refs option marks that
// query; an ls-remote without it does not count.
bool observed_destination(const Sandbox& sandbox) {
    for (const GitCall& call : sandbox.calls()) {
        Args args = call.command();
        if (!args.empty() && args[0] == "ls-remote" &&
            std::find(args.begin(), args.end(), "--refs") != args.end()) {
            return true;
        }
    }
    return false;
}

/// topic/v1 published on a branch off main; main as the setup leaves it.
struct Topic {
    // Publishes first, because the tag and the lifecycle head exist on origin only after that. The
    // three IDs are read once and stay as they were before any landing.
    explicit Topic(const std::string& object_format = "sha1") : world(object_format) {
        reviewed = world.publish("topic", "topic.txt");
        tag = world.at_origin(kTag);
        head = world.at_origin(kLifecycle);
    }

    /// Puts the reviewed commit on origin's main by hand.
    void push_to_main() {
        // Needs no force while main is where the setup left it, since topic branches off main and
        // the push is a fast-forward.
        world.sandbox.git_ok(world.work, {"push", "--quiet", "origin", "topic:refs/heads/main"});
    }

    /// A commit on main that carries the change under another ID.
    std::string squash() { return world.main_commit("topic.txt", "change\n"); }

    World world;
    std::string reviewed;
    // ID of the tag object itself, not of the commit it points at, so it is refused as a landing
    // commit.
    std::string tag;
    // Lifecycle head before landing: the second parent of the landed state and the value its lease
    // expects.
    std::string head;
};

// Where origin's main stands relative to the reviewed commit: exactly on it, past it, an ancestor
// of it, on a line of its own, or holding the same change under another ID.
enum class Before { AtTip, Contained, Behind, Diverged, Squashed };

TEST(Land, EveryOutcome) {
    struct Case {
        std::string name;
        Before setup;
        std::string branch;
        // Options placed after --into. The attested case ends in a bare --commit, and the ID is
        // appended once the squash commit exists.
        Args mode;
        std::string evidence;  ///< as printed; empty for the refusal
    };
    const Case cases[] = {
        {"integrate at tip", Before::AtTip, "main", {}, "reachable"},
        {"integrate contained", Before::Contained, "main", {}, "reachable"},
        {"record-only at tip", Before::AtTip, "main", {"--record-only"}, "reachable"},
        {"record-only contained", Before::Contained, "refs/heads/main", {"--record-only"},
         "reachable"},
        {"fast-forward", Before::Behind, "main", {}, "fast-forward"},
        {"merge", Before::Diverged, "refs/heads/main", {}, "merge"},
        {"record-only refused", Before::Diverged, "main", {"--record-only"}, ""},
        {"attested", Before::Squashed, "main", {"--record-only", "--commit"},
         "maintainer-attested"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a world of its own, because a landed series is terminal and a second
        // land would only report the first.
        Topic topic;
        const Sandbox& sandbox = topic.world.sandbox;
        Args mode = c.mode;
        std::string attested;
        switch (c.setup) {
            case Before::AtTip: topic.push_to_main(); break;
            case Before::Contained:
                topic.push_to_main();
                topic.world.main_commit("later.txt");
                break;
            case Before::Behind: break;
            case Before::Diverged: topic.world.main_commit("other.txt"); break;
            case Before::Squashed:
                // Uppercase on purpose: the output and the record are expected to repeat the ID as
                // it was typed, not as git prints it.
                attested = upper(topic.squash());
                // Puts a later commit on top, so the attested commit is reachable from main
                // without being its tip.
                topic.world.main_commit("later.txt");
                mode.push_back(attested);
                break;
        }
        // Taken after the setup and before land, so tip is the value land observes and leases on.
        std::string tip = topic.world.at_origin(kMain);
        std::string before = topic.world.origin_refs();
        Args args = {"land", "topic/v1", "--into", c.branch};
        args.insert(args.end(), mode.begin(), mode.end());
        // Drops the calls logged during setup, leaving the_push only those of this land.
        sandbox.clear_log();
        Outcome landed = topic.world.quill(args);

        if (c.evidence.empty()) {
            EXPECT_TRUE(fails_with(
                landed, "topic/v1 is not in origin/main; --record-only cannot integrate it"));
            EXPECT_EQ(topic.world.origin_refs(), before);
            continue;
        }
        // Only these two outcomes change main. The others find the change already there and write
        // just the lifecycle record.
        bool moves = c.evidence == "fast-forward" || c.evidence == "merge";
        std::string now = topic.world.at_origin(kMain);
        // A merge commit's ID cannot be known beforehand, so it is read back from origin. An
        // attested landing is the typed ID, and otherwise the reviewed commit itself lands.
        std::string landing = c.evidence == "merge" ? now
                              : attested.empty()    ? topic.reviewed
                                                    : attested;
        EXPECT_TRUE(succeeds_with(landed, "landed topic/v1 (" + c.evidence +
                                              ") on origin refs/heads/main at " + landing + "\n"));
        // In the contained cases main stays on the later commit although the landing names the
        // earlier one. For a merge, landing was read from now, so the parents checked next carry
        // the proof.
        EXPECT_EQ(now, moves ? landing : tip);
        if (c.evidence == "merge") {
            // The old tip comes first, which keeps main's first-parent line intact; the reviewed
            // commit is second.
            EXPECT_EQ(topic.world.parents(now), (std::vector<std::string>{tip, topic.reviewed}));
            EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"show", "-s", "--format=%B", now}),
                      "Merge topic/v1 into refs/heads/main");
        }

        // The record describes main as the push leaves it. A fast-forward prints "fast-forward"
        // but records the reviewed commit as observed tip with evidence "reachable", because by
        // then the landing is on the branch.
        std::string recorded_tip = moves ? landing : tip;
        std::string recorded_evidence = moves ? "reachable" : c.evidence;
        EXPECT_EQ(topic.world.record("topic"),
                  state_message("topic", 1, topic.tag,
                                landing_record(recorded_tip, landing, recorded_evidence)));
        std::string state = topic.world.at_origin(kLifecycle);
        std::vector<std::string> parents = {topic.reviewed, topic.head};
        // The tip becomes a third parent only when it is not already the first. At tip or after a
        // fast-forward there are two parents; a contained landing adds the later commit, and a
        // merge adds the merge commit.
        if (recorded_tip != topic.reviewed) parents.push_back(recorded_tip);
        EXPECT_EQ(topic.world.parents(state), parents);

        // The options override user configuration: a mirror remote rejects explicit refspecs, and
        // followTags or submodule settings could push more than intended. With --atomic the record
        // and main move together or not at all, and the lease fails if another writer advanced the
        // series.
        Args push = {"-c", "remote.origin.mirror=false", "push", "--atomic", "--no-follow-tags",
                     "--recurse-submodules=no", "--force-with-lease=" + kLifecycle + ":" + topic.head};
        // Main is leased only when it is pushed too. The arguments are compared in order, so both
        // leases precede the remote and both refspecs follow it.
        if (moves) push.push_back("--force-with-lease=refs/heads/main:" + tip);
        push.push_back("origin");
        push.push_back(state + ":" + kLifecycle);
        if (moves) push.push_back(landing + ":refs/heads/main");
        EXPECT_EQ(the_push(sandbox), push);
    }
}

TEST(Land, RepeatedLandReportsTheEarlierOneWithoutObservingTheBranch) {
    struct First {
        std::string branch;
        bool attested;
    };
    // Lands once by the short name as a fast-forward and once by the full name with an attested
    // commit, so the repeats meet both kinds of record.
    for (const First& first : {First{"main", false}, First{"refs/heads/main", true}}) {
        SCOPED_TRACE(first.branch);
        Topic topic;
        const Sandbox& sandbox = topic.world.sandbox;
        std::string landing = topic.reviewed;
        Args args = {"land", "topic/v1", "--into", first.branch};
        if (first.attested) {
            landing = upper(topic.squash());
            args.insert(args.end(), {"--record-only", "--commit", landing});
        }
        // Fatal, because the repeats mean nothing unless the first landing succeeded.
        ASSERT_EQ(topic.world.quill(args).status, 0);
        std::string before = topic.world.origin_refs();

        // The same object in the spelling that was not recorded.
        std::string other_case = first.attested ? lower(landing) : upper(landing);
        const std::string already = "already landed topic/v1 on origin refs/heads/main\n";
        const std::string different = "already landed with a different commit; check series status";
        struct Repeat {
            std::string branch;
            Args mode;
            std::string error;  ///< empty: reports the earlier landing
        };
        // Short and full branch names count as one destination, and a repeat may leave out the
        // mode or the commit. A given commit is compared as text: the recorded spelling passes,
        // while the other case is reported as different. Another branch is refused because the
        // series has already ended.
        const Repeat repeats[] = {
            {"main", {}, ""},
            {"refs/heads/main", {}, ""},
            {"main", {"--record-only"}, ""},
            {"refs/heads/main", {"--record-only"}, ""},
            {"main", {"--record-only", "--commit", landing}, ""},
            {"refs/heads/main", {"--record-only", "--commit", landing}, ""},
            {"main", {"--record-only", "--commit", other_case}, different},
            {"main", {"--record-only", "--commit", topic.tag}, different},
            {"side", {}, "series is terminal; publish follow-up work as a new series"},
        };
        for (const Repeat& repeat : repeats) {
            Args again = {"land", "topic/v1", "--into", repeat.branch};
            again.insert(again.end(), repeat.mode.begin(), repeat.mode.end());
            std::string line;
            // Joins the arguments so that a failure shows which repeat it came from.
            for (const std::string& arg : again) line += " " + arg;
            SCOPED_TRACE(line);
            sandbox.clear_log();
            Outcome outcome = topic.world.quill(again);
            if (repeat.error.empty()) {
                EXPECT_TRUE(succeeds_with(outcome, already));
            } else {
                EXPECT_TRUE(fails_with(outcome, repeat.error));
            }
            // The answer must come from the record alone, so neither a query of the branch nor a
            // push may appear in the log.
            EXPECT_FALSE(observed_destination(sandbox));
            EXPECT_TRUE(the_push(sandbox).empty());
        }
        EXPECT_EQ(topic.world.origin_refs(), before);
    }
}

TEST(Land, MergeConflictPushesNothing) {
    Topic topic;
    // Both sides now write topic.txt with different text, which git cannot merge without a choice.
    topic.world.main_commit("topic.txt", "the other change\n");
    std::string before = topic.world.origin_refs();
    EXPECT_TRUE(fails_with(topic.world.quill({"land", "topic/v1", "--into", "main"}),
                           "merge conflict landing topic/v1 into main: topic.txt\nResolve on a "
                           "patch branch and publish a new version. Nothing pushed."));
    EXPECT_EQ(topic.world.origin_refs(), before);
}

// git's advice on the graft file (merge-tree reads the null device that
// every child names before the -c that silences it) stays out of the error.
TEST(Land, UnrelatedHistoryIsRefusedInGitsOwnWords) {
    World world;
    // An orphan branch starts from a root commit, so stray and main share no ancestor and there is
    // no merge base.
    world.sandbox.git_ok(world.work, {"checkout", "--quiet", "--orphan", "stray"});
    world.sandbox.commit(world.work, "stray.txt", "from elsewhere\n");
    ASSERT_EQ(world.quill({"publish", "stray", "-m", "unrelated"}).status, 0);
    std::string before = world.origin_refs();
    Outcome landed = world.quill({"land", "stray/v1", "--into", "main"});
    EXPECT_TRUE(fails_with(landed,
                           "cannot merge stray/v1 into main: fatal: refusing to merge unrelated "
                           "histories"));
    EXPECT_EQ(landed.err.find("graft"), std::string::npos) << landed.err;
    EXPECT_EQ(world.origin_refs(), before);
}

TEST(Land, DestinationMustBeAnExistingBranch) {
    struct Case {
        std::string branch;
        std::string error;
    };
    const std::string not_branch = "destination must be a branch on origin";
    // The first three are refused by their form and the next two by git's own name check, all
    // without asking origin. Only the last two are valid branch names, so origin has to say that
    // they are absent.
    const Case cases[] = {
        {"refs/tags/x", not_branch},
        {"refs/x", not_branch},
        {"-x", not_branch},
        {"", "git check-ref-format failed (exit code: 1)"},
        {"ma..in", "git check-ref-format failed (exit code: 1)"},
        {"nope", "destination branch not found on origin"},
        {"refs/heads/nope", "destination branch not found on origin"},
    };
    Topic topic;
    std::string before = topic.world.origin_refs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        // Cleared for each case, or the query made for "nope" would still count for the next one.
        topic.world.sandbox.clear_log();
        EXPECT_TRUE(fails_with(topic.world.quill({"land", "topic/v1", "--into", c.branch}),
                               c.error));
        bool observed = observed_destination(topic.world.sandbox);
        EXPECT_EQ(observed, c.error == "destination branch not found on origin");
        if (observed) {
            // A short name is queried by its full ref: "nope" must ask for refs/heads/nope, while
            // a name starting with refs/ goes through unchanged.
            std::string fullref = c.branch.starts_with("refs/") ? c.branch : "refs/heads/" + c.branch;
            Args fetch = {"ls-remote", "--refs", "origin", fullref};
            std::vector<GitCall> calls = topic.world.sandbox.calls();
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                    [&](const GitCall& call) { return call.command() == fetch; }));
        }
    }
    EXPECT_EQ(topic.world.origin_refs(), before);
}

TEST(Land, OnlyTheLatestVersionLands) {
    Topic topic;
    // Publishes the series again, which makes v2 the latest version and v1 outdated.
    topic.world.publish("topic", "second.txt");
    // Refused in the version check, before the destination is looked at.
    EXPECT_TRUE(fails_with(topic.world.quill({"land", "topic/v1", "--into", "refs/tags/x"}),
                           "not the latest published version"));
}

TEST(Land, AttestedCommitMustBeAFullCommitOfTheBranch) {
    Topic topic;
    const Sandbox& sandbox = topic.world.sandbox;
    std::string squash = topic.squash();
    // Resolved in origin, where the squash commit is known to be.
    std::string tree = sandbox.git_ok(sandbox.origin(), {"rev-parse", squash + "^{tree}"});
    const std::string not_full = "landing commit must be a full commit object ID";
    struct Case {
        std::string sha;
        std::string error;
    };
    // With a 40-digit ID these try one digit short, one too many, a non-hex last character and the
    // 64-digit length of the other format. The tree and the tag have the right length but the
    // wrong type. The reviewed commit is valid but not on main, and forty sevens name no object,
    // so cat-file itself fails.
    const Case cases[] = {
        {squash.substr(0, 39), not_full},
        {squash + "0", not_full},
        {squash.substr(0, 39) + "g", not_full},
        {squash + std::string(24, '0'), not_full},
        {tree, not_full},
        {topic.tag, not_full},
        {topic.reviewed, "landing commit is not reachable from observed destination"},
        {std::string(40, '7'), "git cat-file failed (exit code: 128)"},
    };
    std::string before = topic.world.origin_refs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sha);
        EXPECT_TRUE(fails_with(topic.world.quill({"land", "topic/v1", "--into", "main",
                                                  "--record-only", "--commit", c.sha}),
                               c.error));
    }
    EXPECT_EQ(topic.world.origin_refs(), before);
}

TEST(Land, AttestedLengthFollowsTheDestinationsObjectFormat) {
    Topic topic("sha256");
    std::string squash = topic.squash();
    ASSERT_EQ(squash.size(), 64u);
    Args land = {"land", "topic/v1", "--into", "main", "--record-only", "--commit"};
    Args short_id = land;
    // Forty digits would be a full ID under sha1, but here they are only a prefix of one with 64.
    short_id.push_back(squash.substr(0, 40));
    EXPECT_TRUE(fails_with(topic.world.quill(short_id),
                           "landing commit must be a full commit object ID"));
    land.push_back(squash);
    EXPECT_TRUE(succeeds_with(topic.world.quill(land),
                              "landed topic/v1 (maintainer-attested) on origin refs/heads/main at " +
                                  squash + "\n"));
    // The squash is main's tip as well as the landing commit, so the record names it twice.
    EXPECT_EQ(topic.world.record("topic"),
              state_message("topic", 1, topic.tag,
                            landing_record(squash, squash, "maintainer-attested")));
}

TEST(Land, AMoveOfTheBranchBeforeThePushFailsTheLeaseAndLandDecidesAfresh) {
    Topic topic;
    const Sandbox& sandbox = topic.world.sandbox;
    // Brings upstream up to date first, so the racing commit descends from main and can later be
    // pushed without force.
    sandbox.git_ok(topic.world.upstream, {"pull", "--quiet", "--ff-only"});
    std::string moved = sandbox.commit(topic.world.upstream, "race.txt", "race\n");
    fs::path hook = sandbox.root() / "race.sh";
    // The hook acts only on land's atomic push and moves main after land has read the tip but
    // before the push reaches origin. It calls the real git, and its own push has no --atomic, so
    // it does not set itself off again.
    write_script(hook, "case \" $* \" in *\" push \"*\"--atomic \"*)\n"
                       "  \"$QUILL_REAL_GIT\" -C '" + topic.world.upstream.string() +
                           "' push --quiet origin HEAD:refs/heads/main || exit 1;;\n"
                           "esac\n");
    Outcome raced = topic.world.quill({"land", "topic/v1", "--into", "main"},
                                      {{"QUILL_GIT_HOOK", hook.string()}});
    // The message names the child by its first argument, which for this push is -c.
    EXPECT_TRUE(fails_with(raced,
                           "landing not confirmed: git -c failed (exit code: 1); check git quill "
                           "status topic and origin/main before retrying"));
    // The reason stands above, in git's own words (as the manual says).
    EXPECT_NE(raced.err.find("(stale info)"), std::string::npos) << raced.err;
    // The atomic push was rejected whole: main holds only the racing commit, and the lifecycle
    // head has not moved even though its own lease still matched.
    EXPECT_EQ(topic.world.at_origin(kMain), moved);
    EXPECT_EQ(topic.world.at_origin(kLifecycle), topic.head);
    EXPECT_EQ(topic.world.at_origin(kTag), topic.tag);

    // Without the hook, land reads the new tip. Main now has a commit that topic lacks, so what
    // would have been a fast-forward becomes a merge.
    Outcome again = topic.world.quill({"land", "topic/v1", "--into", "main"});
    std::string merged = topic.world.at_origin(kMain);
    EXPECT_TRUE(succeeds_with(again, "landed topic/v1 (merge) on origin refs/heads/main at " +
                                         merged + "\n"));
    EXPECT_EQ(topic.world.parents(merged), (std::vector<std::string>{moved, topic.reviewed}));
}

}  // namespace
}  // namespace quill::test
