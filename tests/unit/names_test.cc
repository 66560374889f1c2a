/*
 * Covers the helpers that quote names for messages and take apart SERIES/vN texts and review tag
 * references. The parsers differ in strictness: split_version() just cuts the text, version()
 * judges the digits of a number, and review_tag_parts() takes a whole reference, with its prefix
 * and a valid number, and converts that number.
 */
#include "lifecycle/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quill {
namespace {

TEST(Quoted, EscapesLikeADebugString) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The explicit length 4 keeps the NUL in its string, and "a\xFF" "b" is split because the hex
    // escape would otherwise take in the b.
    const Case cases[] = {
        {"", R"("")"},
        {"topic", R"("topic")"},
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"'", R"("'")"},
        {" ", R"(" ")"},
        {std::string("\t\r\n\0", 4), R"("\t\r\n\0")"},
        {"\x07", R"("\u{7}")"},
        {"\x1b[0m", R"("\u{1b}[0m")"},
        {"\x7f", R"("\u{7f}")"},
        {"\xC2\x85", R"("\u{85}")"},              // NEL, Cc
        {"\xC2\xA0", R"("\u{a0}")"},              // NO-BREAK SPACE, Zs
        {"\xC2\xAD", R"("\u{ad}")"},              // SOFT HYPHEN, Cf
        {"\xE2\x80\x8B", R"("\u{200b}")"},        // ZERO WIDTH SPACE, Cf
        {"\xE2\x80\xA8", R"("\u{2028}")"},        // LINE SEPARATOR, Zl
        {"\xE2\x80\xA9", R"("\u{2029}")"},        // PARAGRAPH SEPARATOR, Zp
        {"\xE3\x80\x80", R"("\u{3000}")"},        // IDEOGRAPHIC SPACE, Zs
        {"\xEE\x80\x80", R"("\u{e000}")"},        // private use, Co
        {"\xCD\xB8", R"("\u{378}")"},             // unassigned, Cn
        {"\xF4\x8F\xBF\xBF", R"("\u{10ffff}")"},  // noncharacter, Cn
        {"\xEF\xBB\xBF", R"("\u{feff}")"},        // BYTE ORDER MARK, Cf
        {"e\xCC\x81", R"("e\u{301}")"},           // combining acute accent
        {"\xCC\x81", R"("\u{301}")"},
        {"\xE2\x80\x8D", R"("\u{200d}")"},  // ZERO WIDTH JOINER, Cf and Grapheme_Extend
        {"\xC3\xA9", "\"\xC3\xA9\""},
        {"\xE6\xBC\xA2\xE5\xAD\x97", "\"\xE6\xBC\xA2\xE5\xAD\x97\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        // Bytes that are not UTF-8 come out as U+FFFD, keeping the message text.
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted_name(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

// Works on the text alone, so the long row of nines passes although no 64-bit integer holds it.
// Digits outside ASCII are refused.
TEST(Version, PositiveDecimalWithoutLeadingZero) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"1", true},       {"12", true},  {"9999999999999999999999999", true},
        {"", false},       {"0", false},  {"01", false},
        {"00", false},     {"1a", false}, {"+1", false},
        {"-1", false},     {" 1", false}, {"1 ", false},
        {"\xD9\xA1", false},  // ARABIC-INDIC DIGIT ONE
        {"\xEF\xBC\x91", false},  // FULLWIDTH DIGIT ONE
    };
    for (const auto& c : cases) EXPECT_EQ(version(c.text), c.valid) << c.text;
}

TEST(ReviewTagParts, SeriesWithoutSlashAndAVersion) {
    struct Case {
        std::string ref;
        std::optional<std::string> series;
        std::optional<std::uint64_t> number;
    };
    // 18446744073709551616 is 2^64, one more than std::uint64_t holds. The series is still
    // reported and the number left empty, which sets this apart from a reference that does not fit
    // at all, such as one whose series contains a slash.
    const Case cases[] = {
        {"refs/tags/review/topic/v12", "topic", 12},
        {"refs/tags/review/-x/v1", "-x", 1},
        {"refs/tags/review/topic/v18446744073709551616", "topic", std::nullopt},
        {"refs/tags/review/a/b/v1", std::nullopt, std::nullopt},
        {"refs/tags/review/topic/v01", std::nullopt, std::nullopt},
        {"refs/tags/review/topic", std::nullopt, std::nullopt},
        {"refs/tags/topic/v1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<ReviewTagRef> parts = review_tag_parts(c.ref);
        ASSERT_EQ(parts.has_value(), c.series.has_value()) << c.ref;
        if (!parts) continue;
        EXPECT_EQ(parts->series, *c.series) << c.ref;
        EXPECT_EQ(parts->number, c.number) << c.ref;
    }
}

TEST(SplitVersion, AtTheLastSlashV) {
    struct Case {
        std::string text;
        std::optional<std::pair<std::string, std::string>> parts;
    };
    // The cut is at the last "/v", so "a/v1/v2" gives "a/v1" and "2". Neither side is checked:
    // either may be empty, and "x" passes as a number.
    const Case cases[] = {
        {"topic/v1", {{"topic", "1"}}},
        {"topic/v", {{"topic", ""}}},
        {"/v1", {{"", "1"}}},
        {"a/b/v1", {{"a/b", "1"}}},
        {"a/v1/v2", {{"a/v1", "2"}}},
        {"a/vx", {{"a", "x"}}},
        {"topic", std::nullopt},
        {"topic/V1", std::nullopt},
        {"topicv1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parts = split_version(c.text);
        // Makes the same split, but a text that does not fit gives an error to show instead of an
        // empty result.
        auto required = require_version_text(c.text);
        ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.text;
        ASSERT_EQ(required.has_value(), c.parts.has_value()) << c.text;
        if (!c.parts) {
            EXPECT_EQ(required.error().message(), "expected SERIES/vN");
            continue;
        }
        EXPECT_EQ(parts->series, c.parts->first) << c.text;
        EXPECT_EQ(parts->number, c.parts->second) << c.text;
        EXPECT_EQ(required->series, c.parts->first) << c.text;
        EXPECT_EQ(required->number, c.parts->second) << c.text;
    }
}

}  // namespace
}  // namespace quill
