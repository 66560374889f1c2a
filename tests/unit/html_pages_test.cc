/*
 * Checks how the html command reads its arguments, how ages and times are worded, and what the
 * version, series, index and reviewer pages contain. The page tests build a model in memory,
 * render it to a string and search that string. One model carries markup in its text fields, and a
 * shared scanner walks the rendered pages looking for tags that could only have come from it. The
 * last test renders reviewer pages with and without a row memo carried from page to page, and
 * demands equal text.
 */
#include "view/html/command.h"
#include "view/html/pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill::html {
namespace {

TEST(HtmlGrammar, DirThenOptionsOnceEach) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool here;
        std::optional<std::string> base;
    };
    // The directory comes first and is required, then the options in either order, at most once
    // each. The word after --base is its value whatever it looks like, so "--here --base --here"
    // gives the flag once and a base named "--here", not a repeated flag.
    const Case cases[] = {
        {{"site"}, true, false, std::nullopt},
        {{"site", "--here"}, true, true, std::nullopt},
        {{"site", "--base", "main"}, true, false, "main"},
        {{"site", "--base", "dev", "--here"}, true, true, "dev"},
        {{"site", "--here", "--base", "--here"}, true, true, "--here"},
        {{}, false, false, std::nullopt},
        {{""}, false, false, std::nullopt},
        {{"--here"}, false, false, std::nullopt},
        {{"site", "--here", "--here"}, false, false, std::nullopt},
        {{"site", "--base"}, false, false, std::nullopt},
        {{"site", "--base", "a", "--base", "b"}, false, false, std::nullopt},
        {{"site", "other"}, false, false, std::nullopt},
        {{"site", "--json"}, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<HtmlArgs> got = parse_html(c.args);
        // The assertion comes before any use of the result, because a refused case has no value to
        // read; the loop then skips the field checks for it.
        ASSERT_EQ(got.has_value(), c.ok) << testing::PrintToString(c.args);
        if (!got) continue;
        EXPECT_EQ(got->dir, c.args.front());
        EXPECT_EQ(got->here, c.here);
        EXPECT_EQ(got->base, c.base);
    }
}

TEST(HtmlAges, TheIndexShowsTheTerminalsAgeAndPagesTheirTime) {
    // 2 days and 22 hours: the terminal's inbox rounds it to "3 days ago".
    view::Inbox inbox;
    view::InboxEntry e;
    e.series = "topic";
    e.version = 1;
    // A tag made at second 0 makes the page's "now" equal to the tag's age: 252000 seconds, or 70
    // hours, which is nearer to three days than to two.
    e.tag.date.seconds = 0;
    inbox.entries.push_back(e);
    Made made;
    made.now = 86400 * 2 + 3600 * 22;
    EXPECT_NE(render_index(inbox, {}, made).find(">3 days ago</time>"), std::string::npos);
    EXPECT_EQ(utc_minute(0), "1970-01-01 00:00 UTC");
    EXPECT_EQ(utc_minute(1798176600), "2026-12-25 05:30 UTC");
}

// Builds a version whose texts try to leave the place they are written in: a quote and ">" for
// attributes, closing tags for pre, table and textarea, and elements of their own.
view::VersionView hostile_version() {
    view::VersionView v;
    v.series = "x\"><script>s()</script>";
    v.version = 2;
    v.latest = 2;
    v.tag.message = "</pre><script>a()</script>";
    v.tag.tagger = {"<b>me</b>", "e@x\"onclick=\"y"};
    v.commits = {{"0123456789abcdef", "<img src=x onerror=f()>", {}}};
    view::FileDiff f;
    f.new_path = "a\"><svg onload=g()>.txt";
    f.old_path = f.new_path;
    f.header = {"diff --git a/x b/x"};
    view::Hunk h{"@@ -1 +1,2 @@ </table>", {}};
    h.lines.push_back({view::DiffLine::Context, "</td></tr></table><script>c()</script>", 1, 1});
    h.lines.push_back({view::DiffLine::Added, "new", std::nullopt, 2});
    f.hunks.push_back(h);
    v.diff.files.push_back(f);
    v.reviews.push_back({"r<i>", "<u>ok</u>", "", "note </textarea>", {{*f.new_path, 2, "<s>here"}}, {}, std::nullopt});
    v.range_diff = view::RangeDiff{1, "1: <p> = 1: <p>"};
    return v;
}

