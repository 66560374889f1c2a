// git-quill-guard as origin's pre-receive hook: pushes made with plain git
// that forge or destroy what git-quill keeps on origin are refused, each with
// its one line, and leave origin as it was.

#include "guarded.h"

namespace quill::test {
namespace {

// Each row gives a name, a lambda that builds the refspecs, the reference to be refused and the
// reason expected for it. The lambdas make the forged objects when they are called, not when the
// table is built. In a refspec an empty source deletes the reference, and a leading "+" lets git
// push send a change that does not fast-forward, so that the hook gets to judge it.
TEST_F(GuardRefuses, ForgedReviewTags) {
    // The series stands at v2, so v3 is the next free version. Rows on v1 touch a tag origin
    // already has, while rows on v3 try to create one.
    const std::string v1 = tag_ref("topic", 1), v3 = tag_ref("topic", 3);
    expect_refused({
        {"delete", [&] { return Args{":" + v1}; }, v1, "review tags are never moved or deleted"},
        {"move", [&] { return Args{"+" + t2 + ":" + v1}; }, v1,
         "review tags are never moved or deleted"},
        {"re-create under the same name",
         [&] { return Args{"+" + tag("review/topic/v1", c1, "commit") + ":" + v1}; }, v1,
         "review tags are never moved or deleted"},
        {"lightweight", [&] { return Args{c2 + ":" + v3}; }, v3, "not an annotated tag"},
        {"of a tree",
         [&] {
             // The tag object carries the right name for v3 and is a real annotated tag, so its
             // target's type is the one thing left to refuse.
             return Args{tag("review/topic/v3", git({"rev-parse", c2 + "^{tree}"}), "tree") + ":" +
                         v3};
         },
         v3, "tag does not point to a commit"},
        {"of a blob",
         [&] { return Args{tag("review/topic/v3", raw("blob", "x\n"), "blob") + ":" + v3}; }, v3,
         "tag does not point to a commit"},
        {"named otherwise", [&] { return Args{tag("review/topic/v4", c2, "commit") + ":" + v3}; },
         v3, "tag name differs from reference"},
        {"alone, while the series has a record",
         [&] { return Args{tag("review/topic/v3", c2, "commit") + ":" + v3}; }, v3,
         "review tag must be recorded in the same push"},
        {"alone, after the series was closed",
         [&] { return Args{tag("review/done/v2", c2, "commit") + ":" + tag_ref("done", 2)}; },
         tag_ref("done", 2), "review tag must be recorded in the same push"},
        {"no version", [&] { return Args{t2 + ":refs/tags/review/next"}; }, "refs/tags/review/next",
         "not a review tag reference"},
        {"leading zero", [&] { return Args{t2 + ":refs/tags/review/topic/v02"}; },
         "refs/tags/review/topic/v02", "not a review tag reference"},
    });
}

// A state commit has the reviewed commit as first parent and the previous state as second. One
// step therefore means that the pushed commit's second parent is the head origin has now. The rows
// break first that chain, then the record's text, then its agreement with the tags.
TEST_F(GuardRefuses, ForgedLifecycles) {
    // Fixes the series name, so a row varies only version, tag id and disposition. The parameter
    // hides the helper called tag inside this lambda.
    auto state = [](int version, const std::string& tag, const std::string& disposition) {
        return state_message("topic", version, tag, disposition);
    };
    // A state commit on top of topic's head, pushed there.
    auto onto_head = [&](const std::string& first_parent, const std::string& message) {
        // With head as second parent the push is a plain fast-forward, which needs no "+". The
        // chain is in order too, so what gets refused is the message or the first parent.
        return Args{commit({first_parent, head}, message) + ":" + kTopic};
    };
    // Shared by every row whose new tip does not follow directly on the old head, whether it goes
    // back, starts afresh or skips ahead.
    const std::string kOneStep = "lifecycle must advance by one state commit";
    expect_refused({
        {"rewound",
         [&] {
             // The second parent of head is the state before it, so this takes the lifecycle back
             // by one record. Without the "+" git push would reject it on the client side and the
             // hook would not run.
             return Args{"+" + git({"rev-parse", head + "^2"}) + ":" + kTopic};
         },
         kTopic, kOneStep},
        {"replaced", [&] { return Args{"+" + commit({c2}, state(2, t2, "open")) + ":" + kTopic}; },
         kTopic, kOneStep},
        {"deleted", [&] { return Args{":" + kTopic}; }, kTopic,
         "lifecycle references are never deleted"},
        {"two commits at once",
         [&] {
             // Here head is followed by between, and between by the pushed commit. Origin's head
             // is still an ancestor, so git sees a fast-forward, but the tip's second parent is
             // between and not head. Checking ancestry alone would let this through.
             std::string between = commit({c2, head}, state(2, t2, "open"));
             return Args{commit({c2, between}, state(2, t2, "open")) + ":" + kTopic};
         },
         kTopic, kOneStep},
        {"the old head as a parent after the committer line, where git does not read it",
         [&] {
             // Git takes parents only from the lines right after the tree line, so this commit has
             // the single parent c2 and does not descend from head, hence the "+". A check that
             // looked for a "parent" line anywhere in the header would wrongly take it for a step
             // from head.
             return Args{"+" +
                         raw("commit", "tree " + git({"rev-parse", c2 + "^{tree}"}) + "\nparent " +
                                           c2 +
                                           "\nauthor F <f@example.com> 1 +0000\ncommitter F "
                                           "<f@example.com> 1 +0000\nparent " +
                                           head + "\n\n" + state(2, t2, "open")) +
                         ":" + kTopic};
         },
         kTopic, kOneStep},
        {"the old head as a third parent",
         [&] {
             // The chain is head, then closed, then a record that opens the series again. Listing
             // head as third parent as well makes it look like a direct successor. If any parent
             // equal to the old head were enough, the closing in between would go unnoticed.
             std::string closed = commit({c2, head}, state(2, t2, "closed\nreason: x"));
             return Args{commit({c2, closed, head}, state(2, t2, "open")) + ":" + kTopic};
         },
         kTopic, kOneStep},
        {"garbage", [&] { return onto_head(c2, "garbage"); }, kTopic, "malformed state record"},
        {"wrong header",
         [&] { return onto_head(c2, "quill-state 2\nversion topic/v2\ntag " + t2 + "\nopen"); },
         kTopic, "malformed state record"},
        {"NUL",
         [&] { return Args{raw_commit(state(2, t2, std::string("open\0", 5))) + ":" + kTopic}; },
         kTopic, "malformed state record"},
        {"CR LF",
         [&] {
             // Apart from the carriage returns this reads like a record of v2, so the row shows
             // that line ends are compared strictly and not trimmed.
             return Args{
                 raw_commit("quill-state 1\r\nversion topic/v2\r\ntag " + t2 + "\r\nopen\r\n") +
                 ":" + kTopic};
         },
         kTopic, "malformed state record"},
        {"another series", [&] { return onto_head(c2, state_message("done", 2, t2, "open")); },
         kTopic, "state record names another series"},
        {"another tag", [&] { return onto_head(c2, state(2, t1, "open")); }, kTopic,
         "state record tag differs from the review tag"},
        {"below the old version", [&] { return onto_head(c1, state(1, t1, "open")); }, kTopic,
         "state record version goes back"},
        {"below the highest tag",
         [&] {
             // The v3 tag travels in the same push as the record. The latest version therefore has
             // to be worked out with the pushed tags included: it is 3, while the record still
             // says 2.
             git({"tag", "-a", "-m", "v3", "review/topic/v3", c2});
             // Naming the new tag, as a record must for the tag to pass.
             std::string t3 = git({"rev-parse", "refs/tags/review/topic/v3"});
             // Both references are refused, each with its own line. The row's extra last member
             // holds the line for the tag, since a record of version 2 does not count as recording
             // v3.
             return Args{commit({c2, head}, state(2, t3, "open")) + ":" + kTopic,
                         "refs/tags/review/topic/v3:" + tag_ref("topic", 3)};
         },
         kTopic, "state record version is not the latest published",
         {tag_ref("topic", 3) + ": review tag must be recorded in the same push"}},
        {"first parent is not the tagged commit",
         [&] { return onto_head(c1, state(2, t2, "open")); }, kTopic,
         "first parent is not the tagged commit"},
        {"unknown disposition", [&] { return onto_head(c2, state(2, t2, "merged")); }, kTopic,
         "unknown series disposition"},
        {"closing without a reason",
         [&] { return onto_head(c2, state(2, t2, "closed\nreason: ")); }, kTopic,
         "malformed closing record"},
        {"a change after the series closed",
         [&] {
             // Commit, tag and old head are all read from origin, so the record is right in every
             // detail and follows directly on the old head. What remains to refuse is that the
             // series it continues has already ended.
             std::string closed = w.at_origin(kDone);
             std::string reviewed = git({"rev-parse", closed + "^1"});
             std::string tag = w.at_origin(tag_ref("done", 1));
             return Args{commit({reviewed, closed}, state_message("done", 1, tag, "open")) + ":" +
                         kDone};
         },
         kDone, "series is terminal"},
    });
}

// A landing record claims that a destination branch stands at an observed tip, that a landing
// commit is on that branch, and that this commit carries the reviewed one. Each row makes one of
// these claims false or leaves it out.
TEST_F(GuardRefuses, ForgedLandings) {
    // The first argument is the claimed tip of the destination and the second the claimed landing
    // commit. For example, landed(main, c2) says that c2 is on main although main does not contain
    // it, and landed(main, main) names a commit that is on the branch but lacks c2.
    auto landed = [&](const std::string& tip, const std::string& landing,
                      const std::string& destination = kMain) {
        // The parents are the tagged commit and the old head, as in a genuine record, so the chain
        // and first parent rules are met and the landing claims alone decide.
        return commit(
            {c2, head},
            state_message("topic", 2, t2,
                          "landed\ndestination: origin " + destination + "\nobserved tip: " + tip +
                              "\nlanding commit: " + landing + "\nevidence: reachable"));
    };
    expect_refused({
        {"commit not on its branch", [&] { return Args{landed(main, c2) + ":" + kTopic}; }, kTopic,
         "landing commit is not on its destination"},
        {"a reachable landing commit without the reviewed commit",
         [&] { return Args{landed(main, main) + ":" + kTopic}; }, kTopic,
         "landing commit does not carry the reviewed commit"},
        {"branch moved elsewhere in the same push",
         [&] {
             // The record says main ends at c2, but the same push moves main to c1. The claim has
             // to be compared with where the push will leave the branch, not just with where
             // origin has it now.
             return Args{landed(c2, c2) + ":" + kTopic, c1 + ":" + kMain};
         },
         kTopic, "destination does not move to the recorded tip"},
        {"onto a tag", [&] { return Args{landed(main, c1, tag_ref("topic", 1)) + ":" + kTopic}; },
         kTopic, "landing destination must be a branch"},
        {"without evidence",
         [&] {
             // The record stops after the destination, with no observed tip, landing commit or
             // evidence, so it fails as malformed before any claim could be compared.
             return Args{
                 commit({c2, head}, state_message("topic", 2, t2,
                                                  "landed\ndestination: origin refs/heads/main")) +
                 ":" + kTopic};
         },
         kTopic, "malformed landing record"},
    });
}

TEST_F(GuardRefuses, ForgedNotes) {
    expect_refused({
        {"rewound",
         [&] {
             // The parent of the notes tip lacks the latest notes commit, so accepting it would
             // drop what that commit recorded.
             return Args{"+" + git({"rev-parse", notes + "^"}) + ":" + kNotes};
         },
         kNotes, "review notes must fast-forward"},
        {"replaced", [&] { return Args{"+" + commit({c1}, "notes") + ":" + kNotes}; }, kNotes,
         "review notes must fast-forward"},
        {"deleted", [&] { return Args{":" + kNotes}; }, kNotes, "review notes are never deleted"},
        {"a blob", [&] { return Args{"+" + raw("blob", "x\n") + ":" + kNotes}; }, kNotes,
         "notes tip is not a commit"},
        {"of a team", [&] { return Args{notes + ":refs/notes/reviews/team/qa"}; },
         "refs/notes/reviews/team/qa", "not a reviewer notes reference"},
    });
}

// Branches and other references pass untouched, in the same push too.
TEST_F(Guarded, OtherReferencesPass) {
    // The four refspecs cover a forced move of main, a new branch, a review tag object under an
    // ordinary tag name, and a reference under refs/quill that is no lifecycle. The rule that a
    // tag's name must match its reference does not reach refs/tags/v1.
    Outcome pushed = push({"+" + c1 + ":" + kMain, c2 + ":refs/heads/x", t1 + ":refs/tags/v1",
                           c2 + ":refs/quill/other"});
    EXPECT_EQ(pushed.status, 0) << pushed.err;
    // Success alone would not show that the guard kept quiet, so its output must be empty too.
    EXPECT_EQ(guard_lines(pushed.err), std::vector<std::string>{});
    EXPECT_EQ(w.at_origin(kMain), c1);
}

/// The origin of Guarded, where the pusher's name comes from QUILL_USER and
/// lead is the one maintainer.
class GuardedIdentity : public Guarded {
protected:
    void SetUp() override {
        // The base set-up comes first because the settings below are written into the origin it
        // prepares.
        Guarded::SetUp();
        sandbox.git_ok(sandbox.origin(), {"config", "quill.guard.identityVariable", "QUILL_USER"});
        // The key holds several values. Without --add the second call would replace the first
        // value instead of joining it.
        sandbox.git_ok(sandbox.origin(), {"config", "--add", "quill.guard.maintainer", "boss"});
        sandbox.git_ok(sandbox.origin(), {"config", "--add", "quill.guard.maintainer", "lead"});
    }
    // An empty name still sets the variable, to an empty value, which the tests expect to be
    // treated as no pusher at all.
    Env as(const std::string& user) { return {{"QUILL_USER", user}}; }
};

// The rows share one origin and run in order. The refused ones have to leave topic at v2 for those
// after them, and the successful publish creates the v3 that the last row lands, so rows cannot be
// moved freely.
TEST_F(GuardedIdentity, WhoMayDoWhat) {
    struct Case {
        std::string name;
        Args command;
        std::string user;
        std::string error;  ///< git-quill's last line; empty for success
        std::vector<std::string> lines;
    };
    const std::string guard = "git-quill-guard: ";
    const Case cases[] = {
        {"reply as another reviewer",
         {"reply", "topic/v2", "--as", "qa", "-m", "x"},
         "lead",
         "git -c failed (exit code: 1)",
         {guard + kNotes + ": notes of another reviewer"}},
        {"close by a non-maintainer",
         {"close", "topic/v2", "-m", "no"},
         "qa",
         "git -c failed (exit code: 1)",
         {guard + kTopic + ": only a maintainer may land or close"}},
        {"land by a non-maintainer",
         {"land", "topic/v2", "--into", "main"},
         "qa",
         "landing not confirmed: git -c failed (exit code: 1); check git quill status topic and "
         "origin/main before retrying",
         {guard + kTopic + ": only a maintainer may land or close"}},
        {"publish without a pusher",
         {"publish", "topic", "-m", "v3"},
         "",
         "publish not confirmed: git -c failed (exit code: 1); check origin before retrying",
         {guard + kTopic + ": no authenticated pusher",
          guard + tag_ref("topic", 3) + ": no authenticated pusher"}},
        {"reply as oneself",
         {"reply", "topic/v2", "--as", "qa", "-m", "Verdict: ok"},
         "qa",
         "",
         {}},
        {"publish by anyone", {"publish", "topic", "-m", "v3"}, "qa", "", {}},
        {"land by a maintainer", {"land", "topic/v3", "--into", "main"}, "lead", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = w.origin_refs();
        Outcome run = w.quill(c.command, as(c.user));
        // Checked for successful rows as well, where the expected list is empty: an allowed
        // command must not draw any line from the guard.
        EXPECT_EQ(guard_lines(run.err), c.lines) << run.err;
        if (c.error.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
        } else {
            EXPECT_TRUE(fails_with(run, c.error));
            // Compared for refused rows only, since a successful command is meant to change
            // origin.
            EXPECT_EQ(w.origin_refs(), before);
        }
    }
}

// The notes reference belongs to qa, so the same push is tried as lead, as nobody and finally as
// qa.
TEST_F(GuardedIdentity, PlainGitToo) {
    struct Case {
        std::string name;
        std::string user;
        std::string reason;
    };
    const Case cases[] = {
        {"as another reviewer", "lead", "notes of another reviewer"},
        {"without a pusher", "", "no authenticated pusher"},
    };
    // Reuses the tree of the current notes with their tip as parent. The push is thus a proper
    // fast-forward to a commit, and who pushes it is the only thing left to object to.
    std::string next =
        sandbox.git_ok(forger, {"commit-tree", notes + "^{tree}", "-p", notes, "-m", "n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = w.origin_refs();
        Outcome pushed = push({next + ":" + kNotes}, as(c.user));
        EXPECT_NE(pushed.status, 0);
        EXPECT_EQ(guard_lines(pushed.err),
                  std::vector<std::string>{"git-quill-guard: " + kNotes + ": " + c.reason});
        EXPECT_EQ(w.origin_refs(), before);
    }
    // The very commit refused above now passes, which shows that the refusals came from the pusher
    // and not from the content. It has to come last, because it moves the notes on origin.
    EXPECT_EQ(push({next + ":" + kNotes}, as("qa")).status, 0);
    EXPECT_EQ(w.at_origin(kNotes), next);
}

// Origin's landing rules, row after row on topic/v2 (tagged by C O Mitter
// <committer@example.com>): each row's replies come on top of the rows before.
TEST_F(Guarded, LandingRules) {
    // Two blocking verdicts and two bots are configured, so these keys appear twice and are
    // written with --add below.
    for (const char* setting : {"quill.guard.requireApprovals=2", "quill.guard.blockingVerdict=rework",
                                "quill.guard.blockingVerdict=reject", "quill.guard.requireCheck=ci",
                                "quill.view.bot=ci", "quill.view.bot=lint"}) {
        std::string text(setting);
        // Splits at the equals sign: "quill.guard.requireApprovals=2" becomes the key
        // "quill.guard.requireApprovals" and the value "2". Every setting in the list must contain
        // one.
        std::size_t equals = text.find('=');
        sandbox.git_ok(sandbox.origin(), {"config", "--add", text.substr(0, equals), text.substr(equals + 1)});
    }
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> replies;  ///< reviewer, verdict
        std::string missing;  ///< the refusal's reason; empty: it lands
    };
    // A reviewer's newest verdict replaces the earlier one. After the fourth row qa and lead
    // approve, which makes two. In the sixth qa turns to reject, leaving one (lead), while the
    // rework from bea still blocks and ci is pending. In the last row qa, lead and bea approve and
    // ci passes, so nothing is missing.
    const Case cases[] = {
        {"one approval short", {{"qa", "approve"}, {"ci", "pass"}}, "landing needs 2 approvals, has 1 (qa)"},
        {"a bot's approval not counted", {{"lint", "approve"}}, "landing needs 2 approvals, has 1 (qa)"},
        {"the tagger's own approval not counted", {{"committer", "approve"}},
         "landing needs 2 approvals, has 1 (qa)"},
        {"a failing check", {{"lead", "approve"}, {"ci", "fail"}}, "landing needs check ci to pass, has fail"},
        {"a blocking verdict", {{"ci", "pass"}, {"bea", "rework"}}, "landing is blocked by rework (bea)"},
        {"all of it missing at once", {{"qa", "reject"}, {"ci", "pending"}},
         "landing needs 2 approvals, has 1 (lead); landing is blocked by rework (bea); "
         "landing is blocked by reject (qa); "
         "landing needs check ci to pass, has pending"},
        {"met", {{"qa", "approve"}, {"ci", "pass"}, {"bea", "approve"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [reviewer, verdict] : c.replies) {
            // An assertion, not an expectation, because later rows build on these replies and
            // would fail misleadingly if one were lost.
            ASSERT_EQ(w.quill({"reply", "topic/v2", "--as", reviewer, "-m", "Verdict: " + verdict}).status, 0);
        }
        // Taken after the replies, which themselves move notes on origin. Taken earlier, it would
        // differ even when the landing is refused.
        std::string before = w.origin_refs();
        Outcome run = w.quill({"land", "topic/v2", "--into", "main"});
        if (c.missing.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(guard_lines(run.err), std::vector<std::string>{});
            // A landing that succeeds moves origin, so the comparison below does not apply. It
            // also ends the series, so the row that lands must stay last.
            continue;
        }
        EXPECT_TRUE(fails_with(run, "landing not confirmed: git -c failed (exit code: 1); check git quill "
                                    "status topic and origin/main before retrying"));
        // The guard gives one line per reference, so several missing conditions arrive joined by
        // "; " on a single line, in a fixed order: approvals, blocking verdicts, checks.
        EXPECT_EQ(guard_lines(run.err), std::vector<std::string>{"git-quill-guard: " + kTopic + ": " + c.missing});
        EXPECT_EQ(w.origin_refs(), before);
    }
}

// Plain git cannot land past the rules either: a landing record on the tip
// of main, as land --record-only would push it.
TEST_F(GuardRefuses, LandingsPastTheRules) {
    sandbox.git_ok(sandbox.origin(), {"config", "quill.guard.requireApprovals", "1"});
    // Tip and landing commit are both c2, which is where the push below moves main. The record is
    // therefore true in itself, and the approval rule is what stands in its way.
    std::string landing = commit({c2, head}, state_message("topic", 2, t2,
                                                           "landed\ndestination: origin refs/heads/main\n"
                                                           "observed tip: " + c2 + "\nlanding commit: " + c2 +
                                                           "\nevidence: reachable"));
    // Main and the lifecycle go in one push, as the record needs main to arrive at c2. The reason
    // also shows the singular "1 approval", where LandingRules has "2 approvals".
    expect_refused({{"without an approval", [&] { return Args{c2 + ":" + kMain, landing + ":" + kTopic}; },
                     kTopic, "landing needs 1 approval, has 0"}});
}

// Only maintainers land and close; with no identity variable to say who
// they are, nobody does.
TEST_F(Guarded, MaintainersWithoutAnIdentityVariable) {
    // A maintainer is named but quill.guard.identityVariable stays unset, so the guard has no
    // variable to read a pusher from.
    sandbox.git_ok(sandbox.origin(), {"config", "quill.guard.maintainer", "lead"});
    // QUILL_USER does hold the maintainer's name, but it must count for nothing here, since origin
    // has not been told to use that variable.
    Outcome run = w.quill({"close", "topic/v2", "-m", "no"}, {{"QUILL_USER", "lead"}});
    EXPECT_TRUE(fails_with(run, "git -c failed (exit code: 1)"));
    EXPECT_EQ(guard_lines(run.err),
              std::vector<std::string>{"git-quill-guard: " + kTopic +
                                       ": only a maintainer may land or close"});
}

}  // namespace
}  // namespace quill::test
