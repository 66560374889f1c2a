/*
 * Checks the text parsers that read review notes: one picks the verdict out of a note, one finds
 * the reviewers' notes refs in an advertisement, and a pair takes the key and blob id from a tree
 * line. They work on plain strings, so literal input is enough and no repository is needed.
 */
#include "review/verdict.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

// A line counts when it starts in its first column with Verdict and a colon, in that exact case,
// and has more than white space after it. The value is trimmed on both sides, Unicode spaces
// included, which also removes the carriage return of a CR LF line.
TEST(NoteVerdict, LastCountingLineFromTheEnd) {
    struct Case {
        std::string note;
        std::optional<std::string> verdict;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"looks fine", std::nullopt},
        {"Verdict: approve", "approve"},
        {"Verdict:approve", "approve"},
        {"Verdict:   rework  \t", "rework"},
        {"Verdict: needs more tests", "needs more tests"},
        {"Verdict:", std::nullopt},
        {"Verdict:  \t ", std::nullopt},
        // A blank last verdict line does not count; the earlier one wins.
        {"Verdict: approve\nVerdict:   ", "approve"},
        {"Verdict: approve\ntext\nVerdict: rework\nmore text", "rework"},
        {"verdict: approve", std::nullopt},
        {"VERDICT: approve", std::nullopt},
        {" Verdict: approve", std::nullopt},
        {"\tVerdict: approve", std::nullopt},
        {"Verdict : approve", std::nullopt},
        {"Verdict: approve\r\nnotes\r\n", "approve"},
        {"Verdict: approve\r\nVerdict: rework\r", "rework"},
        {"Verdict: approve\r\nVerdict: \r\n", "approve"},
        // Two replies appended to one note: the later one's verdict counts.
        {"first look\nVerdict: rework\n\nsecond look\nVerdict: approve", "approve"},
        {"first look\nVerdict: rework\n\nsecond look, no verdict", "rework"},
        {"Verdict: \u00a0approve\u3000", "approve"},
        // The manual's examples beside the rule (reply, under COMMANDS).
        {"Verdict:   needs more tests", "needs more tests"},
        {"Looks fine. Verdict: approve", std::nullopt},
        {"verdict: reject", std::nullopt},
        {"  Verdict: reject", std::nullopt},
        {"Verdict: approve\nLooks fine. Verdict: reject\nverdict: reject\n  Verdict: reject",
         "approve"},
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> got = note_verdict(c.note);
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.verdict)
            << "note: " << c.note;
    }
}

// Each line is split at its first tab, so a second tab belongs to the reviewer's name, as in the
// aaaa row. The slash after reviews is part of the match, which keeps reviewsx out, and an empty
// name is still listed.
TEST(NotesList, AdvertisementOrderWithoutPeeledOrOtherNamespaces) {
    std::string advertisement =
        "1111\trefs/quill/series/topic\n"
        "2222\trefs/notes/reviews/lead\n"
        "3333\trefs/tags/review/topic/v1\n"
        "4444\trefs/tags/review/topic/v1^{}\n"
        "5555\trefs/notes/reviews/qa\r\n"
        "6666\trefs/notes/reviews/odd^{}\n"
        "7777\trefs/notes/commits\n"
        "8888\trefs/notes/reviewsx/a\n"
        "no tab refs/notes/reviews/nope\n"
        "9999\trefs/notes/reviews/\n"
        "aaaa\trefs/notes/reviews/a\tb";
    std::vector<NotesTip> notes = notes_list(advertisement);
    struct Pair {
        std::string tip, reviewer;
        bool operator==(const Pair&) const = default;
    };
    std::vector<Pair> got;
    for (const NotesTip& n : notes) got.push_back({std::string(n.tip), std::string(n.reviewer)});
    std::vector<Pair> want = {{"2222", "lead"}, {"5555", "qa"}, {"9999", ""}, {"aaaa", "a\tb"}};
    // Checked first, because the loop indexes got up to the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].tip, want[i].tip) << i;
        EXPECT_EQ(got[i].reviewer, want[i].reviewer) << i;
    }
    EXPECT_TRUE(notes_list("").empty());
}

// note_entry needs only a tab: the part before it becomes meta, and the path after it, without its
// slashes, becomes the key. Git may spread notes over directories, so 01/23/ plus the rest must
// give the same id as the flat form.
TEST(NoteEntry, TreeLines) {
    struct Case {
        std::string line;
        bool entry;
        std::string key;
        std::string blob;  ///< or the error text
    };
    const std::string id = "0123456789abcdef0123456789abcdef01234567";
    const std::string blob = "89abcdef0123456789abcdef0123456789abcdef";
    const Case cases[] = {
        {"100644 blob " + blob + "\t" + id, true, id, blob},
        {"100644 blob " + blob + "\t01/23/" + id.substr(4), true, id, blob},
        {"100644 blob " + blob + "\t01/" + id.substr(2), true, id, blob},
        {"100644  blob  " + blob + " \u3000 \t" + id, true, id, blob},
        {"040000 tree " + blob + "\t" + id, true, id, blob},
        {blob + "\t" + id, true, id, blob},
        {"\t" + id, true, id, "invalid note entry"},
        {"  \u00a0 \t" + id, true, id, "invalid note entry"},
        {"no tab at all", false, "", ""},
    };
    for (const Case& c : cases) {
        std::optional<NoteEntry> entry = note_entry(c.line);
        ASSERT_EQ(entry.has_value(), c.entry) << c.line;
        if (!entry) continue;
        EXPECT_EQ(entry->key, c.key) << c.line;
        // The id is the last word of meta, whatever mode or type comes before it. A blank meta
        // fails here and not in note_entry, which is why entry is true in the error rows.
        Result<std::string_view> got = note_blob(entry->meta);
        EXPECT_EQ(got ? std::string(*got) : got.error().message(), c.blob) << c.line;
    }
}

}  // namespace
}  // namespace quill
