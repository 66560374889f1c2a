/*
 * Runs git-quill's reply command as a real process against a throwaway origin and its clones, then
 * checks exit status, output, references and notes. Versions are published from the author clone
 * and replies come from reviewers' clones, so a test shapes its case by the order in which it
 * clones, publishes and replies. The git children of a run are read back from a log and compared
 * with exact argument lists, so an extra or reordered call fails even if the result is right. That
 * log grows across runs, which is why tests clear it after set-up and before the reply under
 * study.
 */
#include <gtest/gtest.h>

#include "review_fixture.h"

namespace quill::test {
namespace {

using ReplyTest = ReviewFixture;

// Has to stay the first of these constants: kQaSpec and kPush are built from it when the program
// starts, in order of definition.
const std::string kQa = "refs/notes/reviews/qa";
// Without a leading "+" git takes this as a push without force, so origin refuses it unless its
// notes move forward. The racing test depends on that.
const std::string kQaSpec = kQa + ":" + kQa;
const std::string kDivergent =
    "git-quill: divergent refs/notes/reviews/qa; reconcile notes before replying\n";

// Fetches by object ID alone. The empty refmap ignores the configured refspecs and FETCH_HEAD is
// not written, so the fetch brings objects but leaves no reference behind; creating one is a
// separate update-ref step.
Args fetch_of(const std::string& id) {
    return {"fetch", "--no-tags", "--no-prune", "--no-write-fetch-head", "--no-recurse-submodules",
            "--refmap=", "origin", id};
}

// for-each-ref succeeds with no output when the reference is missing, and its pattern also matches
// references below that name. The printed name and symref target tell an exact, direct reference
// from those.
Args local_of(const std::string& ref) {
    return {"for-each-ref", "--format=%(refname)%09%(objectname)%09%(symref)", ref};
}

// git puts a blank line between an existing note and appended text, so replies "one" and "two"
// read back as "one\n\ntwo\n".
Args append_of(const std::string& message, const std::string& tag) {
    return {"notes", "--ref=" + kQa, "append", "-m", message, tag};
}

// The first argument here is "-c", not "push", which is why a refused push is reported as "git -c
// failed".
const Args kPush = {"-c", "remote.origin.mirror=false", "push", "--no-follow-tags", "origin",
                    kQaSpec};

/// The children between the local notes lookup and the append: the part of a
/// reply that reconciles the local notes reference with origin's.
std::vector<Args> reconciling(const std::vector<Args>& commands) {
    std::vector<Args> out;
    bool inside = false;
    for (const Args& c : commands) {
        // The lookup only switches collecting on and is itself left out; the earlier lookup of the
        // review tag does not match, since it names another reference. If a reply stops before the
        // append, everything up to the last child is returned.
        if (c == local_of(kQa)) inside = true;
        else if (!c.empty() && c[0] == "notes") break;
        else if (inside) out.push_back(c);
    }
    return out;
}

TEST_F(ReplyTest, FirstReplyRunsEveryStepInOrder) {
    // Cloning before anything is published leaves this clone without the review tags, so the reply
    // must fetch the tag and create its reference.
    fs::path qa = sandbox.clone("qa");
    publish("topic", "v1");
    std::string tag = publish("topic", "v2");
    sandbox.clear_log();

    Outcome done = reply(qa, "topic/v2", "qa", "Verdict: approve");
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.out, "");
    // Only git's own push report reaches stderr.
    EXPECT_EQ(done.err.find("git-quill"), std::string::npos) << done.err;
    const std::string tag_ref = "refs/tags/review/topic/v2";
    // The empty last argument of update-ref demands that the reference does not exist yet. Nothing
    // stands between the notes lookup and the append because origin holds no notes for qa, so
    // there is nothing to reconcile.
    std::vector<Args> want = {
        {"check-ref-format", "refs/quill/qa"},
        {"check-ref-format", "refs/quill/topic"},
        {"ls-remote", "--refs", "origin", tag_ref, kQa},
        fetch_of(tag),
        {"cat-file", "-t", tag},
        {"rev-parse", "--verify", tag + "^{commit}"},
        local_of(tag_ref),
        {"update-ref", "--no-deref", tag_ref, tag, ""},
        local_of(kQa),
        append_of("Verdict: approve", tag),
        kPush,
    };
    EXPECT_EQ(commands(), want);
    EXPECT_EQ(id_in(qa, tag_ref), tag);
    // Without this check the next comparison would also pass if the reference were absent on both
    // sides, since both IDs would be "".
    EXPECT_NE(origin_id(kQa), "");
    EXPECT_EQ(origin_id(kQa), id_in(qa, kQa));
    EXPECT_EQ(note_in(sandbox.origin(), "qa", tag), "Verdict: approve\n");
}

TEST_F(ReplyTest, FreshCloneCreatesTheLocalNotesFromOrigin) {
    std::string tag = publish("topic", "v1");
    fs::path first = sandbox.clone("first");
    ASSERT_EQ(reply(first, "topic/v1", "qa", "one").status, 0);
    std::string tip = origin_id(kQa);
    fs::path second = sandbox.clone("second");
    ASSERT_EQ(id_in(second, kQa), "");  // clones do not copy notes references
    sandbox.clear_log();

    Outcome done = reply(second, "topic/v1", "qa", "two");
    EXPECT_EQ(done.status, 0) << done.err;
    // With no local reference there is no ancestry to ask about: the tip is checked for its type
    // and the reference is created at it. The append then builds on "one" instead of starting a
    // new history.
    std::vector<Args> want = {{"cat-file", "-t", tip}, {"update-ref", "--no-deref", kQa, tip, ""}};
    EXPECT_EQ(reconciling(commands()), want);
    EXPECT_EQ(note_in(sandbox.origin(), "qa", tag), "one\n\ntwo\n");
}

TEST_F(ReplyTest, EqualTipIsLeftAlone) {
    std::string tag = publish("topic", "v1");
    fs::path qa = sandbox.clone("qa");
    ASSERT_EQ(reply(qa, "topic/v1", "qa", "one").status, 0);
    std::string tip = origin_id(kQa);
    sandbox.clear_log();

    EXPECT_EQ(reply(qa, "topic/v1", "qa", "two").status, 0);
    // The type check still runs when both sides are equal, but no ancestry question and no
    // update-ref follow it.
    EXPECT_EQ(reconciling(commands()), std::vector<Args>{Args({"cat-file", "-t", tip})});
    EXPECT_EQ(note_in(sandbox.origin(), "qa", tag), "one\n\ntwo\n");
}

TEST_F(ReplyTest, BehindIsFastForwardedBeforeTheAppend) {
    std::string tag = publish("topic", "v1");
    fs::path first = sandbox.clone("first");
    fs::path second = sandbox.clone("second");
    ASSERT_EQ(reply(first, "topic/v1", "qa", "one").status, 0);
    std::string old_tip = origin_id(kQa);
    ASSERT_EQ(reply(second, "topic/v1", "qa", "two").status, 0);
    std::string tip = origin_id(kQa);
    // Makes sure that the first clone really is behind; if it were level with origin, the reply
    // would take the shorter path of the equal case.
    ASSERT_EQ(id_in(first, kQa), old_tip);
    sandbox.clear_log();

    Outcome done = reply(first, "topic/v1", "qa", "three");
    EXPECT_EQ(done.status, 0) << done.err;
    // The first question is whether local notes already contain origin's tip, the second whether
    // origin's tip contains the local one. Only a yes to the second moves the reference, and
    // passing old_tip makes git refuse if it has changed in the meantime.
    std::vector<Args> want = {{"cat-file", "-t", tip},
                              {"merge-base", "--is-ancestor", tip, old_tip},
                              {"merge-base", "--is-ancestor", old_tip, tip},
                              {"update-ref", "--no-deref", kQa, tip, old_tip}};
    EXPECT_EQ(reconciling(commands()), want);
    EXPECT_EQ(note_in(sandbox.origin(), "qa", tag), "one\n\ntwo\n\nthree\n");
}

TEST_F(ReplyTest, RefusedPushIsCarriedByTheNextReply) {
    std::string tag = publish("topic", "v1");
    fs::path qa = sandbox.clone("qa");
    ASSERT_EQ(reply(qa, "topic/v1", "qa", "one").status, 0);
    std::string pushed = origin_id(kQa);
    // Origin refuses the next push only.
    write_script(sandbox.origin() / "hooks" / "pre-receive",
                 "[ -e refused-once ] && exit 0\ntouch refused-once\nexit 1\n");

    // The append comes before the push, so a refused push leaves the new note in the clone, one
    // notes commit ahead of origin.
    Outcome refused = reply(qa, "topic/v1", "qa", "two");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.ends_with("git-quill: git -c failed (exit code: 1)\n")) << refused.err;
    EXPECT_EQ(origin_id(kQa), pushed);
    std::string unpushed = id_in(qa, kQa);
    EXPECT_NE(unpushed, pushed);
    EXPECT_EQ(note_in(qa, "qa", tag), "one\n\ntwo\n");
    sandbox.clear_log();

