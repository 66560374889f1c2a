/*
 * Table-driven checks of the byte-level text helpers: lossy UTF-8 decoding, fault messages,
 * trimming, splitting, number parsing, placeholder filling and escaping. Most tests keep a local
 * table of inputs and expected results and run one loop over it, adding the input to the failure
 * message. The decoding test holds three functions to one table, so a change to what counts as
 * well-formed has to keep them in step. The tests share only the constant replacement string and
 * can run in any order.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Whether a byte joins the sequence before it depends on that lead byte: A0 may follow E0 but not
// ED, so E0 A0 80 is one character and ED A0 80 is three faults. Some literals are split in two
// because a hex escape would otherwise swallow a following letter or digit that is also a hex
// digit.
TEST(DecodeLossy, ReplacesEachMaximalSubpart) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xEF\xBF\xBD", R},
        {"a\xFF" "b", "a" + R + "b"},
        {"\x80", R},
        {"\x80\xBF\x80", R + R + R},
        // Truncated sequences: one replacement for the whole valid prefix.
        {"\xE2\x82", R},
        {"\xE2\x82" "a", R + "a"},
        {"\xF0\x9F\x98", R},
        {"\xF0\x9F\x98" "\xC3\xA9", R + "\xC3\xA9"},
        {"\xC3", R},
        // Overlongs, surrogates and values beyond U+10FFFF: the lead byte
        // cannot start the sequence, so every byte is its own subpart.
        {"\xC0\x80", R + R},
        {"\xC1\xBF", R + R},
        {"\xE0\x80\x80", R + R + R},
        {"\xF0\x80\x80\x80", R + R + R + R},
        {"\xED\xA0\x80", R + R + R},
        {"\xED\xBF\xBF", R + R + R},
        {"\xF4\x90\x80\x80", R + R + R + R},
        {"\xF5\x80", R + R},
        {"\xFE\xFF", R + R},
        // The edges that are still valid.
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"\xE0\xA0\x80", "\xE0\xA0\x80"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        // ASCII is scanned eight bytes at a time: faults on either side of
        // and across such a block, and runs of every length around it.
        {"0123456\xFF", "0123456" + R},
        {"01234567\xFF", "01234567" + R},
        {"012345678\xFF" "9abcdefgh", "012345678" + R + "9abcdefgh"},
        {"0123456789abcde\xC3\xA9", "0123456789abcde\xC3\xA9"},
        {"0123456\xE2\x82\xAC" "89abcdef\xE2\x82", "0123456\xE2\x82\xAC" "89abcdef" + R},
        {"\xFF" "0123456789abcdefg\xFF" "0123456789abcdefg",
         R + "0123456789abcdefg" + R + "0123456789abcdefg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_lossy(c.bytes), c.expected) << testing::PrintToString(c.bytes);
        EXPECT_EQ(decode_lossy_owned(c.bytes), c.expected) << testing::PrintToString(c.bytes);
        // Decoding changes the bytes exactly when they are ill-formed, so no third column is
        // needed. A U+FFFD already in the input comes back unchanged and counts as valid.
        EXPECT_EQ(is_utf8(c.bytes), c.bytes == c.expected) << testing::PrintToString(c.bytes);
    }
}

// The index is the byte offset of the first fault. E2 82 after ten digits is invalid when a
// follows, but incomplete when the text ends there, since more input could still complete it.
TEST(Utf8Error, NamesTheFirstFault) {
    struct Case {
        std::string bytes;
        std::string expected;  ///< empty for well-formed text
    };
    const Case cases[] = {
        {"", ""},
        {"0123456789abcdef\xC3\xA9", ""},
        {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"0123456789\xE2\x82" "a", "invalid utf-8 sequence of 2 bytes from index 10"},
        {"0123456789\xE2\x82", "incomplete utf-8 byte sequence from index 10"},
    };
    for (const auto& c : cases) {
        // No error is an empty optional, which value_or turns into the table's empty string.
        EXPECT_EQ(utf8_error(c.bytes).value_or(""), c.expected) << testing::PrintToString(c.bytes);
    }
}

// Trimming stops at the first byte from the end that is no line feed. In the CR LF row that byte
// is the carriage return, which stays.
TEST(TrimTrailingNewlines, OnlyLineFeedsAtTheEnd) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"abc\n\n\n", "abc"}, {"abc\r\n", "abc\r"}, {"\n\n", ""},       {"", ""},
        {"abc", "abc"},       {"\nabc\n", "\nabc"}, {"a\nb\n", "a\nb"}, {"abc \t\n", "abc \t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_trailing_newlines(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

// A line feed ends a line rather than separating two, so a final one adds no empty line, and the
// empty text has no lines at all. A carriage return is dropped only directly before a line feed.
TEST(SplitLines, LineFeedsWithOptionalCarriageReturn) {
    using Lines = std::vector<std::string_view>;
    struct Case {
        std::string text;
        Lines expected;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a\rb\r"}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n", {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_lines(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

// Unlike in split_lines, the separator stands between two fields, so n separators give n + 1
// fields. The empty text is one empty field.
TEST(Split, EveryOccurrence) {
    using Fields = std::vector<std::string_view>;
    EXPECT_EQ(split("", '\t'), Fields{""});
    EXPECT_EQ(split("a\tb\t", '\t'), (Fields{"a", "b", ""}));
    EXPECT_EQ(split("\t\t", '\t'), (Fields{"", "", ""}));
}

// The accepted form is an optional single plus and then ASCII digits to the end. A lone plus is an
// invalid digit, not an empty string.
TEST(ParseU64, ValuesAndErrorTexts) {
    const std::string empty = "cannot parse integer from empty string";
    const std::string digit = "invalid digit found in string";
    const std::string large = "number too large to fit in target type";
    struct Case {
        std::string text;
        std::uint64_t value;
        std::string error;
    };
    // The maximum is 2^64 - 1. Overflow must be judged by value and not by length:
    // 99999999999999999999 has the same 20 digits as the maximum and fails, while the maximum
    // behind a long run of zeros still parses.
    const Case cases[] = {
        {"0", 0, ""},
        {"7", 7, ""},
        {"+3", 3, ""},
        {"007", 7, ""},
        {"18446744073709551615", 18446744073709551615u, ""},
        {"+18446744073709551615", 18446744073709551615u, ""},
        {"", 0, empty},
        {"+", 0, digit},
        {"-", 0, digit},
        {"-1", 0, digit},
        {"++1", 0, digit},
        {" 1", 0, digit},
        {"1 ", 0, digit},
        {"1a", 0, digit},
        {"0x10", 0, digit},
        {"\xD9\xA1", 0, digit},  // ARABIC-INDIC DIGIT ONE
        {"18446744073709551616", 0, large},
        {"99999999999999999999", 0, large},
        {"184467440737095516150", 0, large},
        {"00000000000000000000018446744073709551615", 18446744073709551615u, ""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_u64(c.text);
        // An empty error text marks a row that must parse; in the other rows value is not read.
        // The ASSERT forms leave the test before a result is used in the wrong state.
        if (c.error.empty()) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
            EXPECT_EQ(*parsed, c.value) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().message(), c.error) << c.text;
        }
    }
}

// White space is judged by whole characters: U+3000 is three bytes and goes as one. A stray 80 at
// the end stops the trim, so even the space before it stays.
TEST(TrimWhiteSpace, UnicodeWhiteSpaceProperty) {
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", line_sep = "\xE2\x80\xA8",
                      nel = "\xC2\x85", zwsp = "\xE2\x80\x8B", bom = "\xEF\xBB\xBF";
    struct Case {
        std::string text;
        std::string both;
        std::string end;
    };
    const Case cases[] = {
        {"", "", ""},
        {" \t\n\r\v\f", "", ""},
        {"  a b  ", "a b", "  a b"},
        {nbsp + "x" + nbsp, "x", nbsp + "x"},
        {ideographic + "x" + ideographic, "x", ideographic + "x"},
        {line_sep + nel + "x" + nel + line_sep, "x", line_sep + nel + "x"},
        // Zero width space and the byte order mark are not White_Space.
        {zwsp + "x" + zwsp, zwsp + "x" + zwsp, zwsp + "x" + zwsp},
        {bom + "x " + bom, bom + "x " + bom, bom + "x " + bom},
        {"\xC3\xA9 ", "\xC3\xA9", "\xC3\xA9"},
        {" \xE2\x82\xAC", "\xE2\x82\xAC", " \xE2\x82\xAC"},
        // Ill-formed bytes are never taken for white space.
        {"a \x80", "a \x80", "a \x80"},
        {"\x80 a", "\x80 a", "\x80 a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.both) << testing::PrintToString(c.text);
        EXPECT_EQ(trim_white_space_end(c.text), c.end) << testing::PrintToString(c.text);
    }
}

TEST(Fill, PlaceholdersInOrder) {
    EXPECT_EQ(fill("git {} failed ({})", {"rev-parse", "exit code: 128"}),
              "git rev-parse failed (exit code: 128)");
    // Inserted text is not scanned again. Searching from the start after each insertion would find
    // the braces just put in and give x{} instead.
    EXPECT_EQ(fill("{}{}", {"{}", "x"}), "{}x");
    // Placeholders without an argument stay as written; the next check shows a surplus argument
    // being dropped.
    EXPECT_EQ(fill("a {} b {}", {"1"}), "a 1 b {}");
    EXPECT_EQ(fill("none", {"x"}), "none");
}

// A carriage return passes only as part of CR LF. The nul row states its length, 8, because a
// string built from the bare literal would end at the zero byte.
TEST(Printable, ControlCharactersComeOutEscaped) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text, \xC3\xA9 and \xE2\x82\xAC", "plain text, \xC3\xA9 and \xE2\x82\xAC"},
        {"two\nlines\twith tab\n", "two\nlines\twith tab\n"},
        {"crlf\r\nkept", "crlf\r\nkept"},
        {"lone\rreturn\r", "lone\\u{d}return\\u{d}"},
        {"\x1b[2J\x1b]0;title\x07", "\\u{1b}[2J\\u{1b}]0;title\\u{7}"},
        {std::string("nul\0byte", 8), "nul\\u{0}byte"},
        {"del\x7f", "del\\u{7f}"},
        // C1 controls, U+0080 to U+009F, as UTF-8; U+00A0 is no control.
        {"\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0", "\\u{80}\\u{9b}\\u{9f}\xC2\xA0"},
        {"bad \xFF\xC2 bytes", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printable(c.text), c.shown) << testing::PrintToString(c.text);
    }
}

// Only 40 or 64 hex digits count, the lengths of SHA-1 and SHA-256 ids. The mixed row is 22
// characters plus 18, which makes 40.
TEST(IsObjectId, FullLengthOfTheCaseAllowed) {
    struct Case {
        std::string id;
        bool either;
        bool lower;
    };
    const Case cases[] = {
        {std::string(40, 'a'), true, true},
        {std::string(64, '0'), true, true},
        {std::string(40, 'A'), true, false},
        {"0123456789abcdefABCDEF" + std::string(18, 'f'), true, false},
        {std::string(39, 'a'), false, false},
        {std::string(41, 'a'), false, false},
        {std::string(63, 'a'), false, false},
        {std::string(39, 'a') + "g", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_object_id(c.id), c.either) << c.id;
        EXPECT_EQ(is_object_id(c.id, HexCase::Lower), c.lower) << c.id;
    }
}

TEST(DecimalAndJoin, Basics) {
    EXPECT_EQ(decimal(0), "0");
    EXPECT_EQ(decimal(18446744073709551615u), "18446744073709551615");
    EXPECT_EQ(join({}, ", "), "");
    EXPECT_EQ(join({"a"}, ", "), "a");
    // An empty item keeps its separators, so three items give two of them.
    EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");
}

}  // namespace
}  // namespace quill
