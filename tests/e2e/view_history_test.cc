// What a version shows stays what it showed when it was published, through
// both landing kinds; the discussion in time; comments that follow the
// series; "since my last review".
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "sandbox.h"
#include "team.h"

namespace quill::test {
namespace {

using nlohmann::json;

/// The facts of a version that must never change once it is published.
json published(const json& shown) {
    // These are the facts compared before and after a landing. Of "base" just the commit is taken:
    // "how" says how the base was found and can't name a landing before there is one, so the tests
    // check it on its own. "state" and "superseded_by" are left out because they do change.
    return {{"base", shown["base"]["commit"]},
            {"commits", shown["commits"]},
            {"stat", shown["stat"]},
            {"files", shown["files"]},
            {"range_diff", shown["range_diff"]}};
}

/// A week of landings on one origin (hours after kEpoch in brackets):
///   amend  v1 [1] of a1 (amend.c) and a2 (amend.h); bob [2] asks for rework
///          with a comment of two lines on amend.h:1 and one on amend.c:2;
///          ada, its author, answers under amend.c:2 [3]; carol agrees there
///          [4]. main moves [5]. v2 [6] keeps a1, amends a2, adds a3; bob
///          approves [7]. v2 lands as a merge [8].
///   ff1    ada pushes X onto main herself [9]; carol's open series other
///          starts there; ff1 v1 [10] lands by fast-forward.
///   ff2    starts on ff1's landing [11], lands by fast-forward: two in a
///          row by one author.
/// `before` holds each version's published facts as shown before it landed.
class History : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share one origin. The order of steps is the history
    // under test: each branch starts at origin/main as the steps before left it, and what must be
    // seen of an open version is recorded before its landing. Afterwards main stands at f2, and
    // the tests add series of their own on top of that.
    static void SetUpTestSuite() {
        box = std::make_unique<Sandbox>();
        box->seed();
        ada = box->clone("ada");
        bob = box->clone("bob");
        carol = box->clone("carol");
        max = box->clone("max");

        // Commits one file as a person at an hour and returns the new commit's id. The fixed
        // environment sets who and when; "--" keeps a file name from being read as an option.
        auto commit = [](const fs::path& dir, const std::string& who, int hour, const std::string& file,
                         const std::string& content, const std::string& message) {
            write_file(dir / file, content);
            box->git_ok(dir, {"add", "--", file});
            box->git_ok(dir, {"commit", "--quiet", "-m", message}, Team::as(who, hour));
            return box->git_ok(dir, {"rev-parse", "HEAD"});
        };
        // Starts a branch at origin's current main and returns that commit, which is the base of
        // whatever is published next. The fetch must come first, or origin/main would be the
        // clone's old view of it. -B resets a branch that already exists, so the same name can be
        // started twice.
        auto branch = [](const fs::path& dir, const std::string& name) {
            box->git_ok(dir, {"fetch", "--quiet", "origin"});
            box->git_ok(dir, {"checkout", "--quiet", "-B", name, "origin/main"});
            return box->git_ok(dir, {"rev-parse", "HEAD"});
        };
        // Runs a quill command that must succeed. The failure message prints args[0] and args[1],
        // so a call needs at least two arguments.
        auto quill = [](const fs::path& dir, const std::string& who, int hour, const Args& args) {
            Outcome done = box->quill(dir, args, Team::as(who, hour));
            ASSERT_EQ(done.status, 0) << args[0] << " " << args[1] << ": " << done.err;
        };
        // Records a version's facts as bob sees them now. A second call for the same version
        // replaces the first, so what counts is the last call before the landing.
        auto keep = [](const std::string& version) {
            Outcome done = box->view(bob, {"show", version, "--json"});
            ASSERT_EQ(done.status, 0) << done.err;
            before[version] = published(json::parse(done.out));
        };

        // Both versions of amend have this base: main moves later, but v2 is built again on a1 and
        // not rebased.
        amend_base = branch(ada, "amend");
        a1 = commit(ada, "ada", 1, "amend.c", "one\ntwo\nthree\n", "amend: c");
        commit(ada, "ada", 1, "amend.h", "header\n", "amend: h");
        quill(ada, "ada", 1, {"publish", "amend", "-m", "Amend"});
        // One reply holds three things: a comment on amend.h:1 that goes on in the indented line,
        // a comment on amend.c:2, and the verdict. The order here, amend.h before amend.c, is the
        // order the discussion test expects back.
        quill(bob, "bob", 2, {"reply", "amend/v1", "--as", "bob", "-m",
                              "amend.h:1: why a header?\n  and why here?\namend.c:2: keep this\n"
                              "Verdict: rework"});
        quill(ada, "ada", 3, {"reply", "amend/v1", "--as", "ada", "-m", "amend.c:2: it stays"});
        // Carol gives no verdict on purpose: the tests of --for and of the inbox need a reviewer
        // whose last review has none.
        quill(carol, "carol", 4, {"reply", "amend/v1", "--as", "carol", "-m", "amend.c:2: agreed"});
        keep("amend/v1");

        // Main gets a commit that amend does not contain, so v2 can't land by fast-forward later
        // and needs a merge.
        branch(max, "main");
        commit(max, "max", 5, "main.txt", "main\n", "main: moves");
        box->git_ok(max, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});

        box->git_ok(ada, {"checkout", "--quiet", "amend"});
        // Dropping back to a1 removes the first amend.h commit but keeps a1's id. So v2 is a1, a
        // new amend.h commit and a third one, and a1 is the one commit that both versions share.
        box->git_ok(ada, {"reset", "--quiet", "--hard", a1});
        commit(ada, "ada", 6, "amend.h", "a better header\n", "amend: h, amended");
        commit(ada, "ada", 6, "amend.txt", "third\n", "amend: third");
        quill(ada, "ada", 6, {"publish", "amend", "-m", "Amend, again"});
        quill(bob, "bob", 7, {"reply", "amend/v2", "--as", "bob", "-m", "Verdict: approve"});
        // Taken again now that main has moved and v2 exists; this replaces the facts kept at hour
        // 4 and is what v1 must still show after the landing.
        keep("amend/v1");
        keep("amend/v2");
        // The text of the open version and of carol's inbox can only be had before the landing
        // below, so both are saved in `week` for a later test to search.
        Outcome text = box->view(bob, {"show", "amend/v2"});
        week += "$ git quill-view show amend/v2   # open\n" + text.out;
        Outcome inbox = box->view(carol, {"inbox", "--reviewer", "carol"});
        week += "$ git quill-view inbox --reviewer carol\n" + inbox.out;
        quill(max, "max", 8, {"land", "amend/v2", "--into", "main"});
        merge = box->origin_id("refs/heads/main");