    Outcome done = reply(qa, "topic/v1", "qa", "three");
    EXPECT_EQ(done.status, 0) << done.err;
    // A yes to the first question means the local notes are ahead, so nothing is moved. The push
    // that follows takes both "two" and "three" to origin.
    std::vector<Args> want = {{"cat-file", "-t", pushed},
                              {"merge-base", "--is-ancestor", pushed, unpushed}};
    EXPECT_EQ(reconciling(commands()), want);
    EXPECT_EQ(note_in(sandbox.origin(), "qa", tag), "one\n\ntwo\n\nthree\n");
    EXPECT_EQ(origin_id(kQa), id_in(qa, kQa));
}

TEST_F(ReplyTest, DivergentNotesAreReportedAndNothingIsWritten) {
    std::string tag = publish("topic", "v1");
    fs::path first = sandbox.clone("first");
    fs::path second = sandbox.clone("second");
    ASSERT_EQ(reply(first, "topic/v1", "qa", "shared").status, 0);
    ASSERT_EQ(reply(second, "topic/v1", "qa", "from second").status, 0);
    std::string theirs = origin_id(kQa);
    // A local note commit that origin has not seen, on the old base.
    sandbox.git_ok(first, {"notes", "--ref=" + kQa, "append", "-m", "local only", tag});
    std::string mine = id_in(first, kQa);
    sandbox.clear_log();

    Outcome done = reply(first, "topic/v1", "qa", "never written");
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err, kDivergent);
    // Both clones added a commit on top of "shared", so each ancestry question is answered no and
    // the reply stops.
    std::vector<Args> want = {{"cat-file", "-t", theirs},
                              {"merge-base", "--is-ancestor", theirs, mine},
                              {"merge-base", "--is-ancestor", mine, theirs}};
    EXPECT_EQ(reconciling(commands()), want);
    // reconciling() stops at a notes child, so it could not show an append that ran after all. The
    // last command being the second merge-base proves that neither append nor push was started.
    EXPECT_EQ(commands().back(), want.back());
    EXPECT_EQ(id_in(first, kQa), mine);
    EXPECT_EQ(origin_id(kQa), theirs);
}

