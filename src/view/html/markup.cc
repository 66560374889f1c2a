/*
 * Builds one page as a string, appending to out_ in the order of the calls; page_ is the path that
 * links are made relative to. tag() writes markup as it stands, while text, attr, href and link
 * escape what they are given. A page begins with open, continues with its content and ends with
 * close, after which the caller takes the string. Nothing here checks that order or that elements
 * are closed, so it is up to the page functions.
 */
#include "view/html/markup.h"

#include "view/html/escape.h"
#include "view/html/paths.h"

namespace quill::html {
namespace {

// Styles from the site's own stylesheet only, scripts only from the site
// (none are needed), nothing else loaded, no form, no <base>.
constexpr std::string_view kPolicy =
    "default-src 'none'; style-src 'self'; script-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'";

}  // namespace

Markup& Markup::text(std::string_view text) {
    // The qualifier is needed: inside this method, text alone means the parameter.
    html::text(out_, text);
    return *this;
}

// Belongs between the start of a tag and its ">", as in tag("<time"), attr, tag(">"). Only the
// value is escaped, so the name must be a fixed word.
Markup& Markup::attr(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    html::attr(out_, value);
    out_ += '"';
    return *this;
}

Markup& Markup::href(std::string_view to, std::string_view fragment) {
    out_ += " href=\"";
    // After url_path only unreserved characters, "/" and "%" are left, so a name with a quote
    // cannot end the attribute and one with "?" or "#" cannot start another part of the URL.
    url_path(out_, html::link(page_, to));
    if (!fragment.empty()) {
        // The "#" is added by hand, since url_path would turn it into "%23". The fragment itself
        // is encoded with its slashes: "a/b" gives "#a%2Fb", which a browser decodes when it looks
        // for the element's id.
        out_ += '#';
        url_arg(out_, fragment);
    }
    out_ += '"';
    return *this;
}

Markup& Markup::link(std::string_view to, std::string_view text, std::string_view fragment) {
    tag("<a");
    href(to, fragment);
    tag(">");
    // Called through this because the parameter hides the method of the same name.
    this->text(text);
    return tag("</a>");
}

Markup& Markup::open(std::string_view title) {
    // The character set is declared before the title, the first text that may hold bytes outside
    // ASCII.
    tag("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    // A policy in a meta element covers only what comes after it, so it must stay ahead of the
    // stylesheet link. It is written unescaped, which works because it holds single quotes only
    // and the attribute is in double quotes.
    tag("<meta http-equiv=\"Content-Security-Policy\" content=\"").tag(kPolicy).tag("\">\n");
    tag("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    tag("<meta name=\"referrer\" content=\"no-referrer\">\n");
    tag("<meta name=\"color-scheme\" content=\"light dark\">\n");
    tag("<title>").text(title).tag("</title>\n");
    // The address is relative to the page, like that of every link made by href, so the site can
    // lie below any path.
    tag("<link rel=\"stylesheet\"").href(kStylesheet).tag(">\n</head>\n<body>\n");
    tag("<header><nav>").link(kIndexPage, "reviews").tag("</nav></header>\n<main>\n");
    return *this;
}

// Ends the main element that open started. The footer is escaped, so it can hold plain text but no
// links.
Markup& Markup::close(std::string_view footer) {
    tag("</main>\n<footer>").text(footer).tag("</footer>\n</body>\n</html>\n");
    return *this;
}

// build_site offers this text to the site on every run, under an empty fingerprint. A change here
// therefore reaches an existing site without raising kLayout, which is for the pages of the
// series.
std::string_view stylesheet() {
    // A raw string up to the closing )css", so quotes in the rules need no escapes. Colours are
    // variables that the dark scheme sets again; a rule with a fixed colour would look the same in
    // both. The class names must match those the page functions write, such as "muted", "list" and
    // "verdict". Styles have to be here rather than in the pages, because the policy allows only
    // the site's own stylesheet and so blocks style attributes and style elements.
    return R"css(:root {
  --fg: #1f2328; --bg: #ffffff; --muted: #59636e; --line: #d1d9e0; --panel: #f6f8fa;
  --link: #0550ae; --add: #dafbe1; --add-fg: #116329; --del: #ffebe9; --del-fg: #82071e;
  --note: #fff8c5; --hunk: #ddf4ff;
}
@media (prefers-color-scheme: dark) {
  :root {
    --fg: #e6edf3; --bg: #0d1117; --muted: #9198a1; --line: #3d444d; --panel: #151b23;
    --link: #4493f8; --add: #12261e; --add-fg: #7ee787; --del: #25171c; --del-fg: #ffa198;
    --note: #2e2a1a; --hunk: #121d2f;
  }
}
* { box-sizing: border-box; }
body { margin: 0; color: var(--fg); background: var(--bg);
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif; }
header, main, footer { max-width: 72rem; margin: 0 auto; padding: 0.5rem 1rem; }
header { border-bottom: 1px solid var(--line); }
footer { color: var(--muted); font-size: 0.85rem; border-top: 1px solid var(--line); }
a { color: var(--link); text-decoration: none; }
a:hover { text-decoration: underline; }
h1 { font-size: 1.5rem; margin: 0.5rem 0; overflow-wrap: anywhere; }
h2 { font-size: 1.2rem; margin: 1.5rem 0 0.5rem; border-bottom: 1px solid var(--line); }
h3 { font-size: 1rem; margin: 1rem 0 0.25rem; overflow-wrap: anywhere; }
code, pre, .diff { font-family: ui-monospace, "SFMono-Regular", Menlo, Consolas, monospace;
  font-size: 0.85rem; }
pre { background: var(--panel); border: 1px solid var(--line); border-radius: 6px;
  padding: 0.5rem 0.75rem; overflow-x: auto; white-space: pre; }
pre.letter, pre.note { white-space: pre-wrap; overflow-wrap: anywhere; }
.muted { color: var(--muted); }
.scroll { overflow-x: auto; }
table.list { border-collapse: collapse; width: 100%; }
table.list th, table.list td { text-align: left; padding: 0.3rem 0.5rem; vertical-align: top;
  border-bottom: 1px solid var(--line); overflow-wrap: anywhere; }
table.list th { color: var(--muted); font-weight: 600; white-space: nowrap; }
table.list td.k { max-width: 24rem; min-width: 7rem; }
table.list td.k time, table.list td.k .state { white-space: nowrap; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.1rem 1rem; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
.verdict { display: inline-block; padding: 0 0.4rem; border-radius: 1rem;
  border: 1px solid var(--line); font-size: 0.85rem; }
.state { font-weight: 600; }
ol.timeline { list-style: none; padding: 0; }
ol.timeline > li { border-left: 3px solid var(--line); padding: 0 0 0.5rem 1rem; margin-bottom: 0.75rem; }
ul.files { columns: 2 20rem; }
.file { border: 1px solid var(--line); border-radius: 6px; margin: 1rem 0; }
.file h3 { margin: 0; padding: 0.4rem 0.75rem; background: var(--panel);
  border-bottom: 1px solid var(--line); }
.file pre.header { margin: 0; border: 0; border-radius: 0; color: var(--muted); }
table.diff { border-collapse: collapse; width: 100%; }
table.diff td { padding: 0 0.5rem; white-space: pre; vertical-align: top; }
table.diff td.n { color: var(--muted); text-align: right; user-select: none; width: 1%; }
table.diff tr.add td.c { background: var(--add); color: var(--add-fg); }
table.diff tr.del td.c { background: var(--del); color: var(--del-fg); }
table.diff tr.hunk td { background: var(--hunk); color: var(--muted); }
table.diff tr.inline td { background: var(--note); white-space: pre-wrap;
  overflow-wrap: anywhere; font-family: system-ui, sans-serif; padding: 0.3rem 0.75rem; }
.review { border: 1px solid var(--line); border-radius: 6px; padding: 0 0.75rem; margin: 0.75rem 0; }
@media (max-width: 40rem) {
  body { font-size: 14px; }
  header, main, footer { padding: 0.5rem; }
  dl.facts { grid-template-columns: 1fr; }
  dl.facts dd { margin-bottom: 0.3rem; }
  table.list .wide { display: none; }
}
)css";
}

}  // namespace quill::html
