// The pure parts behind the discussion: comment blocks, following a line
// through git's diff of two versions, notes trees and notes commits.
#include <gtest/gtest.h>

#include "view/inline.h"
#include "view/local_source.h"
#include "view/notes_tree.h"
#include "view/objects_text.h"

namespace quill::view {
namespace {

std::vector<std::string> shown(const std::vector<InlineComment>& comments) {
    std::vector<std::string> out;
    for (const InlineComment& c : comments) out.push_back(c.path + "|" + std::to_string(c.line) + "|" + c.text);
    return out;
}

TEST(CommentBlocks, AFirstLineAndTheIndentedLinesAfterIt) {
    // Stands in for the lookup in a diff: it decides whether a comment's place is shown, and so
    // whether the block lands in `comments` or `elsewhere`.
    Shows any = [](const InlineComment& c) { return c.path != "nowhere"; };
    struct Case {
        std::string note;
        std::vector<std::string> comments;  ///< "path|line|text"
        std::string text;
        std::vector<std::string> elsewhere = {};
    };
    // Each row is one note and the three parts it splits into. In the `try` row the indents are 4,
    // 8 and 4 spaces; the shared 4 go, so `y();` keeps 4.
    const Case cases[] = {
        {"a.c:3: first\n  second\n  third\nafter", {"a.c|3|first\nsecond\nthird"}, "after"},
        // Relative indentation stays: the shared white space goes.
        {"a.c:3: try\n    if (x) {\n        y();\n    }", {"a.c|3|try\nif (x) {\n    y();\n}"}, ""},
        {"a.c:3: tab\n\tmore", {"a.c|3|tab\nmore"}, ""},
        // A blank line ends a block; a line of white space only stays in it, empty.
        {"a.c:3: one\n\n  not joined", {"a.c|3|one"}, "  not joined"},
        {"a.c:3: one\n   \n  two", {"a.c|3|one\n\ntwo"}, ""},
        {"a.c:3: one\r\n  two\r\nplain", {"a.c|3|one\ntwo"}, "plain"},
        {"a.c:3: one\n  x\nb.c:4: two\n  y", {"a.c|3|one\nx", "b.c|4|two\ny"}, ""},
        // A comment on no line shown is a block all the same.
        {"nowhere:3: no\n  indented", {}, "", {"nowhere|3|no\nindented"}},
        {"a.c:-3: removed\n  line", {"a.c|3|removed\nline"}, ""},
        // A line that is no comment keeps the indented lines after it as text.
        {"Verdict: ok\n  indented", {}, "Verdict: ok\n  indented"},
    };
    for (const Case& c : cases) {
        Blocks got = comment_blocks(c.note, any);
        EXPECT_EQ(shown(got.comments), c.comments) << c.note;
        EXPECT_EQ(got.text, c.text) << c.note;
        EXPECT_EQ(shown(got.elsewhere), c.elsewhere) << c.note;
    }
}

TEST(CarriedLine, ThroughTheHunksOfOneFile) {
    // Old 1..12 to new: line 2 changed, two lines added after 5, line 9 removed.
    Diff diff = parse_diff(
        "diff --git a/f b/f\n--- a/f\n+++ b/f\n"
        "@@ -1,3 +1,3 @@\n one\n-two\n+TWO\n three\n"
        "@@ -5,0 +6,2 @@\n+new a\n+new b\n"
        "@@ -8,3 +10,2 @@\n eight\n-nine\n ten\n");
    ASSERT_EQ(diff.files.size(), 1u);
    struct Case {
        std::uint64_t old_line;
        std::optional<std::uint64_t> new_line;
    };
    const Case cases[] = {
        {1, 1},  {2, std::nullopt}, {3, 3},  {4, 4},  {5, 5},  {6, 8},
        {7, 9},  {8, 10},           {9, std::nullopt}, {10, 11}, {11, 12}, {40, 41},
    };
    for (const Case& c : cases) EXPECT_EQ(carried_line(diff.files[0], c.old_line), c.new_line) << c.old_line;
}

TEST(Carry, RenamedDeletedAndUntouchedFiles) {
    Diff between = parse_diff(
        "diff --git a/old b/new\nsimilarity index 90%\nrename from old\nrename to new\n"
        "--- a/old\n+++ b/new\n@@ -1 +1,2 @@\n+top\n one\n"
        "diff --git a/gone b/gone\ndeleted file mode 100644\n--- a/gone\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n");
    EXPECT_EQ(carry(between, "old", 1), std::make_pair(std::string("new"), std::uint64_t{2}));
    EXPECT_EQ(carry(between, "gone", 1), std::nullopt);
    EXPECT_EQ(carry(between, "same", 7), std::make_pair(std::string("same"), std::uint64_t{7}));
}

TEST(HunkRanges, CountsLeftOutAreOne) {
    // `-3` has no count and means one line; `+4,0` has an explicit zero, which must not be taken
    // for a missing count.
    Diff diff = parse_diff("diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -3 +4,0 @@\n-x\n");
    ASSERT_EQ(diff.files[0].hunks.size(), 1u);
    const Hunk& h = diff.files[0].hunks[0];
    EXPECT_EQ(h.old_start, 3u);
    EXPECT_EQ(h.old_count, 1u);
    EXPECT_EQ(h.new_start, 4u);
    EXPECT_EQ(h.new_count, 0u);
}

TEST(AddedText, AnAppendOrANoteWrittenAnew) {
    EXPECT_EQ(added_text("", "first"), "first");
    // When the new note begins with the old one, only the rest counts, without the blank line that
    // joins them. Otherwise the whole new note is returned.
    EXPECT_EQ(added_text("first", "first\n\nsecond"), "second");
    EXPECT_EQ(added_text("first", "rewritten"), "rewritten");
    EXPECT_EQ(added_text("first", "first"), "");
}

TEST(TreeEntry, NamesInARawTree) {
    std::string id(20, '\x01');
    id[19] = '\xab';
    // An entry is mode, space, name, NUL and then the id as 20 raw bytes, with nothing between
    // entries. The lengths 12 and 9 are given so that the strings keep their NULs. A reader has to
    // step over the id by its length, since its bytes may hold any value.
    std::string raw = std::string("100644 ab12\0", 12) + id + std::string("40000 cd\0", 9) + id;
    std::optional<TreeEntry> blob = tree_entry(raw, "ab12", 20);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->mode, "100644");
    EXPECT_EQ(blob->id, "01010101010101010101010101010101010101ab");
    EXPECT_EQ(tree_entry(raw, "cd", 20)->mode, "40000");
    // `ab` is only the beginning of `ab12`; the name must match up to its NUL.
    EXPECT_FALSE(tree_entry(raw, "ab", 20));
    EXPECT_FALSE(tree_entry(raw.substr(0, 20), "cd", 20));  // cut short
    EXPECT_FALSE(tree_entry("", "ab12", 20));
}

TEST(ParseCommit, TreeParentsAndAuthor) {
    std::string tree(40, 'a'), parent(40, 'b');
    std::optional<CommitFields> c = parse_commit("tree " + tree + "\nparent " + parent +
                                                 "\nauthor Bob <bob@x> 3600 +0100\ncommitter C <c@x> 1 +0000\n\nmsg");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->tree, tree);
    EXPECT_EQ(c->parents, std::vector<std::string>{parent});
    ASSERT_TRUE(c->author);
    EXPECT_EQ(c->author->person.name, "Bob");
    // 3600 seconds is 01:00 UTC; the +0100 zone makes the local time 02:00, and the offset is kept
    // in the text.
    EXPECT_EQ(c->author->when.iso, "1970-01-01T02:00:00+01:00");
    EXPECT_FALSE(parse_commit("tree nothex\n\n"));
    EXPECT_FALSE(parse_commit("parent " + parent + "\n"));
}