TEST_F(ReplyTest, OriginNotesTipThatIsNoCommitIsRefused) {
    std::string tag = publish("topic", "v1");
    // An empty blob (stdin is the null device) and the review tag itself.
    std::string blob = sandbox.git_ok(sandbox.origin(), {"hash-object", "-w", "--stdin"});
    struct Case {
        std::string what;
        std::string id;
    };
    // The tag would peel to a commit, so its refusal shows that the type of the tip itself counts,
    // not what it leads to.
    const Case cases[] = {{"blob", blob}, {"tag", tag}};
    fs::path qa = sandbox.clone("qa");
    for (const Case& c : cases) {
        sandbox.git_ok(sandbox.origin(), {"update-ref", kQa, c.id});
        sandbox.clear_log();
        Outcome done = reply(qa, "topic/v1", "qa", "never written");
        EXPECT_EQ(done.status, 1) << c.what;
        EXPECT_EQ(done.out, "") << c.what;
        EXPECT_EQ(done.err, "git-quill: invalid origin notes tip\n") << c.what;
        // The type check is the last child, so the run ends before local notes are looked up or
        // written.
        EXPECT_EQ(commands().back(), Args({"cat-file", "-t", c.id})) << c.what;
        EXPECT_EQ(id_in(qa, kQa), "") << c.what;
        EXPECT_EQ(origin_id(kQa), c.id) << c.what;
    }
}

TEST_F(ReplyTest, WithoutMessageGitAsksTheEditor) {
    std::string tag = publish("topic", "v1");
    fs::path qa = sandbox.clone("qa");
    fs::path editor = sandbox.root() / "editor";
    write_script(editor, "printf 'written in the editor\\nVerdict: approve\\n' >\"$1\"\n");
    sandbox.clear_log();

    // The GIT_EDITOR given here replaces the sandbox's own value ":", which would leave the note
    // text untouched.
    Outcome done = sandbox.quill(qa, {"reply", "topic/v1", "--as", "qa"},
                                 {{"GIT_EDITOR", editor.string()}});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "");
    std::vector<Args> all = commands();
    // Guards the index below: with fewer than two commands, size() - 2 would wrap round to a huge
    // number.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], Args({"notes", "--ref=" + kQa, "append", tag}));
    EXPECT_EQ(note_in(sandbox.origin(), "qa", tag), "written in the editor\nVerdict: approve\n");
}

