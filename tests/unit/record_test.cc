/*
 * Covers the texts that record the state of a series: the landing and closing records, written and
 * read back, and the lines that surround them in a commit. commit_message() gives the text after
 * the commit's headers, record_lines() splits a record into version, tag and disposition, and the
 * landing and closing parsers each read one kind of disposition.
 */
#include "lifecycle/record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quill {
namespace {

const std::string kTip(40, 'a');
const std::string kCommit(40, 'b');

TEST(LandingRecord, WrittenAndReadBack) {
    std::string record = landing_record("refs/heads/main", kTip, kCommit, "reachable");
    EXPECT_EQ(record, "landed\ndestination: origin refs/heads/main\nobserved tip: " + kTip +
                          "\nlanding commit: " + kCommit + "\nevidence: reachable");
    EXPECT_TRUE(record.starts_with(landing_header("refs/heads/main")));
    std::optional<LandingRecord> read = parse_landing_record(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->destination, "refs/heads/main");
    EXPECT_EQ(read->observed_tip, kTip);
    EXPECT_EQ(read->landing_commit, kCommit);
    EXPECT_EQ(read->evidence, "reachable");
}

// The parser is stricter than the writer, which puts in what it is given. Both IDs must be hex and
// of one length, 40 or 64, so a 40-digit tip with a 64-digit commit is refused; upper case is
// accepted. "reachable" and "maintainer-attested" pass as evidence, and a trailing line feed or CR
// is refused.
TEST(LandingRecord, OnlyTheShapeThatLandWrites) {
    const std::string upper(40, 'B'), long_id(64, 'b');
    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {landing_record("refs/heads/x", kTip, upper, "maintainer-attested"), true},
        {landing_record("refs/heads/x", long_id, long_id, "reachable"), true},
        {landing_record("refs/heads/x", kTip, long_id, "reachable"), false},
        {landing_record("refs/heads/x", kTip, kCommit.substr(1), "reachable"), false},
        {landing_record("refs/heads/x", kTip, std::string(40, 'g'), "reachable"), false},
        {landing_record("refs/heads/x", kTip, kCommit, "fast-forward"), false},
        {landing_record("refs/heads/x", kTip, kCommit, "merge"), false},
        {landing_record("", kTip, kCommit, "reachable"), false},
        {landing_record("refs/heads/x", kTip, kCommit, "reachable") + "\n", false},
        {landing_record("refs/heads/x", kTip, kCommit, "reachable\r"), false},
        {"landed\ndestination: origin refs/heads/x", false},
        {"closed\nreason: x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_landing_record(c.text).has_value(), c.read) << c.text;
}

// The reason is written as given, outer white space included. On reading it may span lines but
// must hold more than white space, and the ideographic space U+3000 counts as white.
TEST(ClosingRecord, AReasonThatSaysSomething) {
    EXPECT_EQ(closing_record(" gone\n"), "closed\nreason:  gone\n");
    struct Case {
        std::string text;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"closed\nreason: gone", "gone"},           {"closed\nreason: two\nlines", "two\nlines"},
        {"closed\nreason: \t\u3000", std::nullopt}, {"closed\nreason:", std::nullopt},
        {"closed\r\nreason: x", std::nullopt},      {"closed", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> read = parse_closing_record(c.text);
        EXPECT_EQ(read ? std::optional<std::string>(*read) : std::nullopt, c.reason) << c.text;
    }
}

TEST(RecordLines, HeaderVersionAndTagLines) {
    std::optional<RecordLines> lines =
        record_lines("quill-state 1\nversion t/v2\ntag X\nopen\nmore");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->version, "t/v2");
    EXPECT_EQ(lines->tag, "X");
    EXPECT_EQ(lines->disposition, "open\nmore");
    // Refused are a text without a line feed after the tag, the number 12 where 1 is due, a CR in
    // the first line, and swapped lines.
    for (std::string text :
         {"quill-state 1\nversion t/v2\ntag X", "quill-state 12\nversion t/v2\ntag X\n",
          "quill-state 1\r\nversion t/v2\ntag X\n", "quill-state 1\ntag X\nversion t/v2\n"}) {
        EXPECT_FALSE(record_lines(text)) << text;
    }
    // A CR goes with the line feed after it; at the end of the text it belongs to the word, which
    // then is no known one.
    EXPECT_EQ(disposition_word("closed\r\nreason: x"), "closed");
    EXPECT_EQ(disposition_word("open\r"), std::nullopt);
    EXPECT_EQ(disposition_word(""), std::nullopt);
    // White space after "open" is ignored, but not a second line of text or a leading space.
    for (auto [disposition, open] : {std::pair{"open", true}, {"open\n \t\n", true},
                                     {"open\nmore", false}, {" open", false},
                                     {"merged", false}, {"", false}}) {
        EXPECT_EQ(leaves_open(disposition), open) << disposition;
    }
    // The first blank line ends the headers; later ones belong to the message.
    EXPECT_EQ(commit_message("tree x\n\nmessage\n\nbody"), "message\n\nbody");
    EXPECT_EQ(commit_message("tree x\nno message"), std::nullopt);
}

}  // namespace
}  // namespace quill
