#include "view/html/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace quill::html {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

TEST(HtmlText, NothingBecomesMarkup) {
    const Case cases[] = {
        {"", ""},
        {"plain words", "plain words"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"</pre></textarea>", "&lt;/pre&gt;&lt;/textarea&gt;"},
        {"a & b", "a &amp; b"},
        {"&lt;", "&amp;lt;"},
        {R"(" onmouseover="x)", "&quot; onmouseover=&quot;x"},
        {"it's", "it&#39;s"},
        {"<!-- x -->", "&lt;!-- x --&gt;"},
        {"<![CDATA[", "&lt;![CDATA["},
        {"tab\tand\nline", "tab\tand\nline"},
        {"crlf\r\nline", "crlf\nline"},
        {"lone\rcr", "lone\\u{d}cr"},
        {std::string("nul\0byte", 8), "nul\\u{0}byte"},
        {"\x1b]0;title\x07", "\\u{1b}]0;title\\u{7}"},
        {"\x7f", "\\u{7f}"},
        {"\xC2\x85", "\\u{85}"},
        {"bad \xFF\xFE utf-8", "bad \xEF\xBF\xBD\xEF\xBF\xBD utf-8"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
        {"\xE2\x80\xAE" "evil", "\\u{202e}evil"},     // RIGHT-TO-LEFT OVERRIDE
        {"\xE2\x81\xA6" "x" "\xE2\x81\xA9", "\\u{2066}x\\u{2069}"},  // isolates
        {"\xE2\x80\x8F", "\\u{200f}"},                // RIGHT-TO-LEFT MARK
        {"\xD8\x9C", "\\u{61c}"},                      // ARABIC LETTER MARK
        // No text at all, and no XML: a feed holding one would not parse.
        {"\xEF\xBF\xBE \xEF\xBF\xBF", "\\u{fffe} \\u{ffff}"},
        {"\xEF\xB7\x90\xF4\x8F\xBF\xBF", "\\u{fdd0}\\u{10ffff}"},
        {"\xEF\xBF\xBD\xEF\xB7\xB0", "\xEF\xBF\xBD\xEF\xB7\xB0"},  // a replacement, a ligature
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escaped_text(c.input), c.expected) << c.input;
        std::string in_attr;
        attr(in_attr, c.input);
        EXPECT_EQ(in_attr, c.expected) << c.input;
    }
}

TEST(HtmlText, AppendsToWhatIsThere) {
    std::string out = "<p>";
    text(out, "<b>");
    EXPECT_EQ(out, "<p>&lt;b&gt;");
}

TEST(HtmlUrl, PercentEncodesAllButUnreserved) {
    // Encoding goes byte by byte with upper-case hex, so the invalid UTF-8 byte FF becomes %FF and
    // is not replaced. The slash stays, but a colon does not, so "javascript:" cannot act as a
    // scheme.
    const Case paths[] = {
        {"series/topic/v3.html", "series/topic/v3.html"},
        {"series/~p/index.html", "series/~p/index.html"},
        {"a b", "a%20b"},
        {"javascript:alert(1)", "javascript%3Aalert%281%29"},
        {"100%", "100%25"},
        {"\"><script>", "%22%3E%3Cscript%3E"},
        {"?#&=", "%3F%23%26%3D"},
        {std::string("\0\n", 2), "%00%0A"},
        {"\xC3\xA9\xFF", "%C3%A9%FF"},
    };
    for (const Case& c : paths) {
        std::string out;
        url_path(out, c.input);
        EXPECT_EQ(out, c.expected) << c.input;
    }
    std::string arg;
    // Unlike url_path, an argument has its slash encoded too.
    url_arg(arg, "a/b c");
    EXPECT_EQ(arg, "a%2Fb%20c");
}

TEST(HtmlScript, AStringNeverEndsTheStringOrTheScript) {
    const Case cases[] = {
        {"", "\"\""},
        {"plain words", "\"plain words\""},
        {"\"quote\\", "\"\\u0022quote\\u005c\""},
        {"</script><!--", "\"\\u003c/script\\u003e\\u003c!--\""},
        {"a & b", "\"a \\u0026 b\""},
        {"line\nfeed\r\t", "\"line\\u000afeed\\u000d\\u0009\""},
        {"\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\""},
        {"\xC2\x85", "\"\\u0085\""},
        {"bad \xFF", "\"bad \xEF\xBF\xBD\""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
    };
    for (const Case& c : cases) {
        std::string out;
        script_string(out, c.input);
        EXPECT_EQ(out, c.expected) << c.input;
    }
}

}  // namespace
}  // namespace quill::html
