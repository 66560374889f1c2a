// Origin as a hostile user may leave it: malformed state records, odd notes
// trees, huge notes, bytes that are not UTF-8, review tags with absurd
// version numbers. Every command gives correct output or one clear error,
// within a time limit.

#include <gtest/gtest.h>

#include "review_fixture.h"

namespace quill::test {
namespace {

// Expected in two situations: a lifecycle record whose header lines do not read as topic/v1 with
// its tag id, and a series whose newest review tag was set by hand without a matching lifecycle
// record.
constexpr std::string_view kDisagrees =
    "topic: lifecycle head disagrees with latest published tag; reconcile before continuing";
// Expected from publish, close and land once the lifecycle record loads as closed or landed; the
// one exception is landing again on the destination already recorded.
constexpr std::string_view kTerminal = "series is terminal; publish follow-up work as a new series";
// Goes into the hand-written commits and is also compared with the "recorded by:" line of status,
// so both sides must keep using this one constant.
const std::string kCommitter = "C O Mitter <committer@example.com>";

// Each test starts from a fresh origin with topic/v1 published, then writes objects and moves
// references directly in origin, where no git-quill command has checked them. Setup sits in the
// constructor, which the Review base precedes, so its sandbox is ready by then.
struct HostileOrigin : ::testing::Test, Review {
    HostileOrigin() {
        // Leaves room for the multi-megabyte records and notes below; quill() turns an overrun
        // into a test failure through timed_out.
        sandbox.set_time_limit(120);
        tag = publish("topic", "v1");
        // Peeled once here because the hand-written commits need the bare commit and tree ids,
        // while `tag` stays the id of the tag object itself.
        commit = sandbox.git_ok(sandbox.origin(), {"rev-parse", tag + "^{commit}"});
        root_tree = sandbox.git_ok(sandbox.origin(), {"rev-parse", tag + "^{tree}"});
    }

    /// An object of `type` written into origin byte for byte, unchecked.
    std::string literal(const std::string& type, const std::string& content) const {
        // The content travels through a file because it may hold NUL bytes or several megabytes,
        // neither of which fits a command-line argument. The file is overwritten by each call;
        // only the object in origin lasts.
        fs::path file = sandbox.root() / "scratch-object";
        write_file(file, content);
        return sandbox.git_ok(sandbox.origin(),
                              {"hash-object", "-t", type, "-w", "--literally", "--", file.string()});
    }

    /// A commit of the reviewed tree and commit with exactly `message`.
    std::string state_commit(const std::string& message) const {
        // Nothing is added after the message, not even a final newline, so a case controls the
        // record to its last byte. The tree and parent are real, which leaves the message as the
        // only odd part.
        return literal("commit", "tree " + root_tree + "\nparent " + commit +
                                     "\nauthor A U Thor <author@example.com> 0 +0000"
                                     "\ncommitter " + kCommitter + " 0 +0000\n\n" + message);
    }

    // Supplies correct header lines so that a case can spoil the disposition alone: record("open")
    // gives the header, version topic/v1, the tag's id and then "open" with no newline after it.
    std::string record(const std::string& disposition) const {
        return "quill-state 1\nversion topic/v1\ntag " + tag + "\n" + disposition;
    }

    // Replaces the reference whatever it held, since no old value is passed, and involves no push,
    // so origin's receive hooks have no say.
    void set_origin(const std::string& ref, const std::string& id) const {
        sandbox.git_ok(sandbox.origin(), {"update-ref", ref, id});
    }

    /// git-quill in the author clone; never a crash, never the time limit.
    Outcome quill(const Args& args) const {
        // Exit codes 0 and 1 are the only orderly endings; anything else counts as a crash. The
        // checks are EXPECTs, so the caller still receives the outcome and can add its own.
        Outcome done = sandbox.quill(author, args);
        EXPECT_FALSE(done.timed_out) << args[0];
        EXPECT_TRUE(done.status == 0 || done.status == 1) << args[0] << ": " << done.err;
        return done;
    }

    /// A failure whose report, after whatever git said, is `error`.
    void expect_error(const Args& args, std::string_view error, const std::string& out = "") const {
        // Standard output must match exactly, which by default means a failing command prints
        // nothing there. A command that fails halfway passes the part already printed as `out`.
        Outcome done = quill(args);
        EXPECT_EQ(done.status, 1) << args[0];
        EXPECT_EQ(done.out, out) << args[0];
        // Only the end of standard error is compared, because git may have written lines of its
        // own first; the final newline makes the report the last line.
        std::string report = "git-quill: " + std::string(error) + "\n";
        EXPECT_TRUE(done.err.ends_with(report)) << args[0] << ": " << done.err.substr(0, 300);
    }

