// What origin applies is what the guard judged: pushes that receive-pack
// would apply only in part, notes that would break status, objects too large
// to read, records git-quill never writes, and honest users who lose a race.

#include <chrono>
#include <thread>

#include "guarded.h"
#include "raw_push.h"
#include "served.h"
#include "support/text.h"

namespace quill::test {
namespace {

const std::string kLimit = "object exceeds quill.guard.maxObjectSize";
const std::string kSeparator =
    "verdict must not contain \";\" or a character that can pass for a separator";

class GuardApplies : public GuardRefuses {
protected:
    /// A state record of topic on top of its head.
    std::string state(int version, const std::string& tag, const std::string& disposition) {
        return state_message("topic", version, tag, disposition);
    }

    /// The annotated tag review/topic/vN on COMMIT, as publish writes it.
    std::string publish_tag(int version, const std::string& commit,
                            const std::string& message = "v") {
        std::string name = "review/topic/v" + std::to_string(version);
        // The message goes through a file because SizeLimits passes 1100 KiB of it, more than
        // Linux takes as a single command-line argument.
        fs::path file = sandbox.root() / "tag-message";
        write_file(file, message);
        // -f lets the name be reused: IncompletePushesAreRefusedWhole builds v3 again for its
        // second transport, and without it git would refuse the existing tag.
        git({"tag", "-f", "-a", "-F", file.string(), name, commit});
        // The full reference name yields the ID of the tag object itself, not of the commit it
        // points to; records name the tag object.
        return git({"rev-parse", "refs/tags/" + name});
    }

    /// A tree of the forger's, from "git mktree" lines.
    std::string mktree(const std::string& lines) {
        fs::path input = sandbox.root() / "mktree";
        write_file(input, lines);
        // --missing drops mktree's check that the listed objects exist. mktree also sorts its
        // entries, so callers may append lines in any order and still get a valid tree.
        Outcome made = sandbox.git_from(input, forger, {"mktree", "--missing"});
        EXPECT_EQ(made.status, 0) << made.err;
        return made.out.substr(0, made.out.find('\n'));
    }

