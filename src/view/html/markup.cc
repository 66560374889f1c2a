/*
 * Writes a page as one growing string: each method appends to out_ and returns the object, so a
 * chain of calls reads in the order of the output. tag() takes finished markup, while names,
 * titles and paths go through text(), attr() and href(), which encode for their place. Paths are
 * given from the site's root and written relative to page_. open() must come first and close()
 * last, as each writes half of the frame. The script and stylesheet at the end rely on the ids,
 * classes and attributes that the page code writes.
 */
#include "view/html/markup.h"

#include "view/html/escape.h"
#include "view/html/paths.h"

namespace quill::html {
namespace {

// Styles from the site's own stylesheet only, scripts only from the site's
// own files (never inline), nothing else loaded, no form, no <base>.
constexpr std::string_view kPolicy =
    "default-src 'none'; style-src 'self'; script-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'";

}  // namespace

Markup& Markup::text(std::string_view text) {
    // The html:: is needed: the bare name is the parameter here. The same goes for attr() and
    // link() below, where the members would hide the free functions.
    html::text(out_, text);
    return *this;
}

// Starts with a space, so it can follow "<time" directly; the caller writes the closing ">". NAME
// goes in as it is and must be a plain attribute name.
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
    url_path(out_, html::link(page_, to));
    // The "#" is added apart from the encoded parts, and only when there is a fragment, so a link
    // to a whole page does not end in a bare "#".
    if (!fragment.empty()) {
        out_ += '#';
        url_path(out_, fragment);
    }
    out_ += '"';
    return *this;
}

// A link within the page. An empty FRAGMENT gives "#", which browsers take as the top of the page.
Markup& Markup::here(std::string_view fragment) {
    out_ += " href=\"#";
    url_path(out_, fragment);
    out_ += '"';
    return *this;
}

Markup& Markup::id(std::string_view fragment) {
    // As a fragment decodes: what url_path leaves alone is the id itself.
    std::string encoded;
    // The same encoding as in href() and here(), so a link's fragment and its target are spelled
    // alike. Changing it in one place only would break the jumps.
    url_path(encoded, fragment);
    return attr("id", encoded);
}

Markup& Markup::link(std::string_view to, std::string_view text, std::string_view fragment) {
    tag("<a");
    href(to, fragment);
    tag(">");
    // Through this, because the parameter hides the method's name.
    this->text(text);
    return tag("</a>");
}

