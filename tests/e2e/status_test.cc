/*
 * Checks what "git-quill status SERIES" prints and which git commands it runs to find that out.
 * The tests first build origin's state through the fixture (published versions, replies, lifecycle
 * records, hand-made notes trees), then run the command and compare its exit status and text.
 * Where the commands matter too, the log is cleared between the two phases, so that commands()
 * holds the status run alone. The small helpers spell out expected argument lists word for word,
 * so a change in how status calls git has to be repeated in them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "review_fixture.h"

namespace quill::test {
namespace {

using StatusTest = ReviewFixture;

// The identity expected on a lifecycle record written without GIT_COMMITTER_* overrides, as in the
// "dropped" case.
const std::string kCommitter = "C O Mitter <committer@example.com>";

// One listing asks for the lifecycle head, the version tags and the reviewers' notes together, so
// a single ls-remote tells status what to fetch.
Args ls_remote_of(const std::string& series) {
    return {"ls-remote", "origin", "refs/quill/series/" + series,
            "refs/tags/review/" + series + "/v*", "refs/notes/reviews/*"};
}

// Objects are fetched by ID. The options keep tags, tracking references and FETCH_HEAD in the
// user's clone as they were.
Args fetch_of(const std::vector<std::string>& ids) {
    Args args = {"fetch",  "--no-tags", "--no-prune", "--no-write-fetch-head", "--no-recurse-submodules",
                 "--refmap=", "origin"};
    // The order of `ids` counts, since whole argument lists are compared: the head first, then the
    // notes tips by reviewer name.
    args.insert(args.end(), ids.begin(), ids.end());
    return args;
}

// The format gives the text of the "recorded by" line. -s leaves out the diff, and the two --no
// options keep notes and signature output from mixing with it.
Args show_of(const std::string& head) {
    return {"show", "-s", "--no-notes", "--no-show-signature", "--format=%cn <%ce>", head};
}

// Expected once per run however many objects are read, since a batch process takes object names on
// its input until that closes.
const Args kReader = {"cat-file", "--batch"};

/// The reviewers' notes references of origin, as ls-remote lists them.
std::vector<std::string> advertised_reviewers(const Review& world) {
    std::string listing =
        world.sandbox.git_ok(world.author, {"ls-remote", "origin", "refs/notes/reviews/*"});
    std::vector<std::string> names;
    // The last line may lack a newline, so the end of the text closes it too; an empty listing
    // yields no names.
    for (std::size_t at = 0; at < listing.size();) {
        std::size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(at, end - at);
        // A line is an ID, a tab and the reference. With a 40-digit ID the tab is at 40, the
        // prefix takes 19 characters, and the name starts at 60.
        names.push_back(line.substr(line.find('\t') + 1 + std::string("refs/notes/reviews/").size()));
        at = end + 1;
    }
    return names;
}

TEST_F(StatusTest, FourLineReportOfTwoReviewers) {
    std::string t1 = publish("topic", "v1");
    std::string t2 = publish("topic", "v2");
    fs::path qa = sandbox.clone("qa");
    fs::path lead = sandbox.clone("lead");
    ASSERT_EQ(reply(qa, "topic/v1", "qa", "Fine by me.\nVerdict: approve").status, 0);
    ASSERT_EQ(reply(lead, "topic/v1", "lead", "Verdict: rework").status, 0);
    // Origin advertises its references sorted by name: lead before qa,
    // whichever replied first.
    ASSERT_EQ(advertised_reviewers(*this), std::vector<std::string>({"lead", "qa"}));
    // Drops the set-up's own commands, which would otherwise spoil the exact comparison with
    // `want`.
    sandbox.clear_log();

    Outcome done = sandbox.quill(author, {"status", "topic"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, "");
    // Verdicts belong to one version: both replies were to v1, so v2 has none although it is the
    // latest.
    EXPECT_EQ(done.out, "latest published: topic/v2\n"
                        "verdict topic/v1 " + t1 + ": lead: rework; qa: approve\n"
                        "verdict topic/v2 " + t2 + ": none recorded\n"
                        "disposition: unresolved\n");
    std::string head = origin_id("refs/quill/series/topic");
    std::string lead_tip = origin_id("refs/notes/reviews/lead");
    std::string qa_tip = origin_id("refs/notes/reviews/qa");
    // Both notes tips travel in the same fetch as the head; then each tip gets a listing of its
    // own, in the order origin advertised them.
    std::vector<Args> want = {
        {"check-ref-format", "refs/quill/topic"},
        ls_remote_of("topic"),
        fetch_of({head, lead_tip, qa_tip}),
        kReader,
        {"ls-tree", "-r", lead_tip},
        {"ls-tree", "-r", qa_tip},
    };
    EXPECT_EQ(commands(), want);
}

TEST_F(StatusTest, RepliesChangeTheReport) {
    std::string t1 = publish("topic", "v1");
    std::string t2 = publish("topic", "v2");
    fs::path qa = sandbox.clone("qa");
    fs::path lead = sandbox.clone("lead");
    ASSERT_EQ(reply(qa, "topic/v1", "qa", "Verdict: rework").status, 0);
    ASSERT_EQ(reply(qa, "topic/v2", "qa", "Verdict: approve").status, 0);
    // The verdict line counts wherever it stands in the note, here between two other lines.
    ASSERT_EQ(reply(lead, "topic/v2", "lead", "Close.\nVerdict: rework\nSee the comments.").status, 0);
    // A note without a verdict line adds nothing.
    ASSERT_EQ(reply(lead, "topic/v1", "lead", "Skimmed only.").status, 0);
    const std::string before = "latest published: topic/v2\n"
                               "verdict topic/v1 " + t1 + ": qa: rework\n"
                               "verdict topic/v2 " + t2 + ": lead: rework; qa: approve\n"
                               "disposition: unresolved\n";
    Outcome first = sandbox.quill(qa, {"status", "topic"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, before);

    // Lead's second verdict on v2 takes the place of the first in the report: "lead: rework"
    // becomes "lead: approve", and lead is not named twice.
    ASSERT_EQ(reply(lead, "topic/v2", "lead", "Fixed now.\nVerdict: approve").status, 0);
    Outcome second = sandbox.quill(lead, {"status", "topic"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out, "latest published: topic/v2\n"
                          "verdict topic/v1 " + t1 + ": qa: rework\n"
                          "verdict topic/v2 " + t2 + ": lead: approve; qa: approve\n"
                          "disposition: unresolved\n");
}

TEST_F(StatusTest, SeriesWithTagsButNoLifecycleReference) {
    // Plain git makes and pushes this tag, so origin has a version but no refs/quill/series/bare.
    // The tag object is already in the author's clone and needs no fetch.
    sandbox.git_ok(author, {"tag", "-a", "-m", "by hand", "review/bare/v1", "HEAD"});
    sandbox.git_ok(author, {"push", "--quiet", "origin", "refs/tags/review/bare/v1"});
    std::string tag = origin_id("refs/tags/review/bare/v1");
    sandbox.clear_log();

    Outcome done = sandbox.quill(author, {"status", "bare"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(done.out, "latest published: bare/v1\n"
                        "verdict bare/v1 " + tag + ": none recorded\n"
                        "disposition: unresolved\n");
    // Nothing to download: no head and no notes.
    std::vector<Args> want = {{"check-ref-format", "refs/quill/bare"}, ls_remote_of("bare"), kReader};
    EXPECT_EQ(commands(), want);
}

TEST_F(StatusTest, TerminalSeriesShowsItsRecordAndWhoWroteIt) {
    // `identity` overrides the committer for record() alone, and `recorder` is how status must
    // then name that committer.
    struct Case {
        std::string series;
        std::string disposition;  ///< as written; trailing white space goes
        Env identity;
        std::string shown;
        std::string recorder;
    };
    // Ends without white space, so the same text serves as what is written and what is shown.
    const std::string landed = "landed\ndestination: origin refs/heads/main\nobserved tip: {}\n"
                               "landing commit: {}\nevidence: reachable";
    // In the first case the final newline, space and newline are cut off, while the blank line and
    // the two-space indent inside the reason stay.
    const Case cases[] = {
        {"dropped", "closed\nreason: superseded by\n\n  another series\n \n", {},
         "closed\nreason: superseded by\n\n  another series", kCommitter},
        {"merged", landed, {{"GIT_COMMITTER_NAME", "Lan Der"}, {"GIT_COMMITTER_EMAIL", "l@example.com"}},
         landed, "Lan Der <l@example.com>"},
    };
    // Both series share one sandbox, so the log is cleared in each pass, after record(); otherwise
    // the second comparison would also see the first pass.
    for (const Case& c : cases) {
        std::string tag = publish(c.series, "v1");
        std::string head = record(c.series, "v1", tag, c.disposition, c.identity);
        sandbox.clear_log();

        Outcome done = sandbox.quill(author, {"status", c.series});
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.err, "");
        EXPECT_EQ(done.out, "latest published: " + c.series + "/v1\n"
                            "verdict " + c.series + "/v1 " + tag + ": none recorded\n"
                            "disposition: " + c.shown + "\n"
                            "recorded by: " + c.recorder + "\n");
        // A terminal disposition adds show_of(head) at the end, to learn the committer. Origin has
        // no notes here, so the fetch names the head alone and no ls-tree follows.
        std::vector<Args> want = {{"check-ref-format", "refs/quill/" + c.series},
                                  ls_remote_of(c.series), fetch_of({head}), kReader, show_of(head)};
        EXPECT_EQ(commands(), want);
    }
}

TEST_F(StatusTest, FannedOutNotesAreFoundAndOtherSeriesNotesNeverRead) {
    std::string topic = publish("topic", "v1");
    std::string topic2 = publish("topic", "v2");
    std::string other = publish("other", "v1");
    // By hand: the note on topic/v1 under a fan-out path, and on other/v1 an
    // entry that cannot be read as a note (a gitlink to a missing commit).
    std::string approve = blob("Verdict: approve\n");
    std::string missing(40, 'e');
    // Each text is mode, ID and path, and a note's path is the ID of the object it annotates.
    // Fan-out puts a slash after the first two digits. The last entry annotates an ID that is no
    // published version.
    std::string hand_tree = tree({"100644," + approve + "," + topic.substr(0, 2) + "/" + topic.substr(2),
                                  "160000," + missing + "," + other,
                                  "100644," + approve + "," + std::string(40, '1')});
    notes_ref("hand", hand_tree);
    // By git: a few hundred notes make "git notes" fan the tree out itself.
    std::vector<std::string> flat;
    std::string unrelated = blob("Verdict: unrelated\n");
    const char* hex = "0123456789abcdef";
    // Seven shares no factor with 256, so the first 256 rounds meet each leading byte once; at i =
    // 256 the values start over from 0.
    for (int i = 0; i < 300; ++i) {
        // Spread over every leading byte, as object IDs are.
        int lead = (i * 7) % 256;
        // For i = 37, lead is 259 % 256 = 3, so the ID is "03", then "1000037", then 31 times 'a'
        // to fill 40 digits. The number keeps apart IDs that share a leading byte.
        std::string id = {hex[lead / 16], hex[lead % 16]};
        id += std::to_string(1000000 + i);
        flat.push_back("100644," + unrelated + "," + id + std::string(40 - id.size(), 'a'));
    }
    notes_ref("many", tree(flat));
    sandbox.git_ok(sandbox.origin(),
                   {"notes", "--ref=refs/notes/reviews/many", "add", "-m", "Verdict: rework", topic2});
    std::string listed = sandbox.git_ok(sandbox.origin(), {"ls-tree", "-r", "refs/notes/reviews/many"});
    // Guards the premise: with the note still at a flat path, the test could pass without ever
    // meeting git's own fan-out.
    ASSERT_NE(listed.find("\t" + topic2.substr(0, 2) + "/" + topic2.substr(2)), std::string::npos);

    Outcome done = sandbox.quill(author, {"status", "topic"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err, "");
    // The gitlink on other/v1 does not disturb this run, and none of the 300 "unrelated" verdicts
    // shows up.
    EXPECT_EQ(done.out, "latest published: topic/v2\n"
                        "verdict topic/v1 " + topic + ": hand: approve\n"
                        "verdict topic/v2 " + topic2 + ": many: rework\n"
                        "disposition: unresolved\n");

    // The same entry is read, and refused, when it belongs to the series asked about.
    Outcome refused = sandbox.quill(author, {"status", "other"});
    EXPECT_EQ(refused.status, 1);
    // The first line is out before the notes are read, so it stays on standard output although the
    // run fails.
    EXPECT_EQ(refused.out, "latest published: other/v1\n");
    EXPECT_EQ(refused.err, "git-quill: cannot read Git object " + missing + "\n");
}

TEST_F(StatusTest, PeeledNotesLinesAreNoReviewers) {
    std::string tag = publish("topic", "v1");
    std::string notes = notes_ref("qa", tree({"100644," + blob("Verdict: approve\n") + "," + tag}));
    // An annotated tag of a notes commit stored as a notes reference: origin
    // advertises it with a peeled "^{}" line as well.
    sandbox.git_ok(sandbox.origin(), {"tag", "-a", "-m", "wrapped", "wrap", notes});
    // rev-parse gives the tag object's own ID, not the commit's. The notes reference must hold
    // that ID for origin to advertise a peeled line.
    std::string tag_of_notes = sandbox.git_ok(sandbox.origin(), {"rev-parse", "refs/tags/wrap"});
    sandbox.git_ok(sandbox.origin(), {"update-ref", "refs/notes/reviews/wrapped", tag_of_notes});
    // The notes reference now keeps the tag object reachable; the tag reference was needed only to
    // create it.
    sandbox.git_ok(sandbox.origin(), {"update-ref", "-d", "refs/tags/wrap"});
    std::string listing = sandbox.git_ok(author, {"ls-remote", "origin", "refs/notes/reviews/*"});
    ASSERT_NE(listing.find("refs/notes/reviews/wrapped^{}"), std::string::npos);
    sandbox.clear_log();

    Outcome done = sandbox.quill(author, {"status", "topic"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "latest published: topic/v1\n"
                        "verdict topic/v1 " + tag + ": qa: approve; wrapped: approve\n"
                        "disposition: unresolved\n");
    std::vector<Args> listed;
    for (const Args& c : commands()) {
        if (c[0] == "ls-tree") listed.push_back(c);
    }
    // The tag's ID goes to ls-tree unchanged, as git peels it to the tree itself. A third listing
    // would mean that the "^{}" line had been taken for a reviewer.
    EXPECT_EQ(listed, std::vector<Args>({{"ls-tree", "-r", notes}, {"ls-tree", "-r", tag_of_notes}}));
}

TEST_F(StatusTest, HundredReviewersCostOneListingEach) {
    std::string tag = publish("topic", "v1");
    std::string notes = notes_ref("r000", tree({"100644," + blob("Verdict: approve\n") + "," + tag}));
    std::vector<std::string> verdicts = {"r000: approve"};
    for (int i = 1; i < 100; ++i) {
        // Pads to three digits (7 gives "r007", 42 gives "r042"), so that origin's order by name
        // is the order in which `verdicts` is filled.
        std::string name = "r0" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        sandbox.git_ok(sandbox.origin(), {"update-ref", "refs/notes/reviews/" + name, notes});
        verdicts.push_back(name + ": approve");
    }
    std::string joined;
    for (const std::string& v : verdicts) joined += (joined.empty() ? "" : "; ") + v;
    sandbox.clear_log();

    Outcome done = sandbox.quill(author, {"status", "topic"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "latest published: topic/v1\n"
                        "verdict topic/v1 " + tag + ": " + joined + "\n"
                        "disposition: unresolved\n");
    std::vector<std::string> fetched = {origin_id("refs/quill/series/topic")};
    // All hundred references point to one commit, and its ID is still expected a hundred times:
    // repeated tips are not folded, here or in the listings.
    fetched.insert(fetched.end(), 100, notes);
    std::vector<Args> want = {{"check-ref-format", "refs/quill/topic"}, ls_remote_of("topic"),
                              fetch_of(fetched), kReader};
    // Four commands plus a hundred listings make 104, with still a single kReader among them.
    want.insert(want.end(), 100, Args{"ls-tree", "-r", notes});
    EXPECT_EQ(commands(), want);
}

TEST(StatusFailures, LinesWrittenBeforeTheFailure) {
    // `out` must match in full, `err` only as the end of standard error.
    struct Expect {
        std::string series;
        std::string out;
        std::string err;
        Env env = {};
        bool asked_origin = true;  ///< whether the ls-remote ran
    };
    // `arrange` builds the state and returns the expectation, because some expected texts contain
    // IDs known only once the objects exist.
    struct Case {
        std::string what;
        std::function<Expect(Review&)> arrange;
    };
    const Case cases[] = {
        {"unknown series",
         [](Review& w) {
             // Another series is published, so the failure comes from the name asked for and not
             // from an empty origin.
             w.publish("topic", "v1");
             return Expect{"nothing", "", "git-quill: no published reviews\n"};
         }},
        {"malformed name",
         [](Review&) {
             // The name is refused before origin is asked, hence the final false.
             return Expect{"bad..name", "", "git-quill: invalid ref component: \"bad..name\"\n",
                           {}, false};
         }},
        {"head naming an older version",
         [](Review& w) {
             std::string v1 = w.publish("topic", "v1");
             w.publish("topic", "v2");
             // Points the head back at v1 after v2 was published. The disagreement is found before
             // the first line is written, so `out` is empty.
             w.record("topic", "v1", v1, "open");
             return Expect{"topic", "",
                           "git-quill: topic: lifecycle head disagrees with latest published tag; "
                           "reconcile before continuing\n"};
         }},
        {"notes tip that is no tree",
         [](Review& w) {
             w.publish("topic", "v1");
             // A blob stands where a notes commit belongs, so ls-tree fails, but only after the
             // first line was printed.
             w.sandbox.git_ok(w.sandbox.origin(),
                              {"update-ref", "refs/notes/reviews/qa", w.blob("not a tree\n")});
             return Expect{"topic", "latest published: topic/v1\n",
                           "git-quill: git ls-tree failed (exit code: 128)\n"};
         }},
        {"note that is no blob",
         [](Review& w) {
             std::string tag = w.publish("topic", "v1");
             // This commit exists, unlike the missing one in the fan-out test, so it can be read
             // and is refused for its type.
             std::string commit = w.sandbox.git_ok(w.author, {"rev-parse", tag + "^{commit}"});
             w.notes_ref("qa", w.tree({"160000," + commit + "," + tag}));
             return Expect{"topic", "latest published: topic/v1\n",
                           "git-quill: invalid note type\n"};
         }},
        {"show of the head",
         [](Review& w) {
             std::string tag = w.publish("topic", "v1");
             w.record("topic", "v1", tag, "closed\nreason: no");
             fs::path hook = w.sandbox.root() / "no-show";
             // The hook fails only the call whose third argument is "show"; its status 3 then
             // appears in the message as that of git show.
             write_script(hook, "[ \"$3\" = show ] && exit 3\nexit 0\n");
             return Expect{"topic",
                           "latest published: topic/v1\nverdict topic/v1 " + tag +
                               ": none recorded\ndisposition: closed\nreason: no\n",
                           "git-quill: git show failed (exit code: 3)\n",
                           {{"QUILL_GIT_HOOK", hook.string()}}};
         }},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps its broken references away from the next.
        Review world;
        Expect want = c.arrange(world);
        world.sandbox.clear_log();
        Outcome done = world.sandbox.quill(world.author, {"status", want.series}, want.env);
        EXPECT_EQ(done.status, 1) << c.what;
        EXPECT_EQ(done.out, want.out) << c.what;
        // Git may write messages of its own first, so only the end is compared.
        EXPECT_TRUE(done.err.ends_with(want.err)) << c.what << ": " << done.err;
        std::vector<Args> ran = world.commands();
        // The name check comes first in the log, so the ls-remote is looked for in second place.
        // The size is tested before ran[1] because a refused name may leave no second entry.
        EXPECT_EQ(ran.size() > 1 && ran[1] == ls_remote_of(want.series), want.asked_origin) << c.what;
    }
}

}  // namespace
}  // namespace quill::test