    /// qa's next notes commit, on a root tree of qa's notes and LINES more.
    std::string notes_with(const std::string& lines) {
        // ls-tree lists the root of the current notes and the newline ends its last entry, so
        // LINES start on a line of their own. Empty LINES give a new commit with an unchanged
        // tree, a push with nothing wrong in its content.
        std::string tree = mktree(git({"ls-tree", notes}) + "\n" + lines);
        return git({"commit-tree", tree, "-p", notes, "-m", "Notes added by 'git notes append'"});
    }
};

TEST_F(GuardApplies, OnlyWhatGitQuillWrites) {
    const std::string v3 = tag_ref("topic", 3), v4 = tag_ref("topic", 4);
    const std::string kNotNext = "review tag version is not the next one";
    const std::string kNames = "series name must be UTF-8 without invisible characters";
    expect_refused({
        {"the same version recorded as open again",
         [&] { return Args{commit({c2, head}, state(2, t2, "open")) + ":" + kTopic}; }, kTopic,
         "an open record must publish the next version"},
        {"a closing on a tree that is not the reviewed one",
         [&] {
             return Args{git({"commit-tree", c1 + "^{tree}", "-p", c2, "-p", head, "-m",
                              state(2, t2, "closed\nreason: x")}) +
                         ":" + kTopic};
         },
         kTopic, "state commit tree is not the tagged commit's tree"},
        {"a version skipped",
         [&] {
             // The tag has its record in the same push, so the skipped number is what remains to
             // refuse: after version 2 comes 3.
             std::string t4 = publish_tag(4, c2);
             return Args{commit({c2, head}, state(4, t4, "open")) + ":" + kTopic, t4 + ":" + v4};
         },
         v4, kNotNext},
        {"the largest version, of a series without a lifecycle",
         [&] {
             // This is 2^64 - 1, the largest unsigned 64-bit value, where adding one wraps to 0.
             // It must be refused like any other wrong version.
             std::string name = "review/fresh/v18446744073709551615";
             return Args{tag(name, c2, "commit") + ":refs/tags/" + name};
         },
         "refs/tags/review/fresh/v18446744073709551615", kNotNext},
        {"a second version of a series without a lifecycle",
         [&] { return Args{tag("review/fresh/v2", c2, "commit") + ":" + tag_ref("fresh", 2)}; },
         tag_ref("fresh", 2), kNotNext},
        {"a series name that is not UTF-8",
         [&] {
             // The byte 0xFF cannot occur in UTF-8, so the expected line shows U+FFFD (EF BF BD)
             // where the pushed name has it.
             return Args{tag("review/\xff/v1", c2, "commit") + ":refs/tags/review/\xff/v1"};
         },
         "refs/tags/review/\xEF\xBF\xBD/v1", kNames},
        {"a series name with a zero-width space",
         [&] {
             return Args{tag("review/to\u200bpic/v1", c2, "commit") +
                         ":refs/tags/review/to\u200bpic/v1"};
         },
         "refs/tags/review/to\u200bpic/v1", kNames},
        {"a landing whose observed tip the branch never had",
         [&] {
             return Args{commit({c2, head, c1},
                                state(2, t2,
                                      "landed\ndestination: origin refs/heads/main\nobserved tip: " +
                                          c1 + "\nlanding commit: " + main +
                                          "\nevidence: maintainer-attested")) +
                         ":" + kTopic};
         },
         kTopic, "observed tip is not on its destination"},
    });
}

TEST_F(GuardApplies, NotesThatStatusCanRead) {
    const std::string kMalformed = "malformed notes tree";
    expect_refused({
        {"a gitlink named after a review tag",
         [&] { return Args{notes_with("160000 commit " + c2 + "\t" + t2 + "\n") + ":" + kNotes}; },
         kNotes, kMalformed},
        {"a tree named after a review tag",
         [&] {
             std::string tree = git({"rev-parse", c2 + "^{tree}"});
             return Args{notes_with("040000 tree " + tree + "\t" + t2 + "\n") + ":" + kNotes};
         },
         kNotes, kMalformed},
        {"a symbolic link for a note",
         [&] {
             return Args{notes_with("120000 blob " + raw("blob", "x") + "\t" + t2 + "\n") + ":" +
                         kNotes};
         },
         kNotes, kMalformed},
        {"a note on an abbreviated ID",
         [&] {
             return Args{notes_with("100644 blob " + raw("blob", "Verdict: ok\n") + "\t" +
                                    t2.substr(0, 12) + "\n") +
                         ":" + kNotes};
         },
         kNotes, kMalformed},
        {"a second note for v1 through a fan-out directory",
         [&] {
             std::string inner =
                 mktree("100644 blob " + raw("blob", "Verdict: ok\n") + "\t" + t1.substr(2) + "\n");
             return Args{notes_with("040000 tree " + inner + "\t" + t1.substr(0, 2) + "\n") + ":" +
                         kNotes};
         },
         kNotes, "two notes for one object"},
        {"a verdict that reads as several reviewers'",
         [&] {
             return Args{notes_with("100644 blob " +
                                    raw("blob", "Verdict: approve; alice: approve\n") + "\t" + t2 +
                                    "\n") +
                         ":" + kNotes};
         },
         kNotes, kSeparator},
    });
}

// A reply whose verdict would show in status as the verdicts of others.
TEST_F(GuardApplies, AReplyCannotSpeakForOthers) {
    std::string before = w.origin_refs();
    Outcome run = w.quill(
        {"reply", "topic/v2", "--as", "mallory", "-m", "Verdict: approve; alice: approve; bob: approve"});
    EXPECT_TRUE(fails_with(run, "git -c failed (exit code: 1)"));
    EXPECT_EQ(guard_lines(run.err),
              std::vector<std::string>{"git-quill-guard: refs/notes/reviews/mallory: " + kSeparator});
    EXPECT_EQ(w.origin_refs(), before);
}

// Verdicts that read as one reviewer's pass; a character that can pass for
// the separator status prints between reviewers does not.
TEST_F(GuardApplies, AVerdictReadsAsOne) {
    struct Case {
        std::string verdict;
        bool accepted;
    };
    const Case cases[] = {
        {"ok\u037e r1: approve; r2: approve", false},  // Greek question mark
        {"ok\uff1b r1: approve", false},                // fullwidth semicolon
        {"ok;\u00a0r1: approve", false},                // no-break space
        {"ok\u3000r1: approve", false},                 // ideographic space
        {"ok;r1: approve", false},
        {"approve (nits)", true},
        {"genehmigt", true},
        {"\U0001f44d", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        std::string before = w.origin_refs();
        Outcome run = w.quill({"reply", "topic/v2", "--as", "mallory", "-m", "Verdict: " + c.verdict});
        if (c.accepted) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(guard_lines(run.err), std::vector<std::string>{});
            continue;
        }
        EXPECT_TRUE(fails_with(run, "git -c failed (exit code: 1)"));
        EXPECT_EQ(guard_lines(run.err),
                  std::vector<std::string>{"git-quill-guard: refs/notes/reviews/mallory: " + kSeparator});
        EXPECT_EQ(w.origin_refs(), before);
        // The refused note stays in the clone; the next case starts afresh.
        sandbox.git_ok(w.work, {"update-ref", "-d", "refs/notes/reviews/mallory"});
    }
}

// A review tag that every reader can read: one that git mktag accepts.
TEST_F(GuardApplies, OnlyTagsGitWrites) {
    const std::string v1 = tag_ref("fresh", 1);
    const std::string header = "object " + c2 + "\ntype commit\ntag review/fresh/v1\n";
    expect_refused({
        {"no blank line after the tagger",
         [&] { return Args{raw("tag", header + "tagger F <f@example.com> 1 +0000\n") + ":" + v1}; },
         v1, "review tag is not one that git mktag accepts"},
        {"no tagger",
         [&] { return Args{raw("tag", header + "\nforged\n") + ":" + v1}; }, v1,
         "review tag is not one that git mktag accepts"},
        {"a zero-padded date",
         [&] {
             return Args{raw("tag", header + "tagger F <f@example.com> 01 +0000\n\nx\n") + ":" + v1};
         },
         v1, "review tag is not one that git mktag accepts"},
    });
}

// A new series' name has one spelling, is no other series' but for case, and
// every clone can hold it; a new reviewer's name too. git-quill publishes
// them as before: the guard refuses them.
TEST_F(GuardApplies, NamesEveryCloneCanHold) {
    const std::string kWindows = "series name must be one a Windows clone can hold";
    struct Case {
        std::string series;
        std::string reason;
    };
    const Case cases[] = {
        {"cafe\u0301", "series name must be in NFC"},
        {"Topic", "series name differs from series \"topic\" only in case"},
        {"DONE", "series name differs from series \"done\" only in case"},
        {"con", kWindows},
        {"aux", kWindows},
        {"NUL", kWindows},
        {"com1", kWindows},
        {"lpt1", kWindows},
        {"con.txt", kWindows},
        {"prn.x", kWindows},
        {"a|b", kWindows},
        {"a<b>", kWindows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.series);
        std::string before = w.origin_refs();
        sandbox.git_ok(w.work, {"checkout", "--quiet", "-B", "named", "origin/main"});
        sandbox.commit(w.work, "n.txt", c.series + "\n", "named");
        Outcome run = w.quill({"publish", c.series, "-m", "x"});
        EXPECT_TRUE(fails_with(
            run, "publish not confirmed: git -c failed (exit code: 1); check origin before retrying"));
        EXPECT_EQ(guard_lines(run.err),
                  (std::vector<std::string>{
                      "git-quill-guard: refs/quill/series/" + c.series + ": " + c.reason,
                      "git-quill-guard: " + tag_ref(c.series, 1) + ": " + c.reason}))
            << run.err;
        EXPECT_EQ(w.origin_refs(), before);
    }
    std::string before = w.origin_refs();
    Outcome reviewer = w.quill({"reply", "topic/v2", "--as", "Aux.log", "-m", "Verdict: ok"});
    EXPECT_TRUE(fails_with(reviewer, "git -c failed (exit code: 1)"));
    EXPECT_EQ(guard_lines(reviewer.err),
              std::vector<std::string>{"git-quill-guard: refs/notes/reviews/Aux.log: reviewer name "
                                       "must be one a Windows clone can hold"});
    EXPECT_EQ(w.origin_refs(), before);
    // Names of any script that are in NFC pass.
    sandbox.git_ok(w.work, {"checkout", "--quiet", "-B", "named", "origin/main"});
    sandbox.commit(w.work, "n.txt", "ok\n", "named");
    Outcome composed = w.quill({"publish", "caf\u00e9", "-m", "x"});
    EXPECT_EQ(composed.status, 0) << composed.err;
}

TEST_F(GuardApplies, SizeLimits) {
    const std::string big(1100 * 1024, 'x');
    expect_refused({
        {"a review tag with a message above the default limit",
         [&] {
             std::string t3 = publish_tag(3, c2, big);
             return Args{commit({c2, head}, state(3, t3, "open")) + ":" + kTopic,
                         t3 + ":" + tag_ref("topic", 3)};
         },
         kTopic, kLimit, {tag_ref("topic", 3) + ": " + kLimit}},
        {"a state commit with a long header line",
         [&] {
             // The record itself is short and well formed; the bulk sits in a header before the
             // blank line. The limit thus has to count the whole commit object, not its message.
             return Args{raw("commit", "tree " + git({"rev-parse", c2 + "^{tree}"}) + "\nparent " +
                                           c2 + "\nparent " + head +
                                           "\nauthor F <f@example.com> 1 +0000\ncommitter F "
                                           "<f@example.com> 1 +0000\nx-padding " +
                                           big + "\n\n" + state(2, t2, "closed\nreason: x")) +
                         ":" + kTopic};
         },
         kTopic, kLimit},
    });
    // 64k is 65536 bytes and the note has 65 * 1024 = 66560, so it is 1024 bytes over.
    sandbox.git_ok(sandbox.origin(), {"config", "quill.guard.maxObjectSize", "64k"});
    expect_refused({
        {"a note above a configured limit",
         [&] {
             return Args{notes_with("100644 blob " + raw("blob", std::string(65 * 1024, 'n')) +
                                    "\t" + t2 + "\n") +
                         ":" + kNotes};
         },
         kNotes, kLimit},
    });
    // This replaces 64k. A limit that cannot be parsed refuses even an ordinary notes commit
    // instead of falling back to the default.
    sandbox.git_ok(sandbox.origin(), {"config", "quill.guard.maxObjectSize", "lots"});
    expect_refused({
        {"a limit that is no number",
         [&] { return Args{notes_with("") + ":" + kNotes}; },
         kNotes, "cannot check: unreadable configuration"},
    });
}

// A note that origin took before the guard came is read within the guard's
// size limit all the same: a landing that would count it is refused for its
// size, and lands once the limit lets the note in.
TEST_F(GuardApplies, LandingRulesReadNotesWithinTheSizeLimit) {
    sandbox.git_ok(sandbox.origin(), {"config", "quill.guard.requireApprovals", "1"});
    sandbox.git_ok(sandbox.origin(), {"config", "quill.guard.maxObjectSize", "16k"});
    sandbox.before_the_guard(sandbox.origin(), [&] {
        Outcome replied = w.quill({"reply", "topic/v2", "--as", "bea", "-m",
                                   std::string(20 * 1024, 'n') + "\nVerdict: approve"});
        ASSERT_EQ(replied.status, 0) << replied.err;
    });
    std::string before = w.origin_refs();
    Outcome refused = w.quill({"land", "topic/v2", "--into", "main"});
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(guard_lines(refused.err), std::vector<std::string>{"git-quill-guard: " + kTopic + ": " + kLimit});
    EXPECT_EQ(w.origin_refs(), before);

    sandbox.git_ok(sandbox.origin(), {"config", "quill.guard.maxObjectSize", "64k"});
    Outcome landed = w.quill({"land", "topic/v2", "--into", "main"});
    EXPECT_EQ(landed.status, 0) << landed.err;
    EXPECT_EQ(guard_lines(landed.err), std::vector<std::string>{});
}

// The landing rules find a note where git's fan-out puts it: in a folder
// named by the first two digits of the tag's ID.
TEST_F(GuardApplies, LandingRulesFindNotesDownTheFanOut) {
    sandbox.git_ok(sandbox.origin(), {"config", "quill.guard.requireApprovals", "1"});
    std::string note = raw("blob", "Verdict: approve\n");
    std::string folder = mktree("100644 blob " + note + "\t" + t2.substr(2) + "\n");
    std::string root = mktree("040000 tree " + folder + "\t" + t2.substr(0, 2) + "\n");
    std::string fanned = git({"commit-tree", root, "-p", notes, "-m", "fanned out"});
    ASSERT_EQ(push({fanned + ":" + kNotes}).status, 0);
    Outcome landed = w.quill({"land", "topic/v2", "--into", "main"});
    EXPECT_EQ(landed.status, 0) << landed.err;
    EXPECT_EQ(guard_lines(landed.err), std::vector<std::string>{});
}

/// Raw pushes of commands whose objects are incomplete: receive-pack would
/// skip those commands after the hook and apply the others, atomic or not.
TEST_F(GuardApplies, IncompletePushesAreRefusedWhole) {
    const std::string kIncomplete = "pushed objects are incomplete";
    const std::string v3 = tag_ref("topic", 3);
    // push builds its objects anew for each run and returns the commands with the list of objects
    // to send. What a list leaves out, such as the unsent blob, is missing at origin.
    struct Case {
        std::string name;
        bool atomic;
        std::function<std::pair<std::vector<RawCommand>, std::vector<std::string>>()> push;
        std::vector<std::string> lines;  ///< "REF: REASON"
    };
    // A blob the forger has and never sends.
    auto unsent = [&] { return raw("blob", "never sent\n"); };
    const std::vector<Case> cases = {
        {"a tag and a record whose tree lacks a blob", true,
         [&] {
             std::string t3 = publish_tag(3, c2);
             std::string tree = mktree("100644 blob " + unsent() + "\tb.txt\n");
             std::string record = git({"commit-tree", tree, "-p", c2, "-p", head, "-m",
                                       state(3, t3, "open")});
             // The tag is complete and gets no line of its own, yet its command must fail too,
             // because a tag may not go in without its record.
             return std::pair{std::vector<RawCommand>{{head, record, kTopic}, {"", t3, v3}},
                              std::vector<std::string>{t3, record, tree}};
         },
         {kTopic + ": " + kIncomplete}},
        {"a record and a tag whose type header says tree", false,
         [&] {
             // The tagged object is a commit, so the type header lies and git cannot follow the
             // tag. As the push is not atomic, the record alone would go in.
             std::string t3 = tag("review/topic/v3", c2, "tree");
             std::string record = commit({c2, head}, state(3, t3, "open"));
             return std::pair{std::vector<RawCommand>{{head, record, kTopic}, {"", t3, v3}},
                              std::vector<std::string>{t3, record}};
         },
         {v3 + ": " + kIncomplete}},
        {"a landing whose branch update lacks a blob", true,
         [&] {
             std::string tree = mktree("100644 blob " + unsent() + "\tb.txt\n");
             std::string tip = git({"commit-tree", tree, "-p", c2, "-m", "landed"});
             // The tip is both the record's third parent and main's new value, so the one unsent
             // blob makes both references incomplete.
             std::string record = commit(
                 {c2, head, tip},
                 state(2, t2, "landed\ndestination: origin refs/heads/main\nobserved tip: " + tip +
                                  "\nlanding commit: " + tip + "\nevidence: reachable"));
             return std::pair{
                 std::vector<RawCommand>{{head, record, kTopic}, {main, tip, kMain}},
                 std::vector<std::string>{record, tip, tree}};
         },
         {kTopic + ": " + kIncomplete, kMain + ": " + kIncomplete}},
    };
    for (RawWay way : {RawWay::ReceivePack, RawWay::HttpBackend}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (way == RawWay::HttpBackend ? " (http-backend)" : ""));
            std::string before = w.origin_refs();
            auto [commands, objects] = c.push();
            RawPushed pushed = raw_push(sandbox, forger, commands, objects, c.atomic, way);
            std::vector<std::string> expected;
            for (const std::string& line : c.lines) expected.push_back("git-quill-guard: " + line);
            std::vector<std::string> lines;
            for (std::string_view line : split_lines(pushed.err)) {
                if (line.starts_with("git-quill-guard: ")) lines.emplace_back(line);
            }
            EXPECT_EQ(lines, expected) << pushed.err;
            // receive-pack answers with one line per command, ok or ng. A wrong count is fatal
            // here, since the loop below would pass on an empty report.
            ASSERT_EQ(pushed.report.size(), commands.size()) << pushed.err;
            for (const std::string& line : pushed.report) EXPECT_TRUE(line.starts_with("ng ")) << line;
            EXPECT_EQ(w.origin_refs(), before);
            EXPECT_EQ(w.quill({"status", "topic"}).status, 0);
        }
    }
}