    // Full object ids in origin: the tag object of topic/v1, the commit it names and that commit's
    // tree.
    std::string tag, commit, root_tree;
};

// Puts each malformed head in place and runs the commands that load the series. Either all of them
// report the same loading error, or the record loads and the series behaves as finished.
TEST_F(HostileOrigin, MalformedStateRecords) {
    // 5 << 20 is 5,242,880 bytes. It serves once as a meaningless message and once as a valid
    // reason, which status must then print in full.
    const std::string huge(5 << 20, 'z');
    struct Case {
        std::string what;
        std::string head;         ///< the object origin's lifecycle reference names
        std::string error;        ///< of loading the series; empty when it loads
        std::string disposition;  ///< as status shows it, when it loads
    };
    // Damaged header lines, or a record ending right after the tag, give kDisagrees; an intact
    // header with an unreadable disposition gives "unknown series disposition"; a head that is no
    // commit fails on its type. Strings with a NUL carry an explicit length, 6 for "open\0x" and
    // 18 for the reason, since without it the literal would stop at the NUL and the first would
    // become a plain "open".
    const Case cases[] = {
        {"garbage", state_commit("garbage"), std::string(kDisagrees), ""},
        {"no message",
         literal("commit", "tree " + root_tree + "\nparent " + commit +
                               "\nauthor A U Thor <author@example.com> 0 +0000\ncommitter " +
                               kCommitter + " 0 +0000\n"),
         "invalid lifecycle commit", ""},
        {"huge garbage", state_commit(huge), std::string(kDisagrees), ""},
        {"crlf record",
         state_commit("quill-state 1\r\nversion topic/v1\r\ntag " + tag + "\r\nopen"),
         std::string(kDisagrees), ""},
        {"other header", state_commit("quill-state 2\nversion topic/v1\ntag " + tag + "\nopen"),
         std::string(kDisagrees), ""},
        {"version of 30 digits",
         state_commit("quill-state 1\nversion topic/v123456789012345678901234567890\ntag " + tag +
                      "\nopen"),
         std::string(kDisagrees), ""},
        {"record cut after the tag", state_commit(record("")), std::string(kDisagrees), ""},
        {"blank disposition", state_commit(record(" \t\n\n")), "unknown series disposition", ""},
        {"unknown word", state_commit(record("merged\n")), "unknown series disposition", ""},
        {"nul in the word", state_commit(record(std::string("open\0x", 6))),
         "unknown series disposition", ""},
        {"huge reason", state_commit(record("closed\nreason: " + huge)), "",
         "closed\nreason: " + huge},
        {"not utf-8", state_commit(record("closed\nreason: \xff\xfe bytes\n")), "",
         "closed\nreason: \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
        // Shown escaped: text from origin must not drive the user's terminal.
        {"nul in a later line", state_commit(record(std::string("closed\nreason: a\0b", 18))), "",
         "closed\nreason: a\\u{0}b"},
        {"terminal controls",
         state_commit(record("closed\nreason: \x1b[2J\x1b]0;owned\x07\r\n\rhidden\x7f\xc2\x9b")),
         "", "closed\nreason: \\u{1b}[2J\\u{1b}]0;owned\\u{7}\r\n\\u{d}hidden\\u{7f}\\u{9b}"},
        {"landing with garbage",
         state_commit(record("landed\ndestination: origin refs/heads/main\nobserved tip: \x1b[2J")),
         "", "landed\ndestination: origin refs/heads/main\nobserved tip: \\u{1b}[2J"},
        {"head is a blob", literal("blob", record("open")), "invalid series head type", ""},
        {"head is a tree", root_tree, "invalid series head type", ""},
        {"head is the tag", tag, "invalid series head type", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwriting the head makes each case independent of the one before it.
        set_origin("refs/quill/series/topic", c.head);
        std::string first = "latest published: topic/v1\n";
        if (!c.error.empty()) {
            expect_error({"status", "topic"}, c.error);
            // A listing reports the broken series on a line of its own and then fails as a whole.
            // This call checks the closing report, the next one the series' line at the start.
            expect_error({"list", "--open"}, "open series listing is incomplete");
            EXPECT_TRUE(quill({"list", "--open"}).err.starts_with("topic: " + c.error + "\n"));
            expect_error({"publish", "topic"}, c.error);
            expect_error({"land", "topic/v1", "--into", "main"}, c.error);
            expect_error({"close", "topic/v1", "-m", "why"}, c.error);
            continue;
        }
        Outcome status = quill({"status", "topic"});
        EXPECT_EQ(status.status, 0) << status.err;
        // The whole output is compared, so an unescaped control byte or a truncated reason would
        // show. The verdict is "none recorded" because this test writes no notes.
        EXPECT_EQ(status.out, first + "verdict topic/v1 " + tag + ": none recorded\n" +
                                  "disposition: " + c.disposition + "\nrecorded by: " + kCommitter +
                                  "\n");
        Outcome list = quill({"list", "--open"});
        EXPECT_EQ(list.status, 0) << list.err;
        // Closed and landed series are not open, so success with empty output is the right answer.
        EXPECT_EQ(list.out, "");
        expect_error({"publish", "topic"}, kTerminal);
        expect_error({"close", "topic/v1", "-m", "why"}, kTerminal);
        // Landing again on the recorded destination succeeds without a new landing, even though
        // the rest of that record is garbage. A closed series has no destination to match and
        // falls to the branch below.
        if (c.disposition.starts_with("landed\ndestination: origin refs/heads/main\n")) {
            Outcome land = quill({"land", "topic/v1", "--into", "main"});
            EXPECT_EQ(land.status, 0) << land.err;
            EXPECT_EQ(land.out, "already landed topic/v1 on origin refs/heads/main\n");
        } else {
            expect_error({"land", "topic/v1", "--into", "main"}, kTerminal);
        }
    }
}

// Thirty digits exceed even an unsigned 64-bit integer, which ends near 1.8e19, so the number must
// be reported as out of range rather than wrapped or cut.
TEST_F(HostileOrigin, VersionOfThirtyDigits) {
    const std::string version = "v123456789012345678901234567890";
    sandbox.git_ok(author, {"tag", "-a", "-m", "absurd", "review/topic/" + version});
    sandbox.git_ok(author, {"push", "--quiet", "origin", "refs/tags/review/topic/" + version});
    const std::string overflow = "published version exceeds supported range";

    // These commands need the version as a number, so one absurd tag stops them for the series
    // although v1 is intact.
    expect_error({"status", "topic"}, overflow);
    expect_error({"publish", "topic"}, overflow);
    expect_error({"land", "topic/" + version, "--into", "main"}, overflow);
    expect_error({"close", "topic/" + version, "-m", "why"}, overflow);
    Outcome list = quill({"list", "--open"});
    EXPECT_EQ(list.status, 1);
    // Compared in full, unlike expect_error, to pin the series' line directly before the final
    // report with nothing else around it.
    EXPECT_EQ(list.err, "topic: " + overflow + "\ngit-quill: open series listing is incomplete\n");

    // Naming the version needs no number: open and reply still work.
    Outcome open = quill({"open", "topic/" + version, "absurd"});
    EXPECT_EQ(open.status, 0) << open.err;
    EXPECT_TRUE(fs::is_regular_file(author / "absurd" / "file"));
    Outcome reply = quill({"reply", "topic/" + version, "--as", "qa", "-m", "Verdict: no"});
    EXPECT_EQ(reply.status, 0) << reply.err;
}

// Mixes usable notes with entries that annotate nothing, and checks that status picks out exactly
// the former and prints them escaped.
TEST_F(HostileOrigin, NotesTreesWithOddEntries) {
    std::string approve = blob("looks good\nVerdict: approve\n");
    std::string bytes = blob("Verdict: \xff ok\x1b[2K\n");
    // The verdict follows 8 MiB of filler, so reading only the beginning of a note would miss it.
    std::string huge = blob(std::string(8 << 20, 'n') + "\nVerdict: read it all\n");
    std::string other = blob("Verdict: elsewhere\n");
    // Git's fan-out form of a note path: an id starting "abcdef12" becomes "ab/cd/ef12" and so on.
    // It annotates the same tag as the unsplit path, so the tree holds two notes for one object.
    std::string fanned = tag.substr(0, 2) + "/" + tag.substr(2, 2) + "/" + tag.substr(4);
    // Only the first two entries name the tag. The rest share a blob with a verdict, so counting
    // one by mistake would add another "elsewhere" to the output; "zz/" fails because it is not
    // hexadecimal.
    notes_ref("odd", Review::tree({
                         "100644," + approve + "," + tag,
                         "100644," + other + "," + fanned,
                         "100644," + other + ",line\nbreak",
                         "100644," + other + ",quote\"and\\back",
                         "100644," + other + ",tab\there",
                         "100644," + other + ",\xff\xfe",
                         "100644," + other + ",zz/" + tag,
                         "100644," + other + ",not-an-id",
                     }));
    notes_ref("bytes", Review::tree({"100644," + bytes + "," + tag}));
    notes_ref("big", Review::tree({"100644," + huge + "," + tag}));
    notes_ref("deep/er", Review::tree({"100644," + approve + "," + tag}));

    Outcome done = quill({"status", "topic"});
    EXPECT_EQ(done.status, 0) << done.err;
    // Reviewers appear in reference order, not in the order written above. Within "odd" the fanned
    // note comes first, because "/" sorts before every hexadecimal digit in a git tree.
    EXPECT_EQ(done.out, "latest published: topic/v1\nverdict topic/v1 " + tag +
                            ": big: read it all; bytes: \xEF\xBF\xBD ok\\u{1b}[2K; deep/er: approve; "
                            "odd: elsewhere; odd: approve\ndisposition: unresolved\n");

    // Git's notes code copes with the odd tree, and the reply's verdict counts.
    Outcome reply = quill({"reply", "topic/v1", "--as", "odd", "-m", "Verdict: later"});
    EXPECT_EQ(reply.status, 0) << reply.err;
    Outcome again = quill({"status", "topic"});
    EXPECT_NE(again.out.find("odd: later"), std::string::npos) << again.out.substr(0, 300);
}

// Status and reply read the notes reference differently, so each case states their results
// separately; an empty error means that the command must succeed.
TEST_F(HostileOrigin, NotesThatAreNoBlobsOrNoCommits) {
    std::string blob_id = blob("Verdict: approve\n");
    struct Case {
        std::string what;
        std::string tip;
        std::string status_error;
        std::string reply_error;
    };
    // Building the first entry already sets the reference through notes_ref; the loop sets it
    // again from `tip`, so only the ids matter here.
    const Case cases[] = {
        {"gitlink at the tag's path", notes_ref("qa", Review::tree({"160000," + commit + "," + tag})),
         "invalid note type", ""},
        {"tip is a blob", blob_id, "git ls-tree failed (exit code: 128)", "invalid origin notes tip"},
        {"tip is a tree", Review::tree({"100644," + blob_id + "," + tag}), "",
         "invalid origin notes tip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_origin("refs/notes/reviews/qa", c.tip);
        if (c.status_error.empty()) {
            // ls-tree lists a tree as well as a commit's tree.
            Outcome done = quill({"status", "topic"});
            EXPECT_EQ(done.status, 0) << done.err;
        } else {
            // The published version is printed before the notes are read, so it stays on standard
            // output even when the notes then fail.
            expect_error({"status", "topic"}, c.status_error, "latest published: topic/v1\n");
        }
        fs::path qa = sandbox.root() / "qa";
        // The reviewer's clone is made in the first case and reused afterwards, as git refuses to
        // clone into a directory that already has content.
        if (!fs::exists(qa)) sandbox.clone("qa");
        Outcome reply = sandbox.quill(qa, {"reply", "topic/v1", "--as", "qa", "-m", "m"});
        EXPECT_FALSE(reply.timed_out);
        if (c.reply_error.empty()) {
            EXPECT_EQ(reply.status, 0) << reply.err;
        } else {
            EXPECT_EQ(reply.status, 1);
            EXPECT_TRUE(reply.err.ends_with("git-quill: " + c.reply_error + "\n")) << reply.err;
        }
    }
}

// The v2 reference names the commit directly; v3 names a real tag object whose target is a blob.
// Neither can be opened, and the series as a whole no longer agrees with its lifecycle.
TEST_F(HostileOrigin, ReviewTagsThatAreNoTagsOfCommits) {
    // A lightweight tag is no published version; an annotated tag of a blob is.
    std::string blob_id = blob("not a commit\n");
    set_origin("refs/tags/review/topic/v2", commit);
    std::string tag_of_blob = literal("tag", "object " + blob_id +
                                                 "\ntype blob\ntag review/topic/v3\ntagger " +
                                                 kCommitter + " 0 +0000\n\nv3\n");
    set_origin("refs/tags/review/topic/v3", tag_of_blob);

    expect_error({"open", "topic/v2", "two"}, "not an annotated tag: refs/tags/review/topic/v2");
    expect_error({"open", "topic/v3", "three"}, "git rev-parse failed (exit code: 128)");
    expect_error({"status", "topic"}, kDisagrees);
    expect_error({"land", "topic/v3", "--into", "main"}, kDisagrees);
    // A failed open must leave no directory behind.
    EXPECT_FALSE(fs::exists(author / "two"));
    EXPECT_FALSE(fs::exists(author / "three"));
}

// Git accepts both names, since the dash does not begin the full reference name and bytes above
// 0x7f are allowed in one.
TEST_F(HostileOrigin, SeriesNamesNoUserCouldType) {
    // A name beginning with "-" and one that is not UTF-8, published by hand.
    for (const std::string name : {"-x", "\xff"}) {
        sandbox.git_ok(author, {"tag", "-a", "-m", "odd", "review/" + name + "/v1"});
        sandbox.git_ok(author, {"push", "--quiet", "origin", "refs/tags/review/" + name + "/v1"});
    }
    Outcome done = quill({"list", "--open"});
    EXPECT_EQ(done.status, 0) << done.err;
    // Byte order puts "-" (0x2d) before "t" (0x74) and 0xff last. The invalid byte is printed as
    // U+FFFD, and the listing still succeeds.
    EXPECT_EQ(done.out, "-x/v1\ntopic/v1\n\xEF\xBF\xBD/v1\n");
}

}  // namespace
}  // namespace quill::test