TEST(TipBefore, TheEntryBeforeTheLandingInTheReflog) {
    // Three ids that cannot be confused, used as reflog values in the form of one id per line.
    std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
    // Newest first: c, then b (the landing), then a (the tip before it).
    std::string log = c + "\n" + b + "\n" + a;
    EXPECT_EQ(tip_before_in(log, b).tip, a);
    EXPECT_EQ(tip_before_in(log, c).tip, b);
    // The reflog starts there: its old value is a@{3}.
    EXPECT_EQ(tip_before_in(log, a).tip, std::nullopt);
    // `a` is the last of three entries, at index 2, so `older` names the next index to ask git
    // for. An id absent from the log gives neither a tip nor an index.
    EXPECT_EQ(tip_before_in(log, a).older, 3u);
    EXPECT_EQ(tip_before_in(log, std::string(40, 'd')).tip, std::nullopt);
    EXPECT_EQ(tip_before_in(log, std::string(40, 'd')).older, 0u);
    // The line after `c` is no id, so the answer is 0 and not the 1 that skipping it would give.
    EXPECT_EQ(tip_before_in(c + "\nnot an id\n", c).older, 0u);
    // Moved there twice: the first time counts.
    EXPECT_EQ(tip_before_in(b + "\n" + c + "\n" + b + "\n" + a, b).tip, a);
}

}  // namespace
}  // namespace quill::view

namespace quill::view {
namespace {

TEST(ListedNotes, EntriesOfEachTreeAgainstTheEmptyOne) {
    std::string e(40, 'e'), t1(40, '1'), t2(40, '2'), b1(40, 'b'), b2(40, 'c'), z(40, '0');
    // A line of two ids opens a tree, and the entries after it belong to that tree, counted from
    // 0. The last entry has a blob that is no id and is skipped without spoiling the others.
    std::string text = e + " " + t1 + "\n:000000 100644 " + z + " " + b1 + " A\tab/cdef\n" +
                       e + " " + t2 + "\n:000000 100644 " + z + " " + b2 + " A\tabcdef\n" +
                       ":000000 100644 " + z + " nothex A\tbad\n";
    std::vector<ListedNote> got = listed_notes(text);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].tree, 0u);
    EXPECT_EQ(got[0].blob, b1);
    EXPECT_EQ(got[0].key, "abcdef");  // the fan-out's "/" goes
    EXPECT_EQ(got[1].tree, 1u);
    EXPECT_EQ(got[1].blob, b2);
    // With no pair of ids before it, an entry has no tree to belong to and is dropped.
    EXPECT_TRUE(listed_notes(":000000 100644 " + z + " " + b1 + " A\tbefore-any-pair").empty());
}

}  // namespace
}  // namespace quill::view