        // This first ff1 only carries ada's commit onto main by hand. The id returned by `branch`
        // is replaced at once by that commit, so x ends as the main tip on which ff1 is really
        // based.
        x = branch(ada, "ff1");
        x = commit(ada, "ada", 9, "x.txt", "x\n", "ada's own base");
        box->git_ok(ada, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
        // Carol's series starts at x and is published before ff1, so x is in the history of a
        // series that isn't ada's by the time ff1 lands.
        branch(carol, "other");
        commit(carol, "carol", 9, "other.txt", "other\n", "other: start");
        quill(carol, "carol", 9, {"publish", "other", "-m", "Other"});
        // Starts ff1 again. The fetch brings in the push above, so the branch now begins at x and
        // ff1 v1 holds f1 alone, though x has the same author.
        branch(ada, "ff1");
        f1 = commit(ada, "ada", 10, "ff1.txt", "ff1\n", "ff1: one");
        quill(ada, "ada", 10, {"publish", "ff1", "-m", "First"});
        keep("ff1/v1");
        quill(max, "max", 10, {"land", "ff1/v1", "--into", "main"});

        // Main is now f1, so f2's parent is f1 and the second landing is a fast-forward directly
        // on top of the first.
        branch(ada, "ff2");
        f2 = commit(ada, "ada", 11, "ff2.txt", "ff2\n", "ff2: one");
        quill(ada, "ada", 11, {"publish", "ff2", "-m", "Second"});
        keep("ff2/v1");
        quill(max, "max", 11, {"land", "ff2/v1", "--into", "main"});
    }
    // Destroys the sandbox when the suite ends, not during the destruction of static objects at
    // exit.
    static void TearDownTestSuite() { box.reset(); }

    // Runs a view command in bob's clone and parses its output as JSON. It also demands an empty
    // standard error, so a command that is expected to warn can't go through here. EXPECT is used
    // because ASSERT needs a function that returns nothing.
    static json shown(const Args& args) {
        Outcome done = box->view(bob, args);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.err, "");
        return json::parse(done.out);
    }

    /// A new clone NAME where dora publishes SERIES v1 of FILE at HOUR.
    static fs::path published_by_dora(const std::string& name, const std::string& series,
                                      const std::string& file, const std::string& content, int hour) {
        // The checkout precedes the commit so that v1 holds exactly one commit on top of main. The
        // clone is returned with the series still checked out, which lets a caller commit or amend
        // there and publish v2.
        fs::path dir = box->clone(name);
        box->git_ok(dir, {"checkout", "--quiet", "-B", series, "origin/main"});
        box->commit(dir, file, content);
        Outcome done = box->quill(dir, {"publish", series, "-m", series}, Team::as("dora", hour));
        EXPECT_EQ(done.status, 0) << done.err;
        return dir;
    }

    // Static because SetUpTestSuite has no fixture object to fill. Tests that publish a series
    // here use a series name and a clone of their own, and close the series at the end, so one
    // test's work does not stay open in the inbox of the next.
    static std::unique_ptr<Sandbox> box;
    static fs::path ada, bob, carol, max;
    static std::string amend_base, a1, merge, x, f1, f2, week;
    static std::map<std::string, json> before;
};
std::unique_ptr<Sandbox> History::box;
fs::path History::ada, History::bob, History::carol, History::max;
std::string History::amend_base, History::a1, History::merge, History::x, History::f1, History::f2,
    History::week;
std::map<std::string, json> History::before;

// The difficulty is that a landed version is itself part of main. The merge-base of f1 and main is
// then f1, which would leave ff1 with no commits, so the base must be found in another way and
// still equal the one shown while the version was open.
TEST_F(History, APublishedVersionNeverChangesWhateverLands) {
    struct Case {
        std::string version;
        std::string how;
        std::string base;
    };
    // `how` is the expected way the base was found: "landing" where a merge records it, "inferred"
    // where a fast-forward left no commit of its own. `base` is the commit noted during set-up.
    const Case cases[] = {
        {"amend/v1", "landing", amend_base},  // one commit of its two is in the landing
        {"amend/v2", "landing", amend_base},
        {"ff1/v1", "inferred", x},   // onto a commit its own author made; carol's series reaches it
        {"ff2/v1", "inferred", f1},  // the second of two in a row claims only its own
    };
    for (const Case& c : cases) {
        // `before.at` throws for a version that was never kept, so a new case here also needs its
        // `keep` call in the set-up.
        json now = shown({"show", c.version, "--json"});
        EXPECT_EQ(published(now), before.at(c.version)) << c.version;
        EXPECT_EQ(now["base"]["how"], c.how) << c.version;
        EXPECT_EQ(now["base"]["commit"], c.base) << c.version;
        // Comparing with the recorded facts would also pass if both lists were empty; this rules
        // that out.
        EXPECT_FALSE(now["commits"].empty()) << c.version;
    }
    // Only a1 of v1's two commits reached main. Counting from the merge-base, a1, would show one
    // commit; counting from amend_base shows both.
    EXPECT_EQ(shown({"show", "amend/v1", "--json"})["commits"].size(), 2u);
    // A name without a version shows the latest one. Main holds x, f1 and f2 in a row, all by ada,
    // and ff2 must claim f2 only.
    EXPECT_EQ(shown({"show", "ff2", "--json"})["commits"][0]["id"], f2);
    EXPECT_EQ(shown({"show", "ff2", "--json"})["commits"].size(), 1u);
}