// Leaves body and main open for the content that follows; close() ends them. DATA is the site path
// of a script with the page's data, or empty for none.
Markup& Markup::open(std::string_view title, const std::vector<FeedLink>& feeds,
                     std::string_view data) {
    tag("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    // Stands before the stylesheet and scripts because a policy in a meta element does not cover
    // what comes before it. It is written as it is inside double quotes, so kPolicy may hold
    // single quotes only.
    tag("<meta http-equiv=\"Content-Security-Policy\" content=\"").tag(kPolicy).tag("\">\n");
    tag("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    tag("<meta name=\"referrer\" content=\"no-referrer\">\n");
    tag("<meta name=\"color-scheme\" content=\"light dark\">\n");
    tag("<title>").text(title).tag("</title>\n");
    tag("<link rel=\"stylesheet\"").href(kStylesheet).tag(">\n");
    // The feeds are named twice: here for feed readers that look in the head, and in the
    // navigation below for people.
    for (const FeedLink& feed : feeds) {
        tag("<link rel=\"alternate\" type=\"application/atom+xml\"").attr("title", feed.title);
        href(feed.path).tag(">\n");
    }
    // Deferred: the page is whole before it runs, and whole without it.
    if (!data.empty()) {
        // Must come before the site's script: deferred scripts run in the order they stand in, and
        // search() looks for window.quillSearch once, when it starts. The other way round, the
        // search box would stay hidden.
        tag("<script defer src=\"");
        url_path(out_, html::link(page_, data));
        tag("\"></script>\n");
    }
    tag("<script defer src=\"");
    url_path(out_, html::link(page_, kScript));
    tag("\"></script>\n");
    tag("</head>\n<body>\n<header><nav>").link(kIndexPage, "reviews");
    for (const FeedLink& feed : feeds) tag(" · ").link(feed.path, feed.title);
    tag("</nav></header>\n<main>\n");
    return *this;
}

// FOOTER is plain text, not markup: tags in it would show as characters.
Markup& Markup::close(std::string_view footer) {
    tag("</main>\n<footer>").text(footer).tag("</footer>\n</body>\n</html>\n");
    return *this;
}

// The site's script, a literal that lives as long as the program; it must not contain its own
// closing delimiter. ago() replaces the age from the build at load and every minute, so its steps
// should match view::relative_age(), or texts would jump. It rounds at each unit: 89 gives "89
// seconds ago", 90 gives (90 + 30) / 60 = 2 minutes. 400 days give (9600 + 365) / 730 = 13 months,
// "1 year, 1 month ago". A date that does not parse keeps its text. The search shows rows whose
// text contains every word; an empty box shows all.
std::string_view script() {
    // Text goes in through textContent only; nothing read is ever markup.
    return R"js("use strict";
(function () {
  function ago(now, then) {
    if (then > now) return "in the future";
    var s = Math.floor(now - then);
    function say(n, unit) { return n + " " + unit + (n === 1 ? "" : "s") + " ago"; }
    if (s < 90) return say(s, "second");
    s = Math.floor((s + 30) / 60);
    if (s < 90) return say(s, "minute");
    s = Math.floor((s + 30) / 60);
    if (s < 36) return say(s, "hour");
    s = Math.floor((s + 12) / 24);
    if (s < 14) return say(s, "day");
    if (s < 70) return say(Math.floor((s + 3) / 7), "week");
    if (s < 365) return say(Math.floor((s + 15) / 30), "month");
    if (s < 1825) {
      var months = Math.floor((s * 24 + 365) / 730), years = Math.floor(months / 12);
      var y = years + (years === 1 ? " year" : " years");
      return months % 12 === 0 ? y + " ago" : y + ", " + say(months % 12, "month");
    }
    return say(Math.floor((s + 183) / 365), "year");
  }
  function ages() {
    var now = Date.now() / 1000;
    document.querySelectorAll("time[datetime]").forEach(function (t) {
      var then = Date.parse(t.getAttribute("datetime"));
      if (isNaN(then)) return;
      if (!t.title) t.title = t.getAttribute("datetime");
      t.textContent = ago(now, then / 1000);
    });
  }
  function search() {
    var box = document.getElementById("search");
    var index = window.quillSearch;
    if (!box || !index) return;
    box.hidden = false;
    var input = box.querySelector("input");
    index.forEach(function (entry) { entry[1] = entry[1].toLowerCase(); });
    input.addEventListener("input", function () {
      var words = input.value.toLowerCase().split(/\s+/).filter(Boolean);
      index.forEach(function (entry) {
        var row = document.getElementById(entry[0]);
        if (!row) return;
        var hit = words.every(function (w) { return entry[1].indexOf(w) !== -1; });
        row.hidden = !hit;
      });
    });
  }
  ages();
  search();
  setInterval(ages, 60000);
})();
)js";
}

