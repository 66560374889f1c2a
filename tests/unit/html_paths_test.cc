/*
 * Pins down how names become file names and page paths, and back. component() encodes a name and
 * name_of() reverses it; the page functions build paths from encoded names, link() leads from one
 * such path to another, and site_path() recognises the paths a site may contain.
 */
#include "view/html/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace quill::html {
namespace {

// Lower-case letters, digits, "-" and "_" stand for themselves. A capital becomes "~" and its
// small letter, another byte "~" and three decimal digits, and the empty name a lone "~". A dot
// stays unless it is first, last or follows a dot: in "a/../b" the slashes give ~047, the first
// dot stays and the second turns into ~046.
TEST(HtmlPaths, ComponentsAreSafeAndReadable) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"parser", "parser"},
        {"fix-42_b", "fix-42_b"},
        {"v1.2", "v1.2"},
        {"Parser", "~parser"},
        {"PARSER", "~p~a~r~s~e~r"},
        {"..", "~046~046"},
        {".", "~046"},
        {"a..b", "a.~046b"},
        {".hidden", "~046hidden"},
        {"trailing.", "trailing~046"},
        {"100%", "100~037"},
        {"%2e%2e", "~0372e~0372e"},
        {"a/../b", "a~047.~046~047b"},
        {"a\\b", "a~092b"},
        {"~", "~126"},
        {"~a", "~126a"},
        {"", "~"},
        {std::string("nul\0", 4), "nul~000"},
        {"caf\xC3\xA9", "caf~195~169"},
        {"\xFF", "~255"},
        {"con", "con"},
        {"a b", "a~032b"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> got = component(c.name);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, c.expected) << c.name;
        EXPECT_EQ(name_of(*got), c.name) << c.name;
    }
}

TEST(HtmlPaths, NoTwoNamesShareAFileEvenIgnoringCase) {
    const std::string names[] = {"topic", "Topic", "TOPIC", "tOpic", "topic.", "topic~116",
                                 "t~opic", "~topic", "caf\xC3\xA9", "cafe\xCC\x81", "Caf\xC3\xA9",
                                 "..", "~046~046", "~", ""};
    std::set<std::string> folded;
    for (const std::string& name : names) {
        std::string c = *component(name);
        // Folding stands in for a file system that ignores case. "Topic" gives ~topic while the
        // name "~topic" gives ~126topic, since the tilde is itself encoded.
        for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(folded.insert(c).second) << name;
    }
}

TEST(HtmlPaths, TooLongForAFileName) {
    EXPECT_TRUE(component(std::string(200, 'a')));
    EXPECT_FALSE(component(std::string(201, 'a')));
    // The limit of 200 counts encoded characters: 67 bytes at 4 characters each make 268.
    EXPECT_FALSE(component(std::string(67, '\xFF')));
    EXPECT_FALSE(series_page(std::string(300, 'x')));
}

// Refuses spellings that component() would not produce, such as ~097 for a plain "a", or ~256,
// which is past the range of a byte.
TEST(HtmlPaths, OnlyOneSpellingIsAComponent) {
    for (std::string text : {"P", "~P", "~04", "~256", "~046a.", ".a", "a.", "a..b", "~0", "a~",
                             "a/b", "~097", "~~", "a b", "\xC3\xA9"})
        EXPECT_FALSE(name_of(text)) << text;
}

TEST(HtmlPaths, PagesAndLinks) {
    EXPECT_EQ(*series_page("Parser"), "series/~parser/index.html");
    EXPECT_EQ(*version_page("parser", 3), "series/parser/v3.html");
    EXPECT_EQ(*reviewer_page("bob"), "reviewers/bob.html");
    EXPECT_EQ(link("index.html", "series/a/v1.html"), "series/a/v1.html");
    // The link climbs out of both directories of the page it starts from, even though the target
    // shares them.
    EXPECT_EQ(link("series/a/v2.html", "series/a/v1.html"), "../../series/a/v1.html");
    EXPECT_EQ(link("reviewers/bob.html", "style.css"), "../style.css");
}

TEST(HtmlPaths, SitePathsAreOnlyWhatTheSiteWrites) {
    for (std::string path : {"index.html", "style.css", "reviewers/bob.html",
                             "reviewers/~b~o~b.html", "series/a/index.html", "series/a/v1.html",
                             "series/a/v18446744073709551615.html", "series/~046~046/v2.html"})
        EXPECT_TRUE(site_path(path)) << path;
    // Version numbers start at 1 and have no leading zero, and directory names must be valid
    // encodings, which is what keeps ".." out.
    for (std::string path : {"", "/etc/passwd", "../index.html", "series/../index.html",
                             "series/../../x/v1.html", "series/a/v0.html", "series/a/v01.html",
                             "series/a/x.html", "series/A/v1.html", "series//v1.html",
                             "series/a/b/v1.html", "reviewers/../x.html", "reviewers/.html",
                             "quill-site.manifest", "series/a/v1.html/", "reviewers/a.b.c/d.html",
                             "Index.html", "series/a/v1.htm"})
        EXPECT_FALSE(site_path(path)) << path;
}

}  // namespace
}  // namespace quill::html