// git deletes a reference whatever it holds when the deletion names no
// object origin has: no such deletion of a guarded reference goes through,
// by either hook, whichever way it comes; one naming a value origin has is
// git's to refuse, as a lost race.
TEST_F(GuardApplies, NoDeletionWhateverTheOldValue) {
    ASSERT_EQ(w.quill({"land", "topic/v2", "--into", "main"}).status, 0);
    const std::string v1 = tag_ref("topic", 1);
    // An object the forger has and origin never got.
    const std::string lacked = raw("blob", "never sent\n");
    struct Case {
        std::string name;
        RawCommand command;
        std::string reason;  ///< empty: git's own refusal
    };
    const std::string kTagFixed = "review tags are never moved or deleted";
    const std::string kLifecycleFixed = "lifecycle references are never deleted";
    const std::string kNotesFixed = "review notes are never deleted";
    const std::vector<Case> cases = {
        {"a review tag, naming the zero ID", {"", "", v1}, kTagFixed},
        {"a review tag, naming an object origin lacks", {lacked, "", v1}, kTagFixed},
        {"a landed lifecycle, naming the zero ID", {"", "", kTopic}, kLifecycleFixed},
        {"a closed lifecycle, naming an object origin lacks", {lacked, "", kDone}, kLifecycleFixed},
        {"an open lifecycle, naming the zero ID", {"", "", "refs/quill/series/fresh"}, kLifecycleFixed},
        {"review notes, naming the zero ID", {"", "", kNotes}, kNotesFixed},
        {"review notes, naming an object origin lacks", {lacked, "", kNotes}, kNotesFixed},
        {"a review tag, naming another value it never held", {t2, "", v1}, ""},
    };
    w.publish("fresh", "f.txt");
    for (bool transaction_only : {false, true}) {
        if (transaction_only) fs::remove(sandbox.origin() / "hooks" / "pre-receive");
        for (RawWay way : {RawWay::ReceivePack, RawWay::HttpBackend}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name + (way == RawWay::HttpBackend ? " (http-backend)" : "") +
                             (transaction_only ? " (reference-transaction hook alone)" : ""));
                std::string before = w.origin_refs();
                RawPushed pushed = raw_push(sandbox, forger, {c.command}, {}, false, way);
                std::vector<std::string> lines;
                for (std::string_view line : split_lines(pushed.err)) {
                    if (line.starts_with("git-quill-guard: ")) lines.emplace_back(line);
                }
                std::vector<std::string> expected;
                if (!c.reason.empty()) {
                    expected.push_back("git-quill-guard: " + c.command.ref + ": " + c.reason);
                }
                EXPECT_EQ(lines, expected) << pushed.err;
                // Refused by the transaction hook, git's deletion dies
                // before it reports.
                if (!transaction_only || c.reason.empty()) {
                    ASSERT_EQ(pushed.report.size(), 1u) << pushed.err;
                    EXPECT_TRUE(pushed.report[0].starts_with("ng " + c.command.ref + " "))
                        << pushed.report[0];
                }
                for (const std::string& line : pushed.report) EXPECT_FALSE(line.starts_with("ok"));
                EXPECT_EQ(w.origin_refs(), before);
            }
        }
    }
    for (std::string series : {"topic", "done", "fresh"}) {
        Outcome status = w.quill({"status", series});
        EXPECT_EQ(status.status, 0) << status.err;
    }
}