// The site's one stylesheet, which pages link to because the policy in open() blocks inline
// styles. Colours are named as variables in the first block, and the dark block sets each of them
// again: a variable added to the first needs a dark value too, or it keeps its light one there.
// The class names and data-label attributes are those the page code writes, so they must be
// renamed on both sides together.
std::string_view stylesheet() {
    // [hidden] needs its !important: on narrow screens table.list tr becomes a block, which would
    // otherwise beat the browser's own rule and bring back rows the search has hidden. The last
    // media block turns each table row into a stack of lines; with the header gone, data-label
    // supplies the column's name before each cell. It repeats td.k because that selector outranks
    // the plain td one, and the wide layout's widths would stay in force. For equal selectors the
    // later rule wins, so the block must stay at the end.
    return R"css(:root {
  --fg: #1f2328; --bg: #ffffff; --muted: #59636e; --line: #d1d9e0; --panel: #f6f8fa;
  --link: #0550ae; --add: #dafbe1; --add-fg: #116329; --del: #ffebe9; --del-fg: #82071e;
  --note: #fff8c5; --hunk: #ddf4ff; --good: #116329; --good-bg: #dafbe1; --bad: #82071e;
  --bad-bg: #ffebe9; --warn-bg: #fff8c5;
}
@media (prefers-color-scheme: dark) {
  :root {
    --fg: #e6edf3; --bg: #0d1117; --muted: #9198a1; --line: #3d444d; --panel: #151b23;
    --link: #4493f8; --add: #12261e; --add-fg: #7ee787; --del: #25171c; --del-fg: #ffa198;
    --note: #2e2a1a; --hunk: #121d2f; --good: #7ee787; --good-bg: #12261e; --bad: #ffa198;
    --bad-bg: #25171c; --warn-bg: #2e2a1a;
  }
}
* { box-sizing: border-box; }
[hidden] { display: none !important; }
body { margin: 0; color: var(--fg); background: var(--bg);
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif; }
header, main, footer { max-width: 72rem; margin: 0 auto; padding: 0.5rem 1rem;
  overflow-wrap: anywhere; }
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
  border: 1px solid var(--line); font-size: 0.85rem; overflow-wrap: anywhere; }
.verdict.good { color: var(--good); background: var(--good-bg); border-color: var(--good); }
.verdict.bad { color: var(--bad); background: var(--bad-bg); border-color: var(--bad); }
nav.versions { display: flex; flex-wrap: wrap; gap: 0.3rem; margin: 0.5rem 0; }
nav.versions a, nav.versions span { border: 1px solid var(--line); border-radius: 6px;
  padding: 0.1rem 0.5rem; }
nav.versions .current { font-weight: 600; border-color: var(--fg); }
nav.versions .old { color: var(--muted); font-size: 0.85rem; }
.banner { background: var(--warn-bg); border: 1px solid var(--line); border-radius: 6px;
  padding: 0.4rem 0.75rem; margin: 0.5rem 0; overflow-wrap: anywhere; }
p.record { overflow-wrap: anywhere; }
td > p.record { display: inline; margin: 0; }
details > summary { cursor: pointer; color: var(--link); }
input.search { width: 100%; max-width: 30rem; font: inherit; padding: 0.3rem 0.5rem;
  border: 1px solid var(--line); border-radius: 6px; background: var(--bg); color: var(--fg); }
table.diff td.l { width: 1%; padding: 0 0.2rem; user-select: none; }
table.diff td.l a { color: var(--muted); opacity: 0.4; }
table.diff tr:hover td.l a, table.diff tr:target td.l a { opacity: 1; }
table.diff tr:target td { outline: 2px solid var(--link); }
ol.commits, ul.comments, ul.files, ul.reviewers { padding-left: 1.5rem; overflow-wrap: anywhere; }
span.comment { white-space: pre-wrap; }
table.diff tr.carried td { opacity: 0.85; border-left: 3px solid var(--line); }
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
  table.list, table.list tbody, table.list tr, table.list td { display: block; width: 100%; }
  table.list thead { display: none; }
  table.list tr { border-bottom: 1px solid var(--line); padding: 0.3rem 0; }
  table.list td { border: 0; padding: 0.1rem 0; max-width: none; min-width: 0; }
  table.list td.k { max-width: none; min-width: 0; }
  table.list td[data-label]::before { content: attr(data-label) ": "; color: var(--muted); }
  ul.files { columns: 1; }
}
)css";
}

}  // namespace quill::html