// "state" belongs to the series, so v1 is "landed" although v2 is what landed; "superseded_by"
// tells the two apart. The text view prints one State line, and there the superseding version
// comes first.
TEST_F(History, VersionsBelowTheLandedOneAreSuperseded) {
    json v1 = shown({"show", "amend/v1", "--json"});
    EXPECT_EQ(v1["superseded_by"], 2);
    EXPECT_EQ(v1["state"], "landed");
    EXPECT_TRUE(shown({"show", "amend/v2", "--json"})["superseded_by"].is_null());
    EXPECT_TRUE(shown({"show", "ff1", "--json"})["superseded_by"].is_null());
    Outcome text = box->view(bob, {"show", "amend/v1"});
    EXPECT_NE(text.out.find("State:  superseded by v2\n"), std::string::npos) << text.out;
}

// The same rule as for a landing, with a close instead: closing v2 ends the series, v1 reports
// "closed" with superseded_by 2, and only v2's State line gives the reason. The leading newline in
// the searched strings ties them to the start of a line.
TEST_F(History, VersionsBelowTheClosedOneAreSupersededToo) {
    fs::path dir = published_by_dora("dora-closed", "dropped", "dropped.txt", "1\n", 17);
    box->commit(dir, "dropped.txt", "2\n");
    ASSERT_EQ(box->quill(dir, {"publish", "dropped", "-m", "Dropped, again"}, Team::as("dora", 18)).status, 0);
    ASSERT_EQ(box->quill(dir, {"close", "dropped/v2", "-m", "not needed"}, Team::as("dora", 19)).status, 0);
    json v1 = shown({"show", "dropped/v1", "--json"});
    EXPECT_EQ(v1["state"], "closed");
    EXPECT_EQ(v1["superseded_by"], 2);
    EXPECT_TRUE(shown({"show", "dropped/v2", "--json"})["superseded_by"].is_null());
    EXPECT_NE(box->view(bob, {"show", "dropped/v1"}).out.find("\nState:  superseded by v2\n"), std::string::npos);
    EXPECT_NE(box->view(bob, {"show", "dropped/v2"}).out.find("\nState:  closed: not needed\n"), std::string::npos);
}

TEST_F(History, TheDiscussionInTimeWithTheAuthorsAnswer) {
    // The discussion is ordered by time: bob at hour 2, ada at 3, carol at 4. "reviews" has
    // another order, with bob at index 1, so the two lists can't be matched by index.
    json v1 = shown({"show", "amend/v1", "--json"});
    const json& d = v1["discussion"];
    ASSERT_EQ(d.size(), 3u) << d.dump(2);
    EXPECT_EQ(d[0]["reviewer"], "bob");
    EXPECT_EQ(d[0]["date"], "2026-01-01T02:00:00+00:00");
    EXPECT_EQ(d[0]["author"], false);
    EXPECT_EQ(d[0]["verdict"], "rework");
    // "text" is what remains of the message once the inline comments are taken out. The indented
    // second line joins its comment after a newline, without its two spaces.
    EXPECT_EQ(d[0]["text"], "Verdict: rework");
    EXPECT_EQ(d[0]["comments"], json::parse(R"([{"path":"amend.h","line":1,"text":"why a header?\nand why here?"},
                                                {"path":"amend.c","line":2,"text":"keep this"}])"));
    EXPECT_EQ(d[1]["reviewer"], "ada");
    EXPECT_EQ(d[1]["author"], true);
    EXPECT_TRUE(d[1]["verdict"].is_null());
    EXPECT_EQ(d[2]["reviewer"], "carol");
    EXPECT_EQ(d[2]["date"], "2026-01-01T04:00:00+00:00");
    // The note as it stands holds the whole block too.
    EXPECT_EQ(v1["reviews"][1]["inline"][0]["text"], "why a header?\nand why here?");

    Outcome text = box->view(bob, {"show", "amend/v1"});
    // Replies stand under the commented line in order of time; by name, ada would come before bob.
    // Ada is marked as the series' author.
    const std::string under = "+two\n>> bob: keep this\n>> ada (author): it stays\n>> carol: agreed\n";
    EXPECT_NE(text.out.find(under), std::string::npos) << text.out;
    // A continued line keeps the >> mark and is indented four spaces further, so it can't be taken
    // for a new reply.
    EXPECT_NE(text.out.find("+header\n>> bob: why a header?\n>>     and why here?\n"), std::string::npos)
        << text.out;
    // The match stops at the opening bracket, so it depends on the fixed date and not on what the
    // brackets hold.
    EXPECT_NE(text.out.find("\nbob 2026-01-01T02:00:00+00:00 ("), std::string::npos) << text.out;
}