/// Every "<" of a page opens one of the elements this program writes.
void only_own_markup(const std::string& page) {
    // These are prefixes, compared with the text after each "<". The short names carry their next
    // character ("a " and "a>", "p " and "p>") so that they don't admit longer names, and "<s>",
    // "<u>", "<i>" and "<b>" match no entry.
    static const std::vector<std::string> kOwn = {
        "!DOCTYPE", "html", "head", "meta", "title", "link", "body", "header", "nav", "main",
        "footer", "a ", "a>", "h1", "h2", "h3", "p>", "p ", "pre", "dl", "dt", "dd", "code", "time",
        "span", "ol", "ul", "li", "section", "table", "thead", "tbody", "tr", "th", "td",
        "div", "strong", "details", "summary", "input", "script defer src=\"", "/"};
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        std::string_view rest = std::string_view(page).substr(at + 1);
        bool own = false;
        for (const std::string& tag : kOwn) own = own || rest.starts_with(tag);
        // The "/" entry matches any closing tag, so a closing tag is judged again by the name
        // after the slash, with "/" itself left out: "/table>" passes through "table", while "/u>"
        // fails. A closing script tag is allowed here and its opening is counted below.
        if (rest.starts_with("/")) {
            rest.remove_prefix(1);
            own = false;
            for (const std::string& tag : kOwn) own = own || (tag != "/" && rest.starts_with(tag));
            own = own || rest.starts_with("script>");
        }
        EXPECT_TRUE(own) << page.substr(at, 40);
    }
    // ("<p>" and "\"><" are ours too.) The only scripts are the site's
    // own files.
    std::size_t scripts = 0, own_scripts = 0;
    // Each script opening must be one of four exact texts. The relative prefix depends on how deep
    // the page lies, hence the forms with two, one and no steps up.
    for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
        ++scripts;
        std::string_view rest = std::string_view(page).substr(at);
        if (rest.starts_with("<script defer src=\"../../site.js\"></script>") ||
            rest.starts_with("<script defer src=\"../site.js\"></script>") ||
            rest.starts_with("<script defer src=\"site.js\"></script>") ||
            rest.starts_with("<script defer src=\"search.js\"></script>"))
            ++own_scripts;
    }
    EXPECT_EQ(scripts, own_scripts);
    // The scan above looks only at "<", so it can't see a quote that ends an attribute early and
    // adds another; searching for the unescaped onclick text covers that.
    for (std::string evil : {"<img", "<svg", "<s>", "<u>", "<i>", "<b>", "onclick=\""})
        EXPECT_EQ(page.find(evil), std::string::npos) << evil;
}

TEST(HtmlPages, NothingFromTheModelBecomesMarkup) {
    view::VersionView v = hostile_version();
    std::string page = render_version(v, {v});
    only_own_markup(page);
    // The inline comment sits in the row right after its line.
    std::size_t line = page.find("<td class=\"n\">2</td><td class=\"c\">+new");
    std::size_t comment = page.find("<tr class=\"inline\">");
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(page.find("<tr", line), comment);
    EXPECT_NE(page.find("&lt;s&gt;here"), std::string::npos);

    only_own_markup(render_series(v.series, {v}));
    view::Inbox inbox;
    view::InboxEntry e;
    e.series = v.series;
    e.version = 2;
    e.tag = v.tag;
    e.subject = "<script>x()</script>";
    e.verdicts = {{"r<i>", "<u>ok</u>"}};
    inbox.entries.push_back(e);
    only_own_markup(render_index(inbox, {"r<i>"}, {}));
    only_own_markup(render_reviewer("r<i>", inbox, {}));
}


// The rows one reviewer's page made, and the verdicts found by reviewer,
// serve the next page of the same folder, and never a page of another
// folder (a reviewer without a page of their own links from the index's
// place): every page is the one made without them.
TEST(HtmlPages, AReviewerPageIsTheSameMadeFromAnothersRows) {
    view::Inbox inbox;
    for (std::string name : {"parser", "lexer", "docs"}) {
        view::InboxEntry e;
        e.series = name;
        e.version = 1;
        e.tag.tagger.name = "tagger";
        e.subject = "about " + name;
        // The three series differ in who has answered: parser nobody, lexer both alice and bob,
        // docs bob alone. Rows reused from one reviewer's page would therefore show wrong verdicts
        // on the next if the memo kept anything personal.
        if (name == "lexer") e.verdicts = {{"alice", "approve"}, {"bob", "rework"}};
        if (name == "docs") e.verdicts = {{"bob", "approve"}};
        inbox.entries.push_back(e);
    }
    const std::string nameless(300, 'z');  // too long for a page's name
    // One memo lives through the whole loop, so the first reviewer fills it and the later ones
    // read what earlier pages left there.
    RowMemo rows;
    for (const std::string& r : {std::string("alice"), std::string("bob"), nameless, std::string("carol"),
                                 std::string("tagger")}) {
        // Rendered without the memo, this page is the reference for the one made with it.
        std::string alone = render_reviewer(r, inbox, {});
        EXPECT_EQ(render_reviewer(r, inbox, {}, {}, &rows), alone) << r.substr(0, 5);
        // Waiting for all but its tagger.
        EXPECT_EQ(alone.find("about parser") != std::string::npos, r != "tagger") << r.substr(0, 5);
    }
}

}  // namespace
}  // namespace quill::html
