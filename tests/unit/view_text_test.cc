// The pure parts of git-quill-view that read what git wrote.
#include <gtest/gtest.h>

#include "view/inline.h"
#include "view/loader.h"
#include "view/objects_text.h"
#include "view/source.h"

namespace quill::view {
namespace {

// The seconds are always UTC and the offset only shifts the clock that is printed. With 1767225600
// and -330, the time moves back five and a half hours from midnight, so the day, month and year
// all change to 2025-12-31T18:30:00.
TEST(IsoDate, InTheWritersOffset) {
    struct Case {
        // Signed and 64 bits wide: the table holds an instant before 1970 (-1) and one past the
        // signed 32-bit limit of 2147483647 (4102444799).
        std::int64_t seconds;
        // Minutes east of UTC, negative to the west.
        int offset;
        std::string iso;
    };
    const Case cases[] = {
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {1767225600, 0, "2026-01-01T00:00:00+00:00"},
        {1767225600, 60, "2026-01-01T01:00:00+01:00"},
        {1767225600, -330, "2025-12-31T18:30:00-05:30"},
        {951782400, 0, "2000-02-29T00:00:00+00:00"},   // a leap day
        {-1, 0, "1969-12-31T23:59:59+00:00"},
        {4102444799, 0, "2099-12-31T23:59:59+00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(iso_date(c.seconds, c.offset), c.iso) << c.seconds;
}

// The zone is read as sign, hours and minutes, then turned into minutes: -0230 gives -(2 * 60 +
// 30) = -150, not -230.
TEST(ParseIdentity, NameEmailAndDate) {
    struct Case {
        std::string line;
        bool ok;
        std::string name, email;
        std::int64_t seconds;
        int offset;
    };
    // An empty name is accepted, but the bracketed e-mail, numeric seconds and a signed zone are
    // all required. Lacking one of them refuses the whole line rather than giving a partly filled
    // identity.
    const Case cases[] = {
        {"Ada Lovelace <ada@example.com> 1767225600 +0100", true, "Ada Lovelace", "ada@example.com", 1767225600, 60},
        {"<x@y> 5 -0230", true, "", "x@y", 5, -150},
        {"A <a> b <c> 7 +0000", true, "A <a> b", "c", 7, 0},  // the last <...> is the e-mail
        {"A <a@b>", false, "", "", 0, 0},
        {"A <a@b> 7", false, "", "", 0, 0},
        {"A <a@b> x +0000", false, "", "", 0, 0},
        {"A <a@b> 7 0000", false, "", "", 0, 0},
        {"no email 7 +0000", false, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        std::optional<Identity> got = parse_identity(c.line);
        // ASSERT rather than EXPECT: a mismatch leaves the test here, before the fields of an
        // absent result could be read.
        ASSERT_EQ(got.has_value(), c.ok) << c.line;
        // Refused lines stop here, so the empty strings and zeros in their table rows are fillers
        // that are never compared.
        if (!got) continue;
        EXPECT_EQ(got->person.name, c.name);
        EXPECT_EQ(got->person.email, c.email);
        EXPECT_EQ(got->when.seconds, c.seconds);
        EXPECT_EQ(got->when.offset_minutes, c.offset);
    }
}

TEST(ParseTag, HeadersMessageAndNoSignature) {
    // Ends after the tagger line's newline, so the "\n" that cases put after it forms the blank
    // line between headers and message.
    const std::string head = "object 0123456789012345678901234567890123456789\ntype commit\ntag review/t/v1\n"
                             "tagger T <t@x> 10 +0000\n";
    struct Case {
        std::string raw;
        // Absent means that the tag as a whole is refused, which differs from a tag that parses
        // with an empty message.
        std::optional<std::string> message;
    };
    // A signature counts only where its BEGIN marker starts a line. Everything from there on is
    // dropped, even with no END line, as in the SSH case; the same marker in mid-sentence stays in
    // the message. The newline that closes the message is dropped too, while the blank line inside
    // "Cover\n\nBody" is kept.
    const Case cases[] = {
        {head + "\nCover\n\nBody\n", "Cover\n\nBody"},
        {head + "\nCover\n-----BEGIN PGP SIGNATURE-----\nabc\n-----END PGP SIGNATURE-----\n", "Cover"},
        {head + "\nCover\n-----BEGIN SSH SIGNATURE-----\nabc\n", "Cover"},
        {head + "\nquoting -----BEGIN PGP SIGNATURE----- inline\n", "quoting -----BEGIN PGP SIGNATURE----- inline"},
        {head, ""},  // no message at all
        {"type commit\n\nno object\n", std::nullopt},
        {"object abc", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<TagFields> got = parse_tag(c.raw);
        ASSERT_EQ(got.has_value(), c.message.has_value()) << c.raw;
        if (!got) continue;
        EXPECT_EQ(got->message, *c.message);
        EXPECT_EQ(got->object, "0123456789012345678901234567890123456789");
        // The tagger is held as an optional part of the tag, so its presence is settled before it
        // is dereferenced.
        ASSERT_TRUE(got->tagger);
        EXPECT_EQ(got->tagger->person.name, "T");
    }
}

TEST(ParseLog, RecordsOfFourFields) {
    using namespace std::string_literals;
    // Newlines part the four fields (id, name, e-mail, subject) and a NUL parts the records. The s
    // suffix is needed: a string built from a plain literal would end at the first NUL and lose
    // the second record. The tab in the last subject shows that tabs do not split fields.
    std::string log = "a1\nAda\nada@x\nfirst\0b2\nBo\nbo@x\nsecond: a\tb"s;
    std::vector<Commit> got = parse_log(log);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, "a1");
    EXPECT_EQ(got[0].subject, "first");
    EXPECT_EQ(got[1].author.email, "bo@x");
    EXPECT_EQ(got[1].subject, "second: a\tb");
    EXPECT_TRUE(parse_log("").empty());
    // Two fields do not make a record, so the piece is dropped instead of yielding a half-filled
    // commit.
    EXPECT_TRUE(parse_log("only\ntwo").empty());
}

// A quoted field is unquoted before the prefix is taken off, since the quote mark stands in front
// of "b/". Octal escapes stand for single bytes: \303\251 becomes c3 a9, one UTF-8 character. \377
// is ff, which no UTF-8 text contains, so it becomes the replacement character ef bf bd.
TEST(DiffPath, PlainQuotedAndNull) {
    struct Case {
        std::string field;
        std::string prefix;
        // Absent both for /dev/null, which stands for no file on that side, and for a field that
        // lacks the wanted prefix.
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"b/src/a.cc", "b/", "src/a.cc"},
        {"b/with space\t", "b/", "with space"},
        {"/dev/null", "a/", std::nullopt},
        {"\"b/evil\\033[31m.txt\"", "b/", "evil\x1b[31m.txt"},
        {"\"b/tab\\there\"", "b/", "tab\there"},
        {"\"b/quote\\\"d\"", "b/", "quote\"d"},
        {"\"b/caf\\303\\251\"", "b/", "caf\xc3\xa9"},
        {"\"b/bad\\377\"", "b/", "bad\xef\xbf\xbd"},  // not UTF-8: replaced
        {"c/x", "b/", std::nullopt},
        {"renamed/x", "", "renamed/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(diff_path(c.field, c.prefix), c.path) << c.field;
}

TEST(ParseDiff, StatFilesHunksAndLineNumbers) {
    // One text covers the shapes a file entry can take: an edit with two hunks, a deletion, a
    // rename with no content change and a binary file. The last two have no "---" and "+++" lines,
    // so their paths must come from other header lines.
    const std::string text =
        " a | 2 +-\n 1 file changed\n\n"
        "diff --git a/a b/a\nindex 1..2 100644\n--- a/a\n+++ b/a\n"
        "@@ -1,3 +1,3 @@ fn main\n keep\n-old\n+new\n\n\\ No newline at end of file\n"
        "@@ -10 +10,2 @@\n ten\n+eleven\r\n"
        "diff --git a/gone b/gone\ndeleted file mode 100644\n--- a/gone\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n"
        "diff --git a/old name b/new name\nsimilarity index 90%\nrename from old name\nrename to new name\n"
        "diff --git a/bin b/bin\nBinary files a/bin and b/bin differ\n";
    Diff diff = parse_diff(text);
    // The blank line that parts the stat from the first file is not kept.
    EXPECT_EQ(diff.stat, " a | 2 +-\n 1 file changed\n");
    ASSERT_EQ(diff.files.size(), 4u);
    const FileDiff& a = diff.files[0];
    EXPECT_EQ(a.old_path, "a");
    EXPECT_EQ(a.new_path, "a");
    // The "diff --git", "index", "---" and "+++" lines; hunk headers are stored with their hunks.
    EXPECT_EQ(a.header.size(), 4u);
    ASSERT_EQ(a.hunks.size(), 2u);
    EXPECT_EQ(a.hunks[0].header, "@@ -1,3 +1,3 @@ fn main");
    // Refers into diff, so diff.files and its hunks must not be changed while it is used.
    const std::vector<DiffLine>& lines = a.hunks[0].lines;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].kind, DiffLine::Context);
    EXPECT_EQ(lines[0].new_line, 1u);
    EXPECT_EQ(lines[1].kind, DiffLine::Removed);
    EXPECT_EQ(lines[1].old_line, 2u);
    // A removed line has no place in the new file and does not advance the new count. Hence "keep"
    // is 1, "new" is 2 and the empty context line is 3.
    EXPECT_FALSE(lines[1].new_line);
    EXPECT_EQ(lines[2].kind, DiffLine::Added);
    EXPECT_EQ(lines[2].new_line, 2u);
    EXPECT_EQ(lines[3].kind, DiffLine::Context);  // an empty context line
    EXPECT_EQ(lines[3].new_line, 3u);
    EXPECT_EQ(lines[4].kind, DiffLine::NoNewline);
    // "+10,2" starts the new side at 10: "ten" takes 10 and "eleven" 11. The old side's "-10" has
    // no count, and the header must still be read.
    EXPECT_EQ(a.hunks[1].lines[1].new_line, 11u);
    EXPECT_EQ(a.hunks[1].lines[1].text, "eleven\r");  // the carriage return is the line's
    EXPECT_EQ(diff.files[1].old_path, "gone");
    EXPECT_FALSE(diff.files[1].new_path);
    EXPECT_EQ(diff.files[2].old_path, "old name");
    EXPECT_EQ(diff.files[2].new_path, "new name");
    EXPECT_TRUE(diff.files[3].hunks.empty());
    EXPECT_EQ(diff.files[3].new_path, "bin");
    EXPECT_TRUE(parse_diff("").files.empty());
    // Headers too short for their two names (found by fuzzing).
    for (const char* header : {"diff --git a", "diff --git a b", "diff --git a/ b"}) {
        // The entry is still recorded, so its lines are not lost, but no path is made up from a
        // header that cannot supply one.
        Diff odd = parse_diff(header);
        ASSERT_EQ(odd.files.size(), 1u) << header;
        EXPECT_FALSE(odd.files[0].new_path) << header;
    }
}

// A comment must start its line as path, colon, number, colon. An indented line, a leading zero,
// "-0" or a missing second colon leaves the line in the plain text. A well-formed one that names
// no shown line goes to elsewhere instead.
TEST(SplitNote, InlineCommentsNameLinesTheDiffShows) {
    Diff diff = parse_diff(
        "diff --git a/src/a.cc b/src/a.cc\n--- a/src/a.cc\n+++ b/src/a.cc\n@@ -1,2 +1,3 @@\n one\n-two\n+2\n+3\n"
        "diff --git a/c:d b/c:d\n--- a/c:d\n+++ b/c:d\n@@ -5 +5 @@\n-x\n+y\n"
        "diff --git a/gone b/gone\n--- a/gone\n+++ /dev/null\n@@ -1 +0,0 @@\n-z\n");
    struct Case {
        std::string note;
        std::vector<std::string> comments;   ///< "path|line|text", "-line" for a removed line
        std::vector<std::string> elsewhere;  ///< likewise, naming no line of the diff
        std::string text;
    };
    const Case cases[] = {
        {"src/a.cc:2: why?", {"src/a.cc|2|why?"}, {}, ""},
        {"src/a.cc:1:context line", {"src/a.cc|1|context line"}, {}, ""},
        {"src/a.cc:3: a\nplain\nsrc/a.cc:4: beyond the hunk\nVerdict: ok",
         {"src/a.cc|3|a"}, {"src/a.cc|4|beyond the hunk"}, "plain\nVerdict: ok"},
        {"c:d:5: colon in the path", {"c:d|5|colon in the path"}, {}, ""},
        {"gone:1: the old side is no line of the version", {}, {"gone|1|the old side is no line of the version"}, ""},
        {"gone:-1: a removed line", {"gone|-1|a removed line"}, {}, ""},
        {"src/a.cc:-2: two goes", {"src/a.cc|-2|two goes"}, {}, ""},
        {"src/a.cc:-1: context is on the new side", {}, {"src/a.cc|-1|context is on the new side"}, ""},
        {"c:d:-5: removed, colon in the path", {"c:d|-5|removed, colon in the path"}, {}, ""},
        {" src/a.cc:2: indented", {}, {}, " src/a.cc:2: indented"},
        {"src/a.cc:02: leading zero", {}, {}, "src/a.cc:02: leading zero"},
        {"src/a.cc:-0: zero", {}, {}, "src/a.cc:-0: zero"},
        {"src/a.cc:2 no colon after", {}, {}, "src/a.cc:2 no colon after"},
        {"src/a.cc:2:\r\nnext", {"src/a.cc|2|"}, {}, "next"},
        {"other.cc:2: not in the diff", {}, {"other.cc|2|not in the diff"}, ""},
        {"c:1:5: the first form when none is shown", {}, {"c|1|5: the first form when none is shown"}, ""},
        {"c:d:5:1: the shown form before the first", {"c:d|5|1: the shown form before the first"}, {}, ""},
        {"", {}, {}, ""},
    };
    // Flattens comments to the table's "path|line|text" form, so one comparison checks every field
    // and the order, and a failure prints readably.
    auto listed = [](const std::vector<InlineComment>& comments) {
        std::vector<std::string> out;
        for (const InlineComment& i : comments)
            out.push_back(i.path + "|" + (i.removed ? "-" : "") + std::to_string(i.line) + "|" + i.text);
        return out;
    };
    for (const Case& c : cases) {
        Review got = split_note(c.note, diff);
        EXPECT_EQ(listed(got.comments), c.comments) << c.note;
        EXPECT_EQ(listed(got.elsewhere), c.elsewhere) << c.note;
        EXPECT_EQ(got.text, c.text) << c.note;
        // The note is kept whole, whatever was split out of it into comments, elsewhere and text.
        EXPECT_EQ(got.note, c.note);
    }
}

// Each log line holds an id, its parents parted by spaces, and the author's e-mail, newest first.
// The walk follows the tip's author down and stops at another author or at a merge: c3, c2 and c1
// are ada's and b is max's, so the base is b. A merge at the tip gives its first parent at once,
// even where that parent has the same author.
TEST(FastForwardBase, BeforeTheAuthorsRun) {
    struct Case {
        std::string log;
        std::optional<std::string> base;
    };
    const Case cases[] = {
        {"c3\tc2\tada@x\nc2\tc1\tada@x\nc1\tb\tada@x\nb\ta\tmax@x\na\t\tmax@x", "b"},
        {"c1\tb\tada@x\nb\ta x\tada@x\na\t\tmax@x", "b"},  // an earlier landing's merge ends the run
        {"m\tp q\tada@x\np\to\tada@x", "p"},                // a reviewed merge starts at its first parent
        {"c2\tc1\tada@x\nc1\t\tada@x", std::nullopt},       // the author's all the way down
        {"", std::nullopt},
        {"bad line", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fast_forward_base(c.log), c.base) << c.log;
}

TEST(HeadBranch, TheSymrefLineAndItsTip) {
    struct Case {
        std::string listing;
        // Held apart because a branch with no commit yet has a name but no tip.
        std::optional<std::string> ref, tip;
    };
    // Only lines named exactly HEAD count; a remote's refs/remotes/x/HEAD is passed over. The
    // order of the result is fixed by the "ref:" line: without one there is no result, even if
    // HEAD has an id.
    const Case cases[] = {
        {"ref: refs/heads/main\tHEAD\nabc\tHEAD\nabc\trefs/heads/main", "refs/heads/main", "abc"},
        {"ref: refs/heads/trunk\tHEAD\nabc\tHEAD\n", "refs/heads/trunk", "abc"},
        {"ref: refs/heads/unborn\tHEAD", "refs/heads/unborn", std::nullopt},
        {"abc\tHEAD", std::nullopt, std::nullopt},  // a detached HEAD names no branch
        {"abc\trefs/remotes/x/HEAD\nref: refs/heads/x\trefs/remotes/x/HEAD", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<HeadBranch> got = head_branch(c.listing);
        // The ref is wrapped in an optional so that a missing result and a missing ref compare
        // alike against the table.
        EXPECT_EQ(got ? std::optional(got->ref) : std::nullopt, c.ref) << c.listing;
        EXPECT_EQ(got ? got->tip : std::nullopt, c.tip) << c.listing;
    }
}

TEST(ParseListing, OneSeriesKeepsItsOwnReferencesAndEverythingOutsideTheNamespaces) {
    // Names ending in "^{}" give the commit that the annotated tag above them points to. Series
    // "a" and "ab" share a beginning, so matching by bare prefix would mix them up. "b" has tags
    // but no refs/quill/series entry and still counts as a series. The carriage return after c3's
    // name must not hide it.
    const std::string listing =
        "ref: refs/heads/main\tHEAD\n"
        "m1\tHEAD\n"
        "m1\trefs/heads/main\n"
        "n1\trefs/notes/reviews/bob\n"
        "h1\trefs/quill/series/a\n"
        "h2\trefs/quill/series/ab\n"
        "t1\trefs/tags/review/a/v1\n"
        "c1\trefs/tags/review/a/v1^{}\n"
        "t2\trefs/tags/review/ab/v1\n"
        "c2\trefs/tags/review/ab/v1^{}\n"
        "t3\trefs/tags/review/b/v2\n"
        "c3\trefs/tags/review/b/v2^{}\r\n"
        "t4\trefs/tags/review/b/notaversion\n"
        "c4\trefs/tags/review/b/notaversion^{}";
    struct Case {
        std::string series;
        std::vector<std::string> names;
        std::vector<std::string> tagged_elsewhere;  // tagged_commits(listing, series)
    };
    // tagged_commits leaves out the named series' own commits: "a" drops c1 and keeps c2 and c3.
    // "*" selects all series when parsing but leaves none out here. c4 appears nowhere, as its tag
    // does not end in a version.
    const Case cases[] = {
        {"a", {"a"}, {"c2", "c3"}},
        {"ab", {"ab"}, {"c1", "c3"}},
        {"b", {"b"}, {"c1", "c2"}},
        {"c", {}, {"c1", "c2", "c3"}},
        {"*", {"a", "ab", "b"}, {"c1", "c2", "c3"}},
    };
    for (const Case& c : cases) {
        Listing parsed = parse_listing(listing, c.series);
        std::vector<std::string> names;
        for (const auto& [name, entry] : parsed.series) names.push_back(name);
        EXPECT_EQ(names, c.names) << c.series;
        ASSERT_EQ(parsed.notes.size(), 1u) << c.series;
        EXPECT_EQ(parsed.notes[0].reviewer, "bob");
        ASSERT_TRUE(parsed.head && parsed.head->tip) << c.series;
        EXPECT_EQ(parsed.head->ref, "refs/heads/main");
        EXPECT_EQ(parsed.id("refs/heads/main"), "m1") << c.series;
        // References of other series are not merely left out of the series map; looking them up by
        // name finds nothing either.
        EXPECT_EQ(parsed.id("refs/tags/review/a/v1^{}").has_value(), c.series == "a" || c.series == "*");
        EXPECT_EQ(parsed.id("refs/tags/review/ab/v1").has_value(), c.series == "ab" || c.series == "*");
        std::vector<std::string> tagged;
        for (std::string_view id : tagged_commits(listing, c.series)) tagged.emplace_back(id);
        EXPECT_EQ(tagged, c.tagged_elsewhere) << c.series;
    }
    // Versions are keyed by the number in the tag name, and the value is the tag's own id, t3, not
    // its commit c3.
    EXPECT_EQ(parse_listing(listing, "b").series.at("b").versions.at(2), "t3");
}

TEST(OutputLimit, BytesOrAGitSizeSuffixTheLastValueCounts) {
    using namespace std::string_literals;
    struct Case {
        std::string config;  // as "git config -z --get-regexp" prints it
        std::optional<std::uint64_t> limit;  // absent: refused
    };
    // Each record is a key, a newline and a value, closed by a NUL; other keys leave the default
    // in force. Suffixes are powers of 1024 in either case, so 4k is 4 * 1024 = 4096. Of two
    // settings the later wins: 1k then 3 gives 3. 17179869184g is 2^34 * 2^30 = 2^64, one more
    // than 64 bits can hold, and is refused rather than wrapped to 0.
    const Case cases[] = {
        {"", kOutputLimit},
        {"quill.view.bot\nci\0"s, kOutputLimit},
        {"quill.view.maxoutput\n4096\0"s, 4096},
        {"quill.view.maxoutput\n4k\0"s, 4096},
        {"quill.view.maxoutput\n2M\0"s, 2u << 20},
        {"quill.view.maxoutput\n1g\0"s, 1u << 30},
        {"quill.view.maxoutput\n1k\0quill.view.maxoutput\n3\0"s, 3},
        {"quill.view.maxoutput\n0\0"s, std::nullopt},
        {"quill.view.maxoutput\nk\0"s, std::nullopt},
        {"quill.view.maxoutput\n1.5m\0"s, std::nullopt},
        {"quill.view.maxoutput\n 1k\0"s, 1024},  // as git reads integers
        {"quill.view.maxoutput\n0x10\0"s, 16},
        {"quill.view.maxoutput\0"s, std::nullopt},  // set with no value
        {"quill.view.maxoutput\n17179869184g\0"s, std::nullopt},  // past 64 bits
    };
    for (const Case& c : cases) {
        Result<std::uint64_t> got = output_limit(c.config);
        if (c.limit) {
            // PrintToString escapes the NULs in the config, which would otherwise garble the
            // failure message.
            EXPECT_EQ(got ? std::optional(*got) : std::nullopt, c.limit) << testing::PrintToString(c.config);
        } else {
            // Must hold before error() is read, since a result carries either a value or an error.
            ASSERT_FALSE(got) << testing::PrintToString(c.config);
            EXPECT_EQ(got.error().message(), "quill.view.maxOutput is not a size");
        }
    }
}

}  // namespace
}  // namespace quill::view
