/*
 * Checks the mapping from series and reviewer names to file names and back, and the site paths and
 * links built from them. Component turns a name into one path part and name_of reverses it,
 * accepting only the spelling that component would produce. The tests hold this mapping to being
 * reversible, distinct even when case is ignored, within a length limit and usable on Windows.
 * Site_path then accepts a path only if it has the shape of a page or file of the site and its
 * name part is such a spelling.
 */
#include "view/html/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quill::html {
namespace {

struct Case {
    std::string name;
    std::string expected;
};

/// Each name gets its component, which reads back as the name and makes
/// pages of the site; a name spelled otherwise never reads as itself.
void expect_components(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::optional<std::string> got = component(c.name);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, c.expected) << c.name;
        EXPECT_EQ(name_of(*got), c.name) << c.name;
        // A name that had to be changed must not read back as itself. The result is compared, not
        // required to be absent, because such a name can be another name's component: "~a" is how
        // "A" is written.
        if (c.name != c.expected) {
            EXPECT_NE(name_of(c.name), c.name) << c.name;
        }
        EXPECT_TRUE(site_path("reviewers/" + *got + ".html")) << c.name;
        EXPECT_TRUE(site_path("series/" + *got + "/v1.html")) << c.name;
    }
}

TEST(HtmlPaths, ComponentsAreSafeAndReadable) {
    // A capital becomes "~" and its small letter; any other byte that can't stay becomes "~" and
    // its value in three decimal digits, so "%" (37) gives "~037" and the two bytes of an accented
    // e give "~195~169". A dot stays only inside a name and not after another kept dot: "a..b"
    // gives "a.~046b". The empty name becomes a lone "~", since a path part can't be empty.
    expect_components({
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
        {"a b", "a~032b"},
    });
}

// Names that Windows cannot hold as a file or folder, each with the one it
// gets; names only like them keep theirs.
TEST(HtmlPaths, WindowsCanHoldEveryFile) {
    // For a device name it is enough to escape the first letter: "c" is 99, so "con" becomes
    // "~099on". A capital anywhere in the device name already breaks it up, as in "c~om1", so
    // nothing more is added there.
    expect_components({
        {"con", "~099on"},
        {"aux", "~097ux"},
        {"nul", "~110ul"},
        {"prn", "~112rn"},
        {"com0", "~099om0"},
        {"com9", "~099om9"},
        {"lpt1", "~108pt1"},
        {"lpt0", "~108pt0"},
        {"con.txt", "~099on.txt"},
        {"prn.x", "~112rn.x"},
        {"nul.tar.gz", "~110ul.tar.gz"},
        {"CON", "~c~o~n"},
        {"Aux", "~aux"},
        {"cOm1", "c~om1"},
        {"LPT9.txt", "~l~p~t9.txt"},
        {"con.", "con~046"},
        {"con ", "con~032"},
        {"trailing ", "trailing~032"},
        {"a:b", "a~058b"},
        {"what?", "what~063"},
        {"a*b|c\"d<e>f", "a~042b~124c~034d~060e~062f"},
        {"conin$", "conin~036"},
        {"tab\t", "tab~009"},
        // Only like a device: kept as today, so their pages keep their URLs.
        {"cons", "cons"},
        {"icon", "icon"},
        {"com", "com"},
        {"com10", "com10"},
        {"lpt", "lpt"},
        {"auxiliary", "auxiliary"},
        {"nul-fix", "nul-fix"},
        {"con_b", "con_b"},
        {"a.con", "a.con"},
        {"null.txt", "null.txt"},
        {"v1.2", "v1.2"},
    });
    // Every name of up to three characters from a set that holds the devices'
    // letters: no component is a device, ends in "." or " ", or holds what
    // Windows forbids.
    const std::string alphabet = "conauxlpmCONAUXLPM019. :";
    // The alphabet has no "r" or "t", so the names built on prn and lpt are listed by hand.
    std::vector<std::string> names = {"", "prn", "nul", "com1", "lpt1", "com1.", "prn.a.b"};
    for (char a : alphabet)
        for (char b : alphabet)
            for (char d : alphabet) names.push_back(std::string{a, b, d});
    // The loop runs over a copy because it appends to the same vector, and growing a vector
    // invalidates the iterators in use. The ending "1" turns "com" into "com1", which three
    // characters alone can't reach.
    for (const std::string& stem : std::vector<std::string>(names))
        for (std::string ending : {"1", ".txt", "1.txt"}) names.push_back(stem + ending);
    for (const std::string& name : names) {
        std::string c = *component(name);
        // Windows judges a device by the part before the first dot. Without a dot, find gives npos
        // and the whole component is taken.
        std::string stem = c.substr(0, c.find('.'));
        for (std::string device : {"con", "prn", "aux", "nul"}) EXPECT_NE(stem, device) << name;
        if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt"))) {
            EXPECT_FALSE(stem[3] >= '0' && stem[3] <= '9') << name;
        }
        EXPECT_FALSE(c.ends_with(".") || c.ends_with(" ")) << name;
        // The length of 11 is given so that the NUL at the end counts as one of the characters
        // searched for.
        EXPECT_EQ(c.find_first_of(std::string("<>:\"/\\|?* \0", 11)), std::string::npos) << name;
        EXPECT_EQ(name_of(c), name) << name;
    }
}

