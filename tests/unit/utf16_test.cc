/*
 * Checks the conversion between UTF-8 and UTF-16, with one table for each direction. Towards UTF-8
 * a lone surrogate is kept as three bytes, and is_utf8 confirms whether the output is well-formed.
 * Towards UTF-16 those same bytes are ill-formed input and become replacement characters, so a
 * lone surrogate does not survive a round trip.
 */
#include "support/utf16.h"

#include <gtest/gtest.h>

#include <string>

#include "support/text.h"

namespace quill {
namespace {

TEST(Utf16, FromUtf16) {
    struct Case {
        std::u16string in;
        std::string out;
        bool utf8;
    };
    // Lone surrogates are built from numbers because a universal character name in a literal may
    // not denote one.
    const Case cases[] = {
        {u"", "", true},
        {u"plain ascii", "plain ascii", true},
        {u"caf\u00e9 \u65e5\u672c", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", true},
        {u"\U0001F600", "\xF0\x9F\x98\x80", true},
        {u"\uffff\u0800\u07ff", "\xEF\xBF\xBF\xE0\xA0\x80\xDF\xBF", true},
        // Lone surrogates keep their three-byte form, which is not UTF-8.
        {std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80", false},
        {std::u16string(1, char16_t(0xDFFF)), "\xED\xBF\xBF", false},
        {u"a" + std::u16string(1, char16_t(0xDC00)) + u"\U0001F600",
         "a\xED\xB0\x80\xF0\x9F\x98\x80", false},
        // A low surrogate before a high one is two lone surrogates.
        {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xED\xB0\x80\xED\xA0\x80", false},
        {std::u16string{char16_t(0xD800), u'x'}, "\xED\xA0\x80x", false},
    };
    for (const auto& c : cases) {
        std::string out = utf8_from_utf16(c.in);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(is_utf8(out), c.utf8) << c.out;
    }
}

TEST(Utf16, FromUtf8) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // ED A0 80 is what the other direction writes for D800; here it gives three U+FFFD, while the
    // cut-off E6 97 gives one.
    const Case cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"caf\xC3\xA9 \xE6\x97\xA5", u"caf\u00e9 \u65e5"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        // Each maximal ill-formed subpart is one U+FFFD.
        {"a\xFF"
         "b",
         u"a\ufffdb"},
        {"\xE6\x97", u"\ufffd"},
        {"\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},
        {"\xF0\x9F\x98", u"\ufffd"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_from_utf8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quill