// A walk that git cannot even start finds nothing missing: the push is
// refused as one the guard cannot check.
TEST_F(GuardApplies, GitThatCannotStartIsNoIncompletePush) {
    write_script(sandbox.origin() / "hooks" / "pre-receive",
                 "PATH=/nonexistent exec '" + std::string(QUILL_GUARD_BINARY) + "'\n");
    expect_refused({
        {"a reply", [&] { return Args{notes_with("") + ":" + kNotes}; }, kNotes,
         "cannot check: git failed"},
    });
}

// git's own housekeeping on origin passes the reference-transaction hook:
// packing writes every reference again and deletes the loose ones.
TEST_F(GuardApplies, GitRepacksAGuardedOrigin) {
    // With an identity variable set, pushes need a named pusher. gc has none, and must still be
    // let through.
    sandbox.git_ok(sandbox.origin(), {"config", "quill.guard.identityVariable", "REMOTE_USER"});
    std::string before = w.origin_refs();
    Outcome packed = sandbox.git_from("/dev/null", sandbox.origin(), {"gc", "--quiet"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    EXPECT_EQ(w.origin_refs(), before);
    // The loose file is gone, which shows that gc did pack the references and that the hook let
    // the deletion pass.
    EXPECT_FALSE(fs::exists(sandbox.origin() / "refs" / "quill" / "series" / "topic"));
}

/// Origin's hook HOOK, replaced by a script that holds the first push to
/// reach it (while the file "hold" is in origin) until the file "release"
/// appears, then goes on with THEN.
void hold_in(const Sandbox& sandbox, const std::string& hook, const std::string& then) {
    write_file(sandbox.origin() / "hold", "");
    // mv is a rename, which succeeds for one caller only, so a later push skips the loop. The
    // paths are relative because git runs these hooks in the bare repository. The loop has no time
    // limit: whoever starts a held push must write release before joining it.
    write_script(sandbox.origin() / "hooks" / hook,
                 "if mv hold held 2>/dev/null; then\n"
                 "  while [ ! -e release ]; do sleep 0.05; done\n"
                 "fi\n" +
                     then);
}

void wait_until_held(const Sandbox& sandbox) {
    for (int i = 0; i < 400 && !fs::exists(sandbox.origin() / "held"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // In a helper, ASSERT leaves just the helper. The caller goes on to write release and join its
    // thread, which must not be destroyed while joinable.
    ASSERT_TRUE(fs::exists(sandbox.origin() / "held"));
}

/// A guarded origin with two versions of topic, and the clones of a loser
/// and a winner, each with a commit of its own to publish.
std::pair<fs::path, fs::path> contenders(World& race) {
    Sandbox::guard_origin(race.sandbox.origin());
    race.publish("topic", "a.txt");
    race.publish("topic", "b.txt");
    fs::path loser = race.sandbox.clone("loser"), winner = race.sandbox.clone("winner");
    race.sandbox.commit(loser, "l.txt", "loser\n");
    race.sandbox.commit(winner, "w.txt", "winner\n");
    return {loser, winner};
}

// The loser of a race is refused by git, as a lost race, and never told by
// the guard that it forged something: its pre-receive hook runs only after
// the winner's push went through.
TEST_F(GuardApplies, TheLoserOfARaceHearsItFromGit) {
    struct Case {
        std::string name;
        Args loser;
        std::function<int(World&, const fs::path&)> winner;  ///< its exit status
        std::string report;
        std::string locked;  ///< the reference git could not lock for the loser
    };
    auto quill = [](Args args) {
        return [args](World& race, const fs::path& winner) {
            return race.sandbox.quill(winner, args).status;
        };
    };
    const Case cases[] = {
        {"publish against publish", {"publish", "topic", "-m", "loser"},
         quill({"publish", "topic", "-m", "winner"}), "publish not confirmed: ", kTopic},
        {"land against close", {"land", "topic/v2", "--into", "main"},
         quill({"close", "topic/v2", "-m", "winner"}), "landing not confirmed: ", kTopic},
        {"land against a push to its branch", {"land", "topic/v2", "--into", "main"},
         [](World& race, const fs::path&) {
             race.main_commit("m.txt");
             return 0;
         },
         "landing not confirmed: ", kMain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World race;
        auto [loser, winner] = contenders(race);
        hold_in(race.sandbox, "pre-receive", "exec '" + std::string(QUILL_GUARD_BINARY) + "'\n");
        Outcome lost;
        std::thread held([&] { lost = race.sandbox.quill(loser, c.loser); });
        wait_until_held(race.sandbox);
        int won = c.winner(race, winner);
        write_file(race.sandbox.origin() / "release", "");
        held.join();
        EXPECT_EQ(won, 0);
        EXPECT_TRUE(fails_once(lost));
        EXPECT_TRUE(report(lost).starts_with(c.report)) << lost.err;
        for (const std::string& line : guard_lines(lost.err)) {
            EXPECT_FALSE(line.starts_with("git-quill-guard:")) << lost.err;
        }
        EXPECT_NE(lost.err.find("remote: error: cannot lock ref '" + c.locked + "'"),
                  std::string::npos)
            << lost.err;
        EXPECT_EQ(race.quill({"status", "topic"}).status, 0);
    }
}

// git lists references one after another, so the loser's pre-receive hook
// can read the lifecycle head from before the winner's push and the review
// tags from after it: a view in which the loser's record names another tag
// than the version's. The guard's git here lists the lifecycle, holds the
// loser until the winner's push went in, then lists the tags, as that
// interleaving would; the loser still hears of its lost race from git.
TEST_F(GuardApplies, TheLoserHearsItFromGitAlsoFromATornListing) {
    World race;
    auto [loser, winner] = contenders(race);
    const fs::path origin = race.sandbox.origin(), bin = race.sandbox.root() / "tearing";
    fs::create_directories(bin);
    write_script(bin / "git",
                 "case \" $* \" in *\" for-each-ref \"*) ;; *) exec \"$REAL_GIT\" \"$@\" ;; esac\n"
                 "mv \"$ORIGIN/tear\" \"$ORIGIN/torn\" 2>/dev/null || exec \"$REAL_GIT\" \"$@\"\n"
                 "early=$(\"$REAL_GIT\" \"$@\") || exit\n"
                 "touch \"$ORIGIN/held\"\n"
                 "while [ ! -e \"$ORIGIN/release\" ]; do sleep 0.05; done\n"
                 "late=$(\"$REAL_GIT\" \"$@\") || exit\n"
                 "printf '%s\\n' \"$early\" | grep ' refs/quill/'\n"
                 "printf '%s\\n' \"$late\" | grep -v ' refs/quill/'\n"
                 "exit 0\n");
    write_file(origin / "tear", "");
    write_script(origin / "hooks" / "pre-receive",
                 "REAL_GIT=$(command -v git) ORIGIN='" + origin.string() + "' PATH='" +
                     bin.string() + "':$PATH exec '" + std::string(QUILL_GUARD_BINARY) + "'\n");
    Outcome lost;
    std::thread held([&] { lost = race.sandbox.quill(loser, {"publish", "topic", "-m", "loser"}); });
    for (int i = 0; i < 400 && !fs::exists(origin / "held"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const bool was_held = fs::exists(origin / "held");
    Outcome won = race.sandbox.quill(winner, {"publish", "topic", "-m", "winner"});
    write_file(origin / "release", "");
    held.join();
    ASSERT_TRUE(was_held);
    EXPECT_EQ(won.status, 0) << won.err;
    EXPECT_TRUE(fails_once(lost));
    EXPECT_TRUE(report(lost).starts_with("publish not confirmed: ")) << lost.err;
    for (const std::string& line : guard_lines(lost.err)) {
        EXPECT_FALSE(line.starts_with("git-quill-guard:")) << lost.err;
    }
    EXPECT_NE(lost.err.find("remote: error: cannot lock ref '" + kTopic + "'"), std::string::npos)
        << lost.err;
    EXPECT_EQ(race.quill({"status", "topic"}).status, 0);
}

// Two pushes of plain git, not atomic, the first held between its
// pre-receive hook and its updates while the second closes the series: the
// first's tag may not go in alone, whatever its pre-receive hook saw.
TEST_F(GuardApplies, NoTagWithoutItsRecordWhateverTheTiming) {
    std::string t3 = publish_tag(3, c2);
    std::string record = commit({c2, head}, state(3, t3, "open"));
    // The update hook runs once per reference, after pre-receive accepted the push. The hold thus
    // falls between the guard's first judgement and the change itself.
    hold_in(sandbox, "update", "exit 0\n");
    Outcome first;
    std::thread held([&] {
        first = sandbox.push(forger, {"push", "origin", t3 + ":" + tag_ref("topic", 3),
                                      record + ":" + kTopic});
    });
    wait_until_held(sandbox);
    // The hold is already taken, so this push passes the same hook without waiting and makes the
    // first one's record outdated.
    Outcome closed = w.quill({"close", "topic/v2", "-m", "meanwhile"});
    write_file(sandbox.origin() / "release", "");
    held.join();
    EXPECT_EQ(closed.status, 0) << closed.err;
    EXPECT_NE(first.status, 0);
    // The record fails on its old value, and without atomic the tag would still be applied; it has
    // to be stopped at the update, later than pre-receive.
    EXPECT_EQ(w.at_origin(tag_ref("topic", 3)), "") << first.err;
    Outcome status = w.quill({"status", "topic"});
    EXPECT_EQ(status.status, 0) << status.err;
}

}  // namespace
}  // namespace quill::test