TEST(HtmlPaths, NoTwoNamesShareAFileEvenIgnoringCase) {
    // Besides spellings that differ in case, the list holds names that look like the components of
    // others: "~046~046" is what ".." becomes, and "~099on" what "con" becomes. The composed and
    // decomposed accents are different bytes and must stay apart too.
    const std::string names[] = {"topic", "Topic", "TOPIC", "tOpic", "topic.", "topic~116",
                                 "t~opic", "~topic", "caf\xC3\xA9", "cafe\xCC\x81", "Caf\xC3\xA9",
                                 "..", "~046~046", "~", "", "con", "Con", "CON", "~099on",
                                 "con.txt", "Con.txt", "aux", "nul"};
    std::set<std::string> folded;
    for (const std::string& name : names) {
        std::string c = *component(name);
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold.
        for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(folded.insert(c).second) << name;
    }
}

TEST(HtmlPaths, TooLongForAFileName) {
    // The limit of 200 applies to the component, not the name: 67 bytes that each become four
    // characters make 268, which is too long.
    EXPECT_TRUE(component(std::string(200, 'a')));
    EXPECT_FALSE(component(std::string(201, 'a')));
    EXPECT_FALSE(component(std::string(67, '\xFF')));
    EXPECT_FALSE(series_page(std::string(300, 'x')));
}

TEST(HtmlPaths, OnlyOneSpellingIsAComponent) {
    // Each text is refused because component would write its name otherwise: "~097" is an "a" that
    // needs no escape, "co~110" would spell "con", and "~256" is beyond a byte.
    for (std::string text : {"P", "~P", "~04", "~256", "~046a.", ".a", "a.", "a..b", "~0", "a~",
                             "a/b", "~097", "~~", "a b", "\xC3\xA9", "con", "aux.txt", "co~110",
                             "com1"})
        EXPECT_FALSE(name_of(text)) << text;
}

TEST(HtmlPaths, PagesAndLinks) {
    EXPECT_EQ(*series_page("Parser"), "series/~parser/index.html");
    EXPECT_EQ(*version_page("parser", 3), "series/parser/v3.html");
    EXPECT_EQ(*reviewer_page("bob"), "reviewers/bob.html");
    EXPECT_EQ(link("index.html", "series/a/v1.html"), "series/a/v1.html");
    // A link climbs from the page's folder to the root and goes down again, even between two pages
    // of one folder.
    EXPECT_EQ(link("series/a/v2.html", "series/a/v1.html"), "../../series/a/v1.html");
    EXPECT_EQ(link("reviewers/bob.html", "style.css"), "../style.css");
}

TEST(HtmlPaths, SitePathsAreOnlyWhatTheSiteWrites) {
    for (std::string path : {"index.html", "style.css", "reviewers/bob.html",
                             "reviewers/~b~o~b.html", "series/a/index.html", "series/a/v1.html",
                             "series/a/v18446744073709551615.html", "series/~046~046/v2.html"})
        EXPECT_TRUE(site_path(path)) << path;
    // Version numbers start at 1 and have no leading zero; the largest accepted above is the
    // greatest 64-bit value. A name part that component wouldn't write, such as "A", "con" or
    // "a.b.c" used as a folder of reviewers, is refused.
    for (std::string path : {"", "/etc/passwd", "../index.html", "series/../index.html",
                             "series/../../x/v1.html", "series/a/v0.html", "series/a/v01.html",
                             "series/a/x.html", "series/A/v1.html", "series//v1.html",
                             "series/a/b/v1.html", "reviewers/../x.html", "reviewers/.html",
                             "quill-site.manifest", "series/a/v1.html/", "reviewers/a.b.c/d.html",
                             "Index.html", "series/a/v1.htm", "series/con/v1.html",
                             "reviewers/nul.html", "series/aux.x/index.html"})
        EXPECT_FALSE(site_path(path)) << path;
}

}  // namespace
}  // namespace quill::html