TEST_F(History, CommentsFollowTheSeries) {
    json v2 = shown({"show", "amend/v2", "--json"});
    // amend.c is as it was: its comments stand on v2's line; amend.h:1 changed.
    const json& carried = v2["carried"];
    // Of the four inline comments on v1, the three on amend.c:2 are carried. Bob's on amend.h:1
    // stood on "header", a line that v2 replaced with "a better header", so it has no place to go.
    ASSERT_EQ(carried.size(), 3u) << carried.dump(2);
    std::vector<std::string> who;
    for (const json& c : carried) {
        EXPECT_EQ(c["version"], 1);
        EXPECT_EQ(c["path"], "amend.c");
        EXPECT_EQ(c["line"], 2);
        who.push_back(c["reviewer"]);
    }
    // Carried comments keep the order of time too: hours 2, 3 and 4.
    EXPECT_EQ(who, (std::vector<std::string>{"bob", "ada", "carol"}));
    EXPECT_EQ(carried[0]["text"], "keep this");
    EXPECT_EQ(carried[0]["date"], "2026-01-01T02:00:00+00:00");
    Outcome text = box->view(bob, {"show", "amend/v2"});
    // The comment's age follows "on v1, " and is left out of the match.
    EXPECT_NE(text.out.find("+two\n>> bob on v1, "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(">> ada (author) on v1, "), std::string::npos) << text.out;
}

TEST_F(History, SinceMyLastReview) {
    // No version is named, so v2 is shown, and carol's last review before it is v1. Her missing
    // verdict is null in JSON and "(no verdict)" in the text. The range-diff then starts from the
    // version she reviewed.
    json for_carol = shown({"show", "amend", "--for", "carol", "--json"});
    EXPECT_EQ(for_carol["for"], json::parse(R"({"reviewer":"carol","version":1,"verdict":null})"));
    EXPECT_EQ(for_carol["range_diff"]["from"], 1);
    // Bob has also approved v2, yet the answer is v1 with "rework": the search looks only at
    // versions below the one shown.
    json for_bob = shown({"show", "amend/v2", "--for", "bob", "--json"});
    EXPECT_EQ(for_bob["for"], json::parse(R"({"reviewer":"bob","version":1,"verdict":"rework"})"));
    // Nothing lies below v1, so there is no earlier review and no range-diff, but "for" still
    // names the reviewer asked about.
    json none = shown({"show", "amend/v1", "--for", "bob", "--json"});
    EXPECT_EQ(none["for"], json::parse(R"({"reviewer":"bob","version":null,"verdict":null})"));
    EXPECT_TRUE(none["range_diff"].is_null());
    Outcome text = box->view(bob, {"show", "amend", "--for", "carol"});
    EXPECT_NE(text.out.find("\nSince carol's last review: v1 (no verdict)\n\nRange-diff from v1:\n"),
              std::string::npos)
        << text.out;
    // An unknown reviewer is a warning and not an error: the version is still shown with status 0.
    // The whole of standard error is compared, so a second message would fail here.
    Outcome typo = box->view(bob, {"show", "amend", "--for", "crol"});
    EXPECT_EQ(typo.status, 0);
    EXPECT_EQ(typo.err, "git-quill-view: warning: origin has no notes of reviewer crol (refs/notes/reviews/crol)\n");

    // Before the landing carol's inbox said where to start again.
    EXPECT_NE(week.find("amend/v2  Ada Lovelace"), std::string::npos) << week;
    EXPECT_NE(week.find("re-review since v1 (no verdict)"), std::string::npos) << week;
}

// Replies are dated to the second: an answer written in the second of its
// question still follows it, whatever the names' order.
TEST_F(History, TheAuthorsAnswerFollowsAQuestionOfTheSameSecond) {
    // The names are chosen against the result: dora sorts before zoe, so breaking the tie by name
    // would put the answer ahead of its question. Both replies carry hour 15, hence the same
    // second.
    fs::path dora = box->clone("dora-same");
    fs::path zoe = box->clone("zoe");
    box->git_ok(dora, {"checkout", "--quiet", "-B", "same", "origin/main"});
    box->commit(dora, "same.txt", "1\n");
    ASSERT_EQ(box->quill(dora, {"publish", "same", "-m", "Same"}, Team::as("dora", 15)).status, 0);
    ASSERT_EQ(box->quill(zoe, {"reply", "same/v1", "--as", "zoe", "-m", "same.txt:1: why one?"},
                         Team::as("zoe", 15)).status, 0);
    ASSERT_EQ(box->quill(dora, {"reply", "same/v1", "--as", "dora", "-m", "same.txt:1: it counts"},
                         Team::as("dora", 15)).status, 0);
    json d = shown({"show", "same/v1", "--json"})["discussion"];
    ASSERT_EQ(d.size(), 2u) << d.dump(2);
    EXPECT_EQ(d[0]["reviewer"], "zoe");
    EXPECT_EQ(d[1]["reviewer"], "dora");
    EXPECT_EQ(d[1]["author"], true);
    Outcome text = box->view(bob, {"show", "same/v1"});
    EXPECT_NE(text.out.find("+1\n>> zoe: why one?\n>> dora (author): it counts\n"), std::string::npos)
        << text.out;
    ASSERT_EQ(box->quill(dora, {"close", "same/v1", "-m", "done"}, Team::as("dora", 16)).status, 0);
}

TEST_F(History, InboxSaysWhatTheReviewerLastReviewed) {
    // A fresh open series of two versions, carol's verdict on the first.
    fs::path dir = box->clone("dora");
    // v1 and carol's verdict fall at hour 12 and v2 at hour 13, which leaves the latest version
    // unreviewed by her. Such a series has to be open, so it can't be one of those the set-up
    // landed.
    box->git_ok(dir, {"checkout", "--quiet", "-B", "late", "origin/main"});
    box->commit(dir, "late.txt", "1\n");
    ASSERT_EQ(box->quill(dir, {"publish", "late", "-m", "Late"}, Team::as("dora", 12)).status, 0);
    ASSERT_EQ(box->quill(carol, {"reply", "late/v1", "--as", "carol", "-m", "Verdict: needs tests"},
                         Team::as("carol", 12)).status, 0);
    box->commit(dir, "late.txt", "2\n");
    ASSERT_EQ(box->quill(dir, {"publish", "late", "-m", "Late, tested"}, Team::as("dora", 13)).status, 0);
    Outcome listed = box->view(carol, {"inbox", "--reviewer", "carol", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    json rows = json::parse(listed.out);
    // Stays null if no row is named "late". Indexing a null value then gives null again, so the
    // comparison below fails with the listing printed instead of crashing.
    json late;
    for (const json& row : rows)
        if (row["series"] == "late") late = row;
    EXPECT_EQ(late["last_reviewed"], json::parse(R"({"version":1,"verdict":"needs tests"})")) << listed.out;
    Outcome text = box->view(carol, {"inbox", "--reviewer", "carol"});
    EXPECT_NE(text.out.find("re-review since v1 (needs tests)"), std::string::npos) << text.out;
    // Without --reviewer there is nobody to report on, so last_reviewed is null in each row, even
    // in carol's own clone.
    json plain = json::parse(box->view(carol, {"inbox", "--json"}).out);
    for (const json& row : plain) EXPECT_TRUE(row["last_reviewed"].is_null());
    ASSERT_EQ(box->quill(dir, {"close", "late/v2", "-m", "done"}, Team::as("dora", 14)).status, 0);
}

// A comment follows its line to where it is in a later version: another
// line number, a file renamed, in JSON and under the line.
TEST_F(History, ACarriedCommentStandsOnItsLineInTheLaterVersion) {
    fs::path dir = published_by_dora("dora-moved", "moved", "a file.txt", "1\n2\n3\n4\n5\n6\n7\n8\n", 17);
    ASSERT_EQ(box->quill(bob, {"reply", "moved/v1", "--as", "bob", "-m",
                               "a file.txt:3: three?\n  really three\na file.txt:7: seven goes"},
                         Team::as("bob", 17)).status, 0);
    box->git_ok(dir, {"mv", "a file.txt", "b \u00fc.txt"});
    write_file(dir / "b \u00fc.txt", "0\n1\n2\n3\n4\n5\n6\nseven\n8\n");
    box->git_ok(dir, {"commit", "--quiet", "--all", "--amend", "-m", "moved"});
    ASSERT_EQ(box->quill(dir, {"publish", "moved", "-m", "Moved, renamed"}, Team::as("dora", 18)).status, 0);

    json v2 = shown({"show", "moved/v2", "--json"});
    EXPECT_EQ(v2["carried"], json::parse(R"([{"version":1,"reviewer":"bob","date":"2026-01-01T17:00:00+00:00",
        "path":"b \u00fc.txt","line":4,"text":"three?\nreally three","author":false,"old_line":3}])"))
        << v2["carried"].dump(2);
    Outcome text = box->view(bob, {"show", "moved/v2", "--no-color"});
    EXPECT_NE(text.out.find("\n+3\n>> bob on v1, "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" ago: three?\n>>     really three\n+4\n"), std::string::npos) << text.out;
    // The comment on the rewritten line must not turn up in v2 at all, not even under a
    // neighbouring line.
    EXPECT_EQ(text.out.find("seven goes"), std::string::npos) << text.out;
    ASSERT_EQ(box->quill(dir, {"close", "moved/v2", "-m", "done"}, Team::as("dora", 19)).status, 0);
}

// Others' text in what the discussion, carried comments, comments on no
// line, --for and the inbox's re-review add is written visibly.
TEST_F(History, OthersTextInTheDiscussionNeverReachesTheTerminalAsControls) {
    fs::path dir = published_by_dora("dora-evil", "evil", "evil.txt", "a\nb\n", 17);
    // What a guarded origin would refuse now may be there from before.
    Sandbox::before_the_guard(box->origin(), [&] {
        // Three places for control characters: a comment on a real line, a comment whose path has
        // an escape inside and so matches no file, and the verdict. Each is printed by a different
        // part of the view.
        Outcome replied = box->quill(carol, {"reply", "evil/v1", "--as", "carol", "-m",
                                             "evil.txt:1: look \x1b[2J here\n  and \x1b]52;c;eA==\x07 there\n"
                                             "ev\x1bil.txt:1: \x1b[31mnowhere\n"
                                             "Verdict: \x1b[1mrework"},
                                     Team::as("carol", 17));
        EXPECT_EQ(replied.status, 0) << replied.err;
    });
    box->commit(dir, "evil.txt", "a\nb\nc\n");
    ASSERT_EQ(box->quill(dir, {"publish", "evil", "-m", "Evil, again"}, Team::as("dora", 18)).status, 0);
    // The commands cover the discussion, the review since which v2 is shown, the line-numbered
    // layout and the inbox. The search is for the raw bytes in the whole output, so the view's own
    // colours must be off here too.
    for (const Args& args : std::vector<Args>{{"show", "evil/v1"},
                                              {"show", "evil/v2", "--for", "carol"},
                                              {"show", "evil/v2", "--line-numbers"},
                                              {"inbox", "--reviewer", "erin"}}) {
        Outcome done = box->view(bob, args);
        ASSERT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out.find('\x1b'), std::string::npos) << args[1] << "\n" << done.out;
        EXPECT_EQ(done.out.find('\x07'), std::string::npos) << args[1] << "\n" << done.out;
    }
    Outcome v1 = box->view(bob, {"show", "evil/v1"});
    EXPECT_NE(v1.out.find("\ncarol 2026-01-01T17:00:00+00:00 ("), std::string::npos) << v1.out;
    EXPECT_NE(v1.out.find("): \\u{1b}[1mrework\n"), std::string::npos) << v1.out;
    // The comment that matches no file is not dropped: it is printed with its reviewer's name,
    // path and line, the path escaped like the text.
    EXPECT_NE(v1.out.find("    carol: ev\\u{1b}il.txt:1: \\u{1b}[31mnowhere\n"), std::string::npos) << v1.out;
    Outcome v2 = box->view(bob, {"show", "evil/v2", "--for", "carol"});
    EXPECT_NE(v2.out.find("\nSince carol's last review: v1 (\\u{1b}[1mrework)\n"), std::string::npos) << v2.out;
    EXPECT_NE(v2.out.find(" ago: look \\u{1b}[2J here\n>>     and \\u{1b}]52;c;eA==\\u{7} there\n"),
              std::string::npos)
        << v2.out;
    Outcome inbox = box->view(bob, {"inbox", "--reviewer", "carol"});
    EXPECT_NE(inbox.out.find("re-review since v1 (\\u{1b}[1mrework)\n"), std::string::npos) << inbox.out;
    EXPECT_EQ(inbox.out.find('\x1b'), std::string::npos) << inbox.out;
    ASSERT_EQ(box->quill(dir, {"close", "evil/v2", "-m", "done"}, Team::as("dora", 19)).status, 0);
}

TEST_F(History, NoGitProgressReachesTheTerminal) {
    fs::path fresh = box->clone("erin");
    // Cleared after the clone, so the loop looks only at the git commands that the view itself
    // runs. A fetch without --quiet could write its progress to the user's terminal.
    box->clear_log();
    Outcome done = box->view(fresh, {"show", "amend/v1"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, "");
    for (const Args& command : box->commands()) {
        if (command[0] == "fetch") {
            EXPECT_NE(std::find(command.begin(), command.end(), "--quiet"), command.end());
        }
    }
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

/// Origin without the guard, as anyone with push access may leave it: a
/// review tag that no reader can parse and one far larger than a review.
TEST(Readers, SkipAnUnreadableSeriesAndCutAnOversizedText) {
    // Has a sandbox of its own, because the broken tag stays on origin and would add a line to
    // standard error in other tests.
    Sandbox box;
    box.seed();
    fs::path ada = box.clone("ada");
    box.commit(ada, "good.txt", "good\n");
    ASSERT_EQ(box.quill(ada, {"publish", "good", "-m", "Good"}).status, 0);
    std::string commit = box.commit(ada, "big.txt", "big\n");
    std::string letter = "Big\n\n" + std::string(200 * 1024, 'x');
    // Too long for one argument: the editor writes it.
    fs::path written = box.root() / "letter";
    write_file(written, letter);
    // Git runs the editor with the message file as its last argument, so this `cp` overwrites that
    // file with the prepared letter.
    Outcome published = box.quill(ada, {"publish", "big"}, {{"GIT_EDITOR", "cp '" + written.string() + "'"}});
    ASSERT_EQ(published.status, 0) << published.err;

    // A tag that ends right after its tagger line: no blank line, no message.
    fs::path file = box.root() / "broken-tag";
    // The object named here must exist on origin, which is why big is published first.
    write_file(file, "object " + commit + "\ntype commit\ntag review/broken/v1\n"
                     "tagger Ada <ada@example.com> 1 +0000\n");
    // --literally makes git store the object without checking its format, and update-ref then puts
    // it where a review tag would be. Publishing could not produce such a tag.
    std::string broken = box.git_ok(box.origin(), {"hash-object", "-t", "tag", "-w", "--literally", "--",
                                                   file.string()});
    box.git_ok(box.origin(), {"update-ref", "refs/tags/review/broken/v1", broken});

    Outcome listed = box.view(ada, {"inbox"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("good/v1"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("big/v1"), std::string::npos) << listed.out;
    // One bad series costs one line on standard error and no failure: the command ends with status
    // 0, and good and big are still listed.
    EXPECT_TRUE(listed.err.starts_with("broken: ")) << listed.err;
    EXPECT_EQ(std::count(listed.err.begin(), listed.err.end(), '\n'), 1) << listed.err;
    Outcome as_json = box.view(ada, {"inbox", "--json"});
    EXPECT_EQ(as_json.status, 0);
    EXPECT_EQ(nlohmann::json::parse(as_json.out).size(), 2u);

    Outcome big = box.view(ada, {"show", "big", "--json"});
    ASSERT_EQ(big.status, 0) << big.err;
    nlohmann::json shown = nlohmann::json::parse(big.out);
    // The letter is 204,805 bytes, of which 65,536 are kept. "size" tells the length before the
    // cut, so a reader can see how much is gone.
    EXPECT_EQ(shown["cover_letter_cut"]["kept"], 64 * 1024);
    EXPECT_GT(shown["cover_letter_cut"]["size"].get<std::uint64_t>(), letter.size());
    EXPECT_LE(shown["cover_letter"].get<std::string>().size(), 64u * 1024);
    Outcome text = box.view(ada, {"show", "big"});
    EXPECT_NE(text.out.find("[cover letter cut: "), std::string::npos);
    // 80 KiB leaves 16 KiB beyond the kept letter for the rest of the page, so the text can't
    // contain the letter a second time.
    EXPECT_LT(text.out.size(), 80u * 1024);

    Outcome site = box.view(ada, {"html", (box.root() / "site").string()});
    EXPECT_EQ(site.status, 0) << site.err;
    EXPECT_TRUE(site.err.starts_with("broken: ")) << site.err;
    EXPECT_TRUE(fs::exists(box.root() / "site" / "index.html"));
    // Asked for by name, the unreadable series is an error; it is only skipped where many series
    // are listed.
    EXPECT_EQ(box.view(ada, {"show", "broken"}).status, 1);
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

/// Git's own output is read up to quill.view.maxOutput, and what was cut is
/// said in the terminal, JSON and the site.
TEST(Readers, GitsOutputIsCutAtTheConfiguredSize) {
    Sandbox box;
    box.seed();
    fs::path ada = box.clone("ada");
    std::string lines;
    // Each file comes to 9,490 bytes, so its diff alone is larger than the 4,096 bytes of the
    // second case, and the cut falls inside the first file.
    for (int i = 0; i < 300; ++i) lines += "line " + std::to_string(i) + " of a file under review\n";
    for (const char* file : {"a.txt", "b.txt", "c.txt"}) box.commit(ada, file, lines, std::string("add ") + file);
    ASSERT_EQ(box.quill(ada, {"publish", "wide", "-m", "Wide"}).status, 0);
    // A second version is needed for a range-diff to exist; it has four commits, the three of v1
    // and this one.
    box.commit(ada, "d.txt", lines, "add d.txt");
    ASSERT_EQ(box.quill(ada, {"publish", "wide", "-m", "Wider"}).status, 0);

    struct Case {
        std::optional<std::string> setting;
        // An upper bound, and the exact number when the log is not cut.
        std::size_t commits;  // of 4
        bool diff_cut, log_cut, range_cut;
        // The largest number of bytes that may be reported as kept, equal to the setting in bytes:
        // "4k" is 4096. Unused by the first case, which sets nothing.
        std::size_t limit;
    };
    const Case cases[] = {
        {std::nullopt, 4, false, false, false, 0},
        {"4k", 4, true, false, false, 4096},
        {"120", 1, true, true, true, 120},  // a log record is about 60 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.value_or("unset"));
        // The setting stays in the clone's config from one case to the next, so the unset case
        // must come first.
        if (c.setting) box.git_ok(ada, {"config", "quill.view.maxOutput", *c.setting});
        Outcome run = box.view(ada, {"show", "wide", "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        nlohmann::json shown = nlohmann::json::parse(run.out);
        // With the limit of 120 both bounds are 1, so exactly one commit is shown; an uncut log
        // must give all four.
        EXPECT_LE(shown["commits"].size(), c.commits);
        EXPECT_GE(shown["commits"].size(), c.log_cut ? 1u : c.commits);
        if (!c.setting) {
            EXPECT_TRUE(shown["output_cut"].is_null());
            EXPECT_EQ(shown["files"].size(), 4u);
            continue;
        }
        // Present only when something was cut. Each key holds the number of bytes kept, or no
        // number if that part is whole, so the three are checked separately.
        nlohmann::json cut = shown["output_cut"];
        ASSERT_TRUE(cut.is_object()) << run.out;
        for (auto [key, expected] : {std::pair{"diff", c.diff_cut}, {"commits", c.log_cut},
                                     {"range_diff", c.range_cut}}) {
            EXPECT_EQ(cut[key].is_number(), expected) << key;
            if (expected) {
                EXPECT_LE(cut[key].get<std::size_t>(), c.limit) << key;
            }
        }
        EXPECT_LT(shown["files"].size(), 4u);
        Outcome text = box.view(ada, {"show", "wide", "--color=never"});
        ASSERT_EQ(text.status, 0) << text.err;
        // The number comes from the JSON output, which ties the two views together: both must
        // report the same cut.
        EXPECT_NE(text.out.find("\n[diff cut: the first " + cut["diff"].dump() +
                                " bytes of git's output shown (quill.view.maxOutput)]\n"),
                  std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("[commits cut: ") != std::string::npos, c.log_cut);
        EXPECT_EQ(text.out.find("[range-diff cut: ") != std::string::npos, c.range_cut);
    }

    // The last case's limit of 120 is still set, so the site is built under it and its page must
    // say so too.
    fs::path site = box.root() / "site";
    Outcome built = box.view(ada, {"html", site.string()});
    ASSERT_EQ(built.status, 0) << built.err;
    std::string page = read_file(site / "series" / "wide" / "v2.html");
    EXPECT_NE(page.find("diff cut: the first "), std::string::npos);

    // Zero, a trailing letter, a unit without digits, a negative number and one too large for 64
    // bits. Each is refused with status 1; none falls back to a default, which would hide the
    // mistake.
    for (const char* wrong : {"0", "1x", "k", "-5", "99999999999999999999"}) {
        box.git_ok(ada, {"config", "quill.view.maxOutput", wrong});
        Outcome refused = box.view(ada, {"show", "wide"});
        EXPECT_EQ(refused.status, 1) << wrong;
        EXPECT_EQ(refused.err, "git-quill-view: quill.view.maxOutput is not a size\n") << wrong;
    }
}

/// In origin's own repository (--here, its post-receive hook) the reflog
/// keeps the branch's old value: a fast-forward's base is exact there.
TEST(Readers, TheReflogGivesAFastForwardItsTipBefore) {
    Sandbox box;
    box.seed();
    // A bare repository keeps no reflog by default, so it is turned on before the first push.
    box.git_ok(box.origin(), {"config", "core.logAllRefUpdates", "true"});
    fs::path ada = box.clone("ada");
    std::string own = box.commit(ada, "own.txt", "own\n");  // the author's own base, pushed by hand
    box.git_ok(ada, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
    // Both commits are by the same author and only this one is published. From the history alone
    // nothing marks where the series begins; the reflog entry of the landing, from own to mine,
    // does.
    std::string mine = box.commit(ada, "ff.txt", "ff\n");
    ASSERT_EQ(box.quill(ada, {"publish", "ff", "-m", "FF"}).status, 0);
    ASSERT_EQ(box.quill(ada, {"land", "ff/v1", "--into", "main"}).status, 0);
    fs::path site = box.root() / "site";
    Outcome built = box.view(box.origin(), {"html", site.string(), "--here"});
    ASSERT_EQ(built.status, 0) << built.err;
    std::string page = read_file(site / "series" / "ff" / "v1.html");
    EXPECT_NE(page.find("fast-forward"), std::string::npos);
    // "inferred" on the page would mean that the old tip was not found and the base was worked out
    // from the commits instead.
    EXPECT_EQ(page.find("inferred"), std::string::npos);
    EXPECT_NE(page.find(own), std::string::npos);  // the base
    EXPECT_NE(page.find(mine), std::string::npos);
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

/// Without a reflog on origin, the post-receive hook's input is where a
/// fast-forward's old tip is seen: the site keeps it, so the base stays
/// exact through later pushes and a run by hand, whether the hook builds in
/// place or leaves the build to a detached builder.
TEST(Readers, TheHooksInputGivesAFastForwardItsTipBeforeWithoutAReflog) {
    for (std::string hook_flags : {" --here", " --here --detach"}) {
        SCOPED_TRACE(hook_flags);
        Sandbox box;
        box.seed();
        // Takes away the other source of the old tip, so the test can pass only through what the
        // hook is given.
        box.git_ok(box.origin(), {"config", "core.logAllRefUpdates", "false"});
        fs::path site = box.root() / "site";
        // Git writes one line with old value, new value and ref for each updated ref to the hook's
        // standard input, and exec leaves that input to the view. The hook must be in place before
        // the landing, since git tells this only once.
        write_script(box.origin() / "hooks" / "post-receive",
                     std::string("exec '") + QUILL_VIEW_BINARY + "' html '" + site.string() + "'" +
                         hook_flags + "\n");
        fs::path ada = box.clone("ada");
        std::string own = box.commit(ada, "own.txt", "own\n");  // the author's own base
        box.git_ok(ada, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
        std::string mine = box.commit(ada, "ff.txt", "ff\n");
        ASSERT_EQ(box.quill(ada, {"publish", "ff", "-m", "FF"}).status, 0);
        ASSERT_EQ(box.quill(ada, {"land", "ff/v1", "--into", "main"}).status, 0);
        // With --detach the push can return before the pages are written, so they are read only
        // once the site has settled. On failure the log is printed, as the builder has no terminal
        // to write to.
        ASSERT_TRUE(site_settled(site)) << read_file(site / "quill-site.log");
        // The base is exact when the page names the fast-forward, shows both commits and does not
        // say "inferred". `when` tells which of the three checks failed.
        auto exact = [&](const std::string& when) {
            std::string page = read_file(site / "series" / "ff" / "v1.html");
            EXPECT_NE(page.find("fast-forward"), std::string::npos) << when;
            EXPECT_EQ(page.find("inferred"), std::string::npos) << when;
            EXPECT_NE(page.find(own), std::string::npos) << when;  // the base
            EXPECT_NE(page.find(mine), std::string::npos) << when;
        };
        exact("after the landing");
        // The file of pending pushes must be gone once the build has used it; what the site needs
        // later is kept elsewhere.
        EXPECT_FALSE(fs::exists(site / "quill-site.pushes"));

        // A reply redoes the landed series' pages; another series moves main.
        ASSERT_EQ(box.quill(ada, {"reply", "ff/v1", "--as", "bob", "-m", "Verdict: ok"}).status, 0);
        box.git_ok(ada, {"checkout", "--quiet", "-b", "next", "origin/main"});
        box.commit(ada, "next.txt", "next\n");
        ASSERT_EQ(box.quill(ada, {"publish", "next", "-m", "Next"}).status, 0);
        ASSERT_EQ(box.quill(ada, {"land", "next/v1", "--into", "main"}).status, 0);
        ASSERT_TRUE(site_settled(site)) << read_file(site / "quill-site.log");
        EXPECT_NE(read_file(site / "series" / "ff" / "v1.html").find("ok</span>"), std::string::npos);
        // The pushes since then say nothing of ff's landing: the last one moved main from ff's
        // commit to next's. So the base on the rebuilt page must come from what the site kept.
        exact("after later pushes");

        // By hand, with nothing on standard input: a page gone is made again.
        fs::remove(site / "series" / "ff" / "v1.html");
        Outcome rerun = box.view(box.origin(), {"html", site.string(), "--here"});
        ASSERT_EQ(rerun.status, 0) << rerun.err;
        exact("after a rerun");
        // The log may be missing or empty, but a message in it would mean that one of the hook's
        // builds had trouble.
        EXPECT_EQ(fs::exists(site / "quill-site.log") ? read_file(site / "quill-site.log") : "", "");
    }
}

/// Turned on later, the reflog begins with the landing: that one entry
/// still holds the branch's old value.
TEST(Readers, AReflogBegunByTheLandingGivesItsTipBeforeToo) {
    Sandbox box;
    box.seed();
    fs::path ada = box.clone("ada");
    std::string own = box.commit(ada, "own.txt", "own\n");
    box.git_ok(ada, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
    box.commit(ada, "ff.txt", "ff\n");
    ASSERT_EQ(box.quill(ada, {"publish", "ff", "-m", "FF"}).status, 0);
    // Turned on after the push by hand and before the landing, so main's reflog gets a single
    // entry. That entry has own as its old value and the landed commit as its new one, which is
    // enough for the base.
    box.git_ok(box.origin(), {"config", "core.logAllRefUpdates", "true"});
    ASSERT_EQ(box.quill(ada, {"land", "ff/v1", "--into", "main"}).status, 0);
    fs::path site = box.root() / "site";
    Outcome built = box.view(box.origin(), {"html", site.string(), "--here"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    std::string page = read_file(site / "series" / "ff" / "v1.html");
    EXPECT_NE(page.find("fast-forward, merge-base"), std::string::npos) << page;
    EXPECT_NE(page.find(own), std::string::npos);  // the base
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

/// A series that cannot be read is named on standard error; a name that
/// reorders the text around it is written as the terminal shows others' text.
TEST(Readers, AnUnreadableSeriesIsNamedVisibly) {
    Sandbox box;
    box.seed();
    // U+202E makes a terminal draw what follows from right to left, so this name would look like
    // "exe.jpg". The escape takes four hex digits, so the name goes on with "g".
    const std::string name = "\u202egpj.exe";
    // The tag needs an existing commit to point to; main's first one will do, as nothing is
    // published here.
    std::string tip = box.origin_id("refs/heads/main");
    fs::path file = box.root() / "broken-tag";
    write_file(file, "object " + tip + "\ntype commit\ntag review/" + name + "/v1\n"
                     "tagger Ada <ada@example.com> 1 +0000\n");
    std::string broken = box.git_ok(box.origin(), {"hash-object", "-t", "tag", "-w", "--literally", "--",
                                                   file.string()});
    box.git_ok(box.origin(), {"update-ref", "refs/tags/review/" + name + "/v1", broken});
    fs::path ada = box.clone("ada");
    // The form expected wherever the name is printed, with the reordering character spelled out.
    const std::string shown = "\\u{202e}gpj.exe";
    Outcome listed = box.view(ada, {"inbox"});
    EXPECT_EQ(listed.status, 0);
    // The name occurs twice in the line, as the series and inside the ref, and must be escaped in
    // both places. Comparing the whole of standard error also rules out a second message.
    EXPECT_EQ(listed.err, shown + ": invalid review tag refs/tags/review/" + shown + "/v1\n");
    // The user passes the name as it is; only the output is escaped. Since this one series was
    // asked for, the status is 1 and the program's name leads the message.
    Outcome show = box.view(ada, {"show", name});
    EXPECT_EQ(show.status, 1);
    EXPECT_EQ(show.err, "git-quill-view: invalid review tag refs/tags/review/" + shown + "/v1\n");
    Outcome site = box.view(ada, {"html", (box.root() / "site").string()});
    EXPECT_EQ(site.status, 0);
    EXPECT_EQ(site.err, listed.err);
}

}  // namespace
}  // namespace quill::test