TEST_F(ReplyTest, RacingClonesOfOneReviewerNeverOverwrite) {
    std::string tag = publish("topic", "v1");
    fs::path first = sandbox.clone("first");
    fs::path second = sandbox.clone("second");
    // Right before the second clone pushes, the first one replies and pushes.
    fs::path hook = quill_before_push(sandbox, first, "reply topic/v1 --as qa -m 'from first'");

    // When this reply looks at origin there are no notes yet, so it starts a notes history of its
    // own. The hook then lets the first clone push another one, and this push is no longer a
    // fast-forward.
    Outcome lost = reply(second, "topic/v1", "qa", "from second", {{"QUILL_GIT_HOOK", hook}});
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.out, "");
    EXPECT_NE(lost.err.find("[rejected]"), std::string::npos) << lost.err;
    EXPECT_TRUE(lost.err.ends_with("\ngit-quill: git -c failed (exit code: 1)\n")) << lost.err;
    std::string winner = origin_id(kQa);
    EXPECT_EQ(winner, id_in(first, kQa));
    EXPECT_EQ(note_in(sandbox.origin(), "qa", tag), "from first\n");
    std::string loser = id_in(second, kQa);
    EXPECT_EQ(note_in(second, "qa", tag), "from second\n");

    // Runs without the hook. The two histories share no commit, so neither tip is an ancestor of
    // the other and the reply reports divergence, keeping the loser's note in its clone.
    Outcome next = reply(second, "topic/v1", "qa", "again");
    EXPECT_EQ(next.status, 1);
    EXPECT_EQ(next.out, "");
    EXPECT_EQ(next.err, kDivergent);
    EXPECT_EQ(origin_id(kQa), winner);
    EXPECT_EQ(id_in(second, kQa), loser);
}

TEST_F(ReplyTest, ReviewerNameIsCheckedBeforeAnyGitChild) {
    struct Case {
        std::string reviewer;
        std::string error;
    };
    // Each name breaks one rule: a slash inside, a leading dash, a trailing dot, and no text at
    // all. The message quotes the name, so the empty one shows up as "".
    const Case cases[] = {
        {"team/qa", "git-quill: invalid ref component: \"team/qa\"\n"},
        {"-qa", "git-quill: invalid ref component: \"-qa\"\n"},
        {"qa.", "git-quill: invalid ref component: \"qa.\"\n"},
        {"", "git-quill: invalid ref component: \"\"\n"},
    };
    for (const Case& c : cases) {
        sandbox.clear_log();
        // No version was published here, so topic/v1 does not exist; the error is still about the
        // reviewer name because that is checked first.
        Outcome done = reply(author, "topic/v1", c.reviewer, "never written");
        EXPECT_EQ(done.status, 1) << c.reviewer;
        EXPECT_EQ(done.out, "") << c.reviewer;
        EXPECT_EQ(done.err, c.error);
        EXPECT_TRUE(sandbox.calls().empty()) << c.reviewer;
    }
}

TEST_F(ReplyTest, OlderVersionsAndClosedSeriesTakeReplies) {
    std::string v1 = publish("topic", "v1");
    std::string v2 = publish("topic", "v2");
    std::string closed = record("topic", "v2", v2, "closed\nreason: superseded");
    fs::path qa = sandbox.clone("qa");

    Outcome older = reply(qa, "topic/v1", "qa", "Verdict: rework");
    EXPECT_EQ(older.status, 0) << older.err;
    Outcome latest = reply(qa, "topic/v2", "qa", "Verdict: approve");
    EXPECT_EQ(latest.status, 0) << latest.err;
    // Notes hang on the tag object's ID, so replies to v1 and v2 stay apart although they share
    // one notes reference.
    EXPECT_EQ(note_in(sandbox.origin(), "qa", v1), "Verdict: rework\n");
    EXPECT_EQ(note_in(sandbox.origin(), "qa", v2), "Verdict: approve\n");
    // The series head still is the closing record, so taking a reply does not reopen or rewrite
    // the series.
    EXPECT_EQ(origin_id("refs/quill/series/topic"), closed);
}

}  // namespace
}  // namespace quill::test
