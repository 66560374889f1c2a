/*
 * Checks how the state of a series is read from a commit and compared with the published versions.
 * read_disposition() takes the raw commit and the map of versions, and state_record() writes a
 * record in the layout that it reads. Series keeps the disposition found and decides from it
 * whether the series still takes new work. Commits are plain strings here, so no repository is
 * needed.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lifecycle/series.h"

namespace quill {
namespace {

using Versions = std::map<std::uint64_t, std::string>;

const std::string kTag3 = std::string(40, '3');
// 34 digits and six letters make 40. Without the letters, the case that names the ID in upper case
// would not differ from the right one.
const std::string kTag4 = std::string(34, '4') + "abcdef";
// Ends with the blank line that separates the headers from the message.
const std::string kHeader =
    "tree 1111111111111111111111111111111111111111\n"
    "parent 2222222222222222222222222222222222222222\n"
    "author A <a@example.com> 1700000000 +0000\n"
    "committer C <c@example.com> 1700000000 +0000\n\n";
// Agrees with version 4 of the series and stops after the tag line, so a case has just the
// disposition to add.
const std::string kRecord = "quill-state 1\nversion topic/v4\ntag " + kTag4 + "\n";
const std::string kDisagrees =
    "! topic: lifecycle head disagrees with latest published tag; reconcile before continuing";

// The cast keeps a negative char from reaching std::toupper, whose behaviour is undefined for such
// a value.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Folds both results into one string for the tables; the leading mark keeps a disposition from
// being taken for an error.
std::string outcome(const Result<std::string>& result) {
    return result ? "= " + *result : "! " + result.error().message();
}

// The raw commit as both ways of reading it hand it over: trailing line
// feeds already gone.
TEST(ReadDisposition, RecordAgainstTheLatestVersion) {
    struct Case {
        std::string name;
        std::string raw;
        std::string expected;
        // Most cases leave this out and have version 4 as the latest; {} stands for a series
        // without versions.
        Versions versions = {{3, kTag3}, {4, kTag4}};
    };
    // A missing blank line is reported ahead of missing versions. The record must name the
    // greatest version and its tag exactly, so one for version 3 disagrees even though that
    // version exists with that tag. The first line of the disposition alone decides whether the
    // word is known; the lines after it are kept, less the white space at the end.
    const Case cases[] = {
        {"open", kHeader + kRecord + "open", "= open"},
        {"open and more", kHeader + kRecord + "open\nmore", "= open\nmore"},
        {"landed record", kHeader + kRecord + "landed\ndestination: origin refs/heads/main",
         "= landed\ndestination: origin refs/heads/main"},
        {"CR before the first line feed is not part of the word",
         kHeader + kRecord + "closed\r\nreason: x", "= closed\r\nreason: x"},
        {"CR at the very end is part of the word", kHeader + kRecord + "open\r",
         "! unknown series disposition"},
        {"interior blank lines kept, trailing Unicode white space trimmed",
         kHeader + kRecord + "closed\n\nreason: x\n\n  tail \t\u3000\u00a0\u2029",
         "= closed\n\nreason: x\n\n  tail"},
        {"CRLF on the first three lines",
         kHeader + "quill-state 1\r\nversion topic/v4\r\ntag " + kTag4 + "\r\nopen", kDisagrees},
        {"another header number",
         kHeader + "quill-state 2\nversion topic/v4\ntag " + kTag4 + "\nopen", kDisagrees},
        {"names version 3 while 4 is the latest",
         kHeader + "quill-state 1\nversion topic/v3\ntag " + kTag3 + "\nopen", kDisagrees},
        {"names another tag ID",
         kHeader + "quill-state 1\nversion topic/v4\ntag " + kTag3 + "\nopen", kDisagrees},
        {"names the tag ID in upper case",
         kHeader + "quill-state 1\nversion topic/v4\ntag " + upper(kTag4) + "\nopen", kDisagrees},
        {"names another series",
         kHeader + "quill-state 1\nversion other/v4\ntag " + kTag4 + "\nopen", kDisagrees},
        {"ends right after the tag line", kHeader + "quill-state 1\nversion topic/v4\ntag " + kTag4,
         kDisagrees},
        {"white space only", kHeader + kRecord + " \t\u3000", "! unknown series disposition"},
        {"empty first line", kHeader + kRecord + "\nopen", "! unknown series disposition"},
        {"word in another case", kHeader + kRecord + "Open", "! unknown series disposition"},
        {"word with a suffix", kHeader + kRecord + "opened", "! unknown series disposition"},
        {"no blank line after the header", kHeader.substr(0, kHeader.size() - 1),
         "! invalid lifecycle commit"},
        {"no versions", kHeader + kRecord + "open", "! series head without published tag", {}},
        {"blank line is looked for before the versions", "tree x\nparent y",
         "! invalid lifecycle commit", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(read_disposition(c.raw, "topic", c.versions)), c.expected) << c.name;
    }
}

TEST(StateRecord, Template) {
    EXPECT_EQ(state_record("topic", 12, "abc", "closed\nreason: x"),
              "quill-state 1\nversion topic/v12\ntag abc\nclosed\nreason: x");
}

// A series without a recorded disposition counts as open. "open\nmore" does not, although
// read_disposition() accepts it, because here the text after the first line counts too.
TEST(Series, RequireOpenComparesTheWholeDisposition) {
    struct Case {
        std::optional<std::string> disposition;
        bool open;
    };
    const Case cases[] = {
        {std::nullopt, true},     {"open", true},          {"open\nmore", false},
        {"landed\nx", false},     {"closed\nreason: x", false}, {"", false},
    };
    for (const Case& c : cases) {
        Series series;
        series.disposition = c.disposition;
        Result<> result = series.require_open();
        EXPECT_EQ(result.has_value(), c.open) << c.disposition.value_or("(absent)");
        if (!result) {
            EXPECT_EQ(result.error().message(),
                      "series is terminal; publish follow-up work as a new series");
        }
    }
}

TEST(Series, LatestIsTheGreatestNumber) {
    Series series;
    // Zero stands for no versions, which works because version numbers start at 1.
    EXPECT_EQ(series.latest(), 0u);
    // Numbers are compared, not text: as text, "10" would sort before "2".
    series.versions = {{2, "b"}, {10, "j"}, {1, "a"}};
    EXPECT_EQ(series.latest(), 10u);
}

// Neither case reads the head, so no git child is started.
TEST(Series, LoadWithoutReadingTheHead) {
    Series overflowing;
    overflowing.head = kTag3;
    overflowing.versions = {{1, kTag4}};
    // This mark alone refuses the load, although version 1 is present: with a number too great to
    // store, the latest version could not be told.
    overflowing.version_overflow = true;
    Result<Series> refused = Series::load(overflowing, "topic", nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "published version exceeds supported range");

    // There are versions but no head, so the disposition stays absent, which require_open() takes
    // as open, and the versions come through unchanged.
    Series unrecorded;
    unrecorded.versions = {{1, kTag4}};
    Result<Series> loaded = Series::load(unrecorded, "topic", nullptr);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_FALSE(loaded->disposition);
    EXPECT_EQ(loaded->versions, unrecorded.versions);
    EXPECT_TRUE(loaded->require_open());
}

}  // namespace
}  // namespace quill
