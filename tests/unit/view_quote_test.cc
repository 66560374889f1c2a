// The quotation a reviewer edits, and its reading back: a comment written
// under a line of the quoted diff is read by show under that same line.
#include <gtest/gtest.h>

#include "view/inline.h"
#include "view/objects_text.h"
#include "view/quote.h"

namespace quill::view {
namespace {

// Fills in what the quotation prints: tag, tagger, date, cover letter, one commit and the diff.
// The same parsed diff later serves to read the reply back, so both directions share one set of
// line numbers.
VersionView version_with(std::string_view diff) {
    VersionView view;
    view.series = "topic";
    view.version = 2;
    view.tag.tagger = {"Ann", "ann@example.com"};
    view.tag.date.iso = "2027-01-02T10:00:00+00:00";
    view.tag.message = "Cover letter\n\nwith a body";
    view.commits.push_back({"0123456789abcdef0123456789abcdef01234567", "first", {"Ann", "ann@example.com"}});
    view.diff = parse_diff(diff);
    return view;
}

/// The edit of a reviewer who writes TEXT under the first quoted line that
/// reads UNDER (after "> "), for each pair in turn.
std::string edit(const Quoted& quoted, const std::vector<std::pair<std::string, std::string>>& writes) {
    std::string out;
    // Index of the next pair to write. The pairs are used up in a single pass, so they must stand
    // in the order of the quotation. That also picks between equal lines: in the case with several
    // files, `-old` comes after `+more` and therefore lands in the second file. Consecutive pairs
    // may share a line.
    std::size_t pending = 0;
    for (const QuotedLine& line : quoted.lines) {
        out += "> " + line.text + "\n";
        while (pending < writes.size() && writes[pending].first == line.text) out += writes[pending++].second + "\n";
    }
    // A leftover pair means the table names a line that was not quoted, or names it out of order;
    // without this check the text would silently go missing.
    EXPECT_EQ(pending, writes.size()) << "a quoted line of the table is not in the quotation";
    return out;
}

struct Placed {
    std::string under;  ///< the quoted line, after "> "
    std::string text;   ///< one line the reviewer wrote
    std::string path;
    std::uint64_t line;
    // Says which side `line` counts on: the old version when true, the new one otherwise.
    bool removed = false;
};

TEST(QuotedReview, ReadsBackUnderTheLineItWasWrittenUnder) {
    struct Case {
        std::string name;
        std::string diff;
        std::vector<Placed> written;
    };
    const Case cases[] = {
        {"added, removed and context lines",
         "diff --git a/a.c b/a.c\nindex 1..2 100644\n--- a/a.c\n+++ b/a.c\n"
         "@@ -1,4 +1,5 @@ int f()\n one\n-two\n+2\n+    return x;\n three\n-four\n",
         {{" one", "context", "a.c", 1},
          {"-two", "why drop two?", "a.c", 2, true},
          {"+    return x;", "return what?", "a.c", 3},
          {" three", "context after", "a.c", 4},
          {"-four", "and four", "a.c", 4, true}}},
        {"several files and hunks",
         "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -10,2 +10,2 @@\n-old\n+new\n ctx\n"
         "@@ -40 +40,2 @@\n same\n+more\n"
         "diff --git a/y/z.h b/y/z.h\n--- a/y/z.h\n+++ b/y/z.h\n@@ -1 +1 @@\n-old\n+new\n",
         {{"+new", "x's new", "x", 10},
          {"+more", "second hunk", "x", 41},
          {"-old", "z's old", "y/z.h", 1, true},
          {"+new", "z's new", "y/z.h", 1}}},
        {"a rename with changes, names with spaces and non-ASCII",
         "diff --git \"a/sp ace \\303\\251.txt\" \"b/new n\\303\\251v.txt\"\nsimilarity index 50%\n"
         "rename from \"sp ace \\303\\251.txt\"\nrename to \"new n\\303\\251v.txt\"\n"
         "--- \"a/sp ace \\303\\251.txt\"\n+++ \"b/new n\\303\\251v.txt\"\n@@ -1,2 +1,2 @@\n x\n-y\n+z\n",
         {{" x", "kept", "new név.txt", 1},
          {"-y", "the old name's line", "new név.txt", 2, true},
          {"+z", "renamed and changed", "new név.txt", 2}}},
        {"an added and a deleted file",
         "diff --git a/new file.md b/new file.md\nnew file mode 100644\n--- /dev/null\n+++ b/new file.md\n"
         "@@ -0,0 +1,2 @@\n+# Title\n+text\n"
         "diff --git a/gone.c b/gone.c\ndeleted file mode 100644\n--- a/gone.c\n+++ /dev/null\n"
         "@@ -1,2 +0,0 @@\n-int g;\n-int h;\n",
         {{"+text", "new file", "new file.md", 2}, {"-int h;", "deleted file", "gone.c", 2, true}}},
        {"a path with a colon and digits",
         "diff --git a/v:1:w b/v:1:w\n--- a/v:1:w\n+++ b/v:1:w\n@@ -1 +1 @@\n-a\n+b\n",
         {{"-a", "colons, removed", "v:1:w", 1, true}, {"+b", "colons", "v:1:w", 1}}},
    };
    for (const Case& c : cases) {
        VersionView view = version_with(c.diff);
        Quoted quoted = quote_version(view);
        std::vector<std::pair<std::string, std::string>> writes;
        for (const Placed& p : c.written) writes.emplace_back(p.under, p.text);
        // The full round trip: quotation, edit, reply text, and then the same parser that reads
        // any note, given the diff that was quoted.
        std::string message = reply_of(edit(quoted, writes), quoted);
        Review read = split_note(message, view.diff);
        // Must stop the test on a mismatch, because the loop below indexes `read.comments` by the
        // positions of the table.
        ASSERT_EQ(read.comments.size(), c.written.size()) << c.name << "\n" << message;
        for (std::size_t i = 0; i < c.written.size(); ++i) {
            const Placed& want = c.written[i];
            const InlineComment& got = read.comments[i];
            EXPECT_EQ(got.path, want.path) << c.name << ": " << want.text;
            EXPECT_EQ(got.line, want.line) << c.name << ": " << want.text;
            EXPECT_EQ(got.removed, want.removed) << c.name << ": " << want.text;
            EXPECT_EQ(got.text, want.text) << c.name;
        }
        // Nothing may be left over: a comment that missed its line would turn up here or in the
        // plain text.
        EXPECT_TRUE(read.elsewhere.empty()) << c.name;
        EXPECT_EQ(read.text, "") << c.name << "\n" << message;
    }
}

TEST(QuotedReview, SeveralLinesUnderALineReadBackAsOneComment) {
    VersionView view = version_with("diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,2 +1,2 @@\n one\n-two\n+2\n");
    Quoted quoted = quote_version(view);
    std::string edited = quoted_file(quoted);
    // The added 5 is the length of `> +2` with its line feed, so the text goes in directly after
    // that line; for `> -two` it is 7. Each place is searched for afresh, so the first insertion
    // cannot shift the second.
    edited.insert(edited.find("> +2\n") + 5, "Why 2?\n    if (x)\n        return;\nthe rest\n\nA second thought.\n");
    edited.insert(edited.find("> -two\n") + 7, "gone\ntoo\n");
    Review read = split_note(reply_of(edited, quoted), view.diff);
    ASSERT_EQ(read.comments.size(), 3u);
    EXPECT_EQ(read.comments[0].text, "gone\ntoo");
    EXPECT_TRUE(read.comments[0].removed);
    // The reply indents continuation lines by two spaces and the reader takes off the shared
    // indent, so the reviewer's own 4 and 8 spaces come back intact. The blank line starts a
    // separate comment on the same line.
    EXPECT_EQ(read.comments[1].text, "Why 2?\n    if (x)\n        return;\nthe rest");
    EXPECT_EQ(read.comments[2].text, "A second thought.");
    for (std::size_t i : {1u, 2u}) EXPECT_EQ(read.comments[i].line, 2u);
    EXPECT_EQ(read.text, "");
}

TEST(QuotedReview, TheFileQuotesEveryLineAsGitPrintsIt) {
    VersionView view = version_with(
        "diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1 +1,2 @@\n-\x1b[31mold\n+    return x\n+\n");
    // The stat text is set by hand because the diff above carries none. Its lines begin with a
    // space, hence the two spaces after `>` below.
    view.diff.stat = " a.c | 3 ++-\n 1 file changed";
    std::string file = quoted_file(quote_version(view));
    // Empty lines are quoted as `>` and a space, the commit id is shortened to 12 digits, and the
    // escape byte appears as visible text so that it cannot act on the reviewer's terminal.
    EXPECT_EQ(file,
              "> tag review/topic/v2\n"
              "> Tagger: Ann <ann@example.com>\n"
              "> Date:   2027-01-02T10:00:00+00:00\n"
              "> \n"
              "> Cover letter\n"
              "> \n"
              "> with a body\n"
              "> \n"
              "> Commits (1):\n"
              ">   0123456789ab first\n"
              "> \n"
              ">  a.c | 3 ++-\n"
              ">  1 file changed\n"
              "> \n"
              "> diff --git a/a.c b/a.c\n"
              "> --- a/a.c\n"
              "> +++ b/a.c\n"
              "> @@ -1 +1,2 @@\n"
              "> -\\u{1b}[31mold\n"
              "> +    return x\n"
              "> +\n");
}

TEST(QuotedReview, WhatTheReviewerWroteBecomesTheReply) {
    VersionView view = version_with("diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,2 +1,2 @@\n one\n-two\n+2\n");
    Quoted quoted = quote_version(view);
    const std::string original = quoted_file(quoted);
    struct Case {
        std::string name;
        std::string edited;
        std::string reply;
    };
    const Case cases[] = {
        {"unchanged", original, ""},
        {"emptied", "", ""},
        {"only quotation taken away", "> tag review/topic/v2\n>  one\n", ""},
        {"only blank lines", original + "\n  \n\n", ""},
        {"text under the cover letter and at the end",
         "> Cover letter\nGood idea.\n> +2\n>  one\n\nVerdict: approve\n", "Good idea.\n\nVerdict: approve"},
        {"text before the first quoted line", "First words.\n" + original, "First words."},
        {"several lines and paragraphs under one line",
         "> +2\nfirst\nsecond\n    indented\n\nnext paragraph\n",
         "a.c:2: first\n  second\n      indented\n\na.c:2: next paragraph"},
        {"a verdict written under a diff line stays a verdict",
         "> -two\nwhy?\nVerdict: rework\nmore\n", "a.c:-2: why?\n\nVerdict: rework\n\na.c:-2: more"},
        {"trailing white space gone from quoted lines, CRLF line ends",
         "> \r\n>\r\n> +2   \r\nsee\r\n", "a.c:2: see"},
        {"a changed quoted line is no anchor: the text stays under the line before",
         "> +2\nfirst\n> +2 changed\nsecond\n", "a.c:2: first\n\na.c:2: second"},
        {"quoted lines kept out of order anchor only forwards",
         ">  one\nunder one\n> Cover letter\nunder nothing new\n",
         "a.c:1: under one\n\na.c:1: under nothing new"},
        {"a line beginning with \">\" without a space is text", "> +2\n>= 3, surely\n", "a.c:2: >= 3, surely"},
        {"text under a hunk header is plain", "> @@ -1,2 +1,2 @@\nthe hunk\n", "the hunk"},
    };
    // An empty reply is the result for an edit that adds no text, whether the quotation was kept,
    // trimmed or deleted.
    for (const Case& c : cases) EXPECT_EQ(reply_of(c.edited, quoted), c.reply) << c.name;
}

}  // namespace
}  // namespace quill::view
