/*
 * Builds three texts from one inbox: the index page, the script with its search data, and a
 * reviewer's page. The index and the search data both number series through search_rows(), so they
 * must be made from the same inbox, or a search would hide the wrong rows. Reviewer pages have no
 * row ids and may share finished rows through a RowMemo, which bind() fits to folder and inbox
 * before open_table() reads it. Each page is written front to back: open(), content, close(),
 * take().
 */
#include <algorithm>
#include <map>

#include "support/text.h"
#include "view/html/common.h"
#include "view/html/escape.h"
#include "view/html/paths.h"
#include "view/inbox.h"
#include "view/text.h"

namespace quill::html {
namespace {

/// Room for what follows a table on a page, as a rule: the page then grows
/// once, not by doubling its megabytes.
constexpr std::size_t kPageEnd = std::size_t(1) << 16;

/// Series name to its row number in the index.
using Rows = std::map<std::string, std::size_t, std::less<>>;

// For pages made without a memo; with one, memo.given answers the same question without going over
// every verdict again.
bool has_verdict_from(const view::InboxEntry& e, std::string_view reviewer) {
    return std::any_of(e.verdicts.begin(), e.verdicts.end(),
                       [&](const view::Verdict& v) { return v.reviewer == reviewer; });
}

/// A row's id, which the search index names.
void row_id(Markup& m, const view::InboxEntry& e, const Rows* rows) {
    if (!rows) return;
    auto found = rows->find(e.series);
    // Written between "<tr" and ">", for example id="s12". Without ROWS, or for a series not in
    // it, the row gets no id and the search leaves it alone.
    if (found != rows->end()) m.tag(" id=\"s").tag(decimal(found->second)).tag("\"");
}

// The cells must match the header in open_table() in number and order. The data-label texts repeat
// its titles, because the stylesheet hides the header on narrow screens and shows these instead.
void open_row(Markup& m, const view::InboxEntry& e, std::int64_t now, const Rows* rows) {
    m.tag("<tr");
    row_id(m, e, rows);
    m.tag("><td class=\"k\" data-label=\"series\">");
    series_link(m, e.series);
    m.tag("</td><td class=\"k\" data-label=\"latest\">");
    version_link(m, e.series, e.version);
    m.tag("</td><td data-label=\"tagger\">").text(e.tag.tagger.name);
    // The site's script reads this attribute and rewrites the text with the reader's clock; the
    // age written below is the one at build time, for readers without scripts.
    m.tag("</td><td class=\"k\" data-label=\"age\"><time").attr("datetime", e.tag.date.iso).tag(">");
    // The same age as the terminal inbox shows.
    m.text(view::relative_age(now, e.tag.date.seconds)).tag("</time></td><td data-label=\"cover letter\">");
    m.text(e.subject).tag("</td><td data-label=\"verdicts\">");
    verdict_summary(m, e.verdicts);
    check_summary(m, e.checks);
    m.tag("</td></tr>\n");
}

/// MEMO made ready for the pages of M's folder over INBOX.
void bind(RowMemo& memo, const Markup& m, const view::Inbox& inbox) {
    // For a page at the top of the site rfind gives npos, and npos + 1 is 0: the folder is empty.
    std::string folder = m.page().substr(0, m.page().rfind('/') + 1);
    // The inbox is known by the address of its entries only, so one changed in place would go
    // unnoticed. The time is not compared either: a stored row keeps the age it was first made
    // with, so a memo fits one build with one NOW.
    if (memo.folder == folder && memo.entries == inbox.entries.data()) return;
    memo.folder = std::move(folder);
    memo.entries = inbox.entries.data();
    // One empty slot per entry, so that an entry's place in the inbox is also the place of its
    // row.
    memo.rows.assign(inbox.entries.size(), {});
    memo.given.clear();
    for (std::size_t i = 0; i < inbox.entries.size(); ++i)
        for (const view::Verdict& v : inbox.entries[i].verdicts) {
            std::vector<std::size_t>& places = memo.given[v.reviewer];
            // Several verdicts of one reviewer on an entry count once. As i only grows, looking at
            // the last place is enough, and the list comes out ascending, which render_reviewer()
            // needs.
            if (places.empty() || places.back() != i) places.push_back(i);
        }
}

/// The table of ENTRIES; with MEMO bound to INBOX, its rows made once.
void open_table(Markup& m, const std::vector<const view::InboxEntry*>& entries,
                std::int64_t now, const Rows* rows = nullptr, RowMemo* memo = nullptr,
                const view::Inbox* inbox = nullptr) {
    if (entries.empty()) {
        m.tag("<p class=\"muted\">Nothing.</p>\n");
        return;
    }
    m.tag("<div class=\"scroll\"><table class=\"list\"><thead><tr><th>series</th><th>latest</th>"
          "<th>tagger</th><th>age</th><th>cover letter</th><th>verdicts</th>"
          "</tr></thead><tbody>\n");
    // A memo bound to another inbox is passed over: the subtraction below is only valid within one
    // array.
    if (!memo || !inbox || memo->entries != inbox->entries.data()) {
        for (const view::InboxEntry* e : entries) open_row(m, *e, now, rows);
    } else {
        // The rows first, then the page grown once to hold them.
        std::size_t size = 0;
        for (const view::InboxEntry* e : entries) {
            // No row is empty: an empty one is still to make.
            std::string& row = memo->rows[static_cast<std::size_t>(e - memo->entries)];
            if (row.empty()) {
                // Made as if on this page, so its links are relative to the page's folder; that is
                // why a memo serves one folder only. ROWS is not part of the memo's check: callers
                // sharing a memo must pass the same.
                Markup one{m.page()};
                open_row(one, *e, now, rows);
                row = one.take();
            }
            size += row.size();
        }
        m.reserve(size + kPageEnd);
        for (const view::InboxEntry* e : entries)
            m.tag(memo->rows[static_cast<std::size_t>(e - memo->entries)]);
    }
    m.tag("</tbody></table></div>\n");
}

}  // namespace

Rows search_rows(const view::Inbox& inbox) {
    Rows rows;
    // The size is taken before the insertion, so names are numbered 0, 1, 2 in inbox order. A name
    // met again keeps its first number.
    for (const view::InboxEntry& e : inbox.entries) rows.emplace(e.series, rows.size());
    return rows;
}

std::string render_index(const view::Inbox& inbox, const std::vector<std::string>& reviewers,
                         const Made& made) {
    Markup m{std::string(kIndexPage)};
    m.open("Reviews", {{std::string(kSiteFeed), "feed"}}, kSearchIndex);
    Rows rows = search_rows(inbox);
    m.tag("<h1>Reviews</h1>\n");
    // Shown by the site's script once the search index is loaded; without
    // them the lists below are the whole of it.
    m.tag("<p id=\"search\" hidden><input class=\"search\" type=\"search\" "
          "aria-label=\"search\" placeholder=\"Search series, cover letters, taggers, "
          "reviewers\"></p>\n");
    m.tag("<h2>Open series</h2>\n");
    // Pointers into the inbox, in its order. Any state other than Open goes to the second table.
    std::vector<const view::InboxEntry*> open, done;
    for (const view::InboxEntry& e : inbox.entries)
        (e.record.state == view::State::Open ? open : done).push_back(&e);
    // No memo here: these rows carry ids, which the rows stored for reviewer pages lack.
    open_table(m, open, made.now, &rows);

    m.tag("<h2>Landed and closed</h2>\n");
    if (done.empty()) m.tag("<p class=\"muted\">Nothing.</p>\n");
    else {
        m.tag("<div class=\"scroll\"><table class=\"list\"><thead><tr><th>series</th>"
              "<th>version</th><th>state</th><th>record</th></tr></thead><tbody>\n");
        for (const view::InboxEntry* e : done) {
            m.tag("<tr");
            // Rows of this table have ids too, so one search filters both tables.
            row_id(m, *e, &rows);
            m.tag("><td class=\"k\" data-label=\"series\">");
            series_link(m, e->series);
            m.tag("</td><td class=\"k\" data-label=\"version\">");
            version_link(m, e->series, e->version);
            m.tag("</td><td class=\"k\" data-label=\"state\">");
            state_word(m, e->record.state);
            m.tag("</td><td data-label=\"record\">");
            record_words(m, e->record, e->tag.commit);
            m.tag("</td></tr>\n");
        }
        m.tag("</tbody></table></div>\n");
    }

    m.tag("<h2>Reviewers</h2>\n");
    if (reviewers.empty()) m.tag("<p class=\"muted\">No reviews yet.</p>\n");
    else {
        m.tag("<ul class=\"reviewers\">\n");
        for (const std::string& r : reviewers) {
            m.tag("<li>");
            reviewer_link(m, r);
            m.tag("</li>\n");
        }
        m.tag("</ul>\n");
    }
    m.close(footer(made));
    return m.take();
}

std::string render_search_index(const view::Inbox& inbox) {
    Rows rows = search_rows(inbox);
    // A script that sets a variable rather than bare data, because the page loads it with a script
    // element. The comma after the last entry is allowed in a JavaScript array.
    std::string out = "window.quillSearch = [\n";
    for (const view::InboxEntry& e : inbox.entries) {
        // The script splits a query at white space, so with line feeds and a space between the
        // fields no query word can match across two of them.
        std::string words = e.series + "\n" + e.tag.message + "\n" + e.tag.tagger.name + " " +
                            e.tag.tagger.email;
        for (const view::Verdict& v : e.verdicts) words += "\n" + v.reviewer;
        // at() finds every series, since ROWS was made from this same inbox.
        out += "[\"s" + decimal(rows.at(e.series)) + "\", ";
        script_string(out, words);
        out += "],\n";
    }
    out += "];\n";
    return out;
}

std::string render_reviewer(std::string_view reviewer, const view::Inbox& inbox,
                            const Made& made, const SinceReviews& since, RowMemo* rows) {
    // A reviewer without a page path gets links relative to the index page.
    Markup m{reviewer_page(reviewer).value_or(std::string(kIndexPage))};
    std::vector<FeedLink> feeds;
    if (auto feed = reviewer_feed(reviewer))
        feeds.push_back({*feed, "feed of " + std::string(reviewer)});
    m.open("Reviews of " + std::string(reviewer), feeds);
    m.tag("<h1>").text(reviewer).tag("</h1>\n<h2>Waiting for a verdict</h2>\n");
    std::vector<const view::InboxEntry*> waiting, reviewed;
    if (rows) {
        bind(*rows, m, inbox);
        static const std::vector<std::size_t> kNone;
        auto found = rows->given.find(std::string(reviewer));
        // Refers to the stored list without copying it; kNone is static so that the reference also
        // holds for a reviewer without verdicts.
        const std::vector<std::size_t>& mine = found == rows->given.end() ? kNone : found->second;
        // Walks the ascending places beside the entries: with places 1 and 4, GIVEN is true at i =
        // 1 and i = 4 only, and no verdict is searched.
        auto next = mine.begin();
        for (std::size_t i = 0; i < inbox.entries.size(); ++i) {
            bool given = next != mine.end() && *next == i;
            if (given) ++next;
            const view::InboxEntry& e = inbox.entries[i];
            if (view::waits_for(e, reviewer, given)) waiting.push_back(&e);
            if (given) reviewed.push_back(&e);
        }
    } else {
        for (const view::InboxEntry& e : inbox.entries) {
            if (view::waits_for(e, reviewer)) waiting.push_back(&e);
            if (has_verdict_from(e, reviewer)) reviewed.push_back(&e);
        }
    }
    open_table(m, waiting, made.now, nullptr, rows, &inbox);
    bool any = false;
    for (const view::InboxEntry* e : waiting) {
        auto found = since.find(e->series);
        if (found == since.end() || found->second.later.empty()) continue;
        // The heading and list open at the first series that has something to show, so no empty
        // section appears; ANY also decides whether the list is closed below.
        if (!any) m.tag("<h2>Since your last review</h2>\n<ul class=\"since\">\n");
        any = true;
        m.tag("<li>");
        series_link(m, e->series);
        m.tag(": you last reviewed ");
        version_link(m, e->series, found->second.reviewed);
        m.tag("; changes since:");
        for (std::uint64_t v : found->second.later) {
            m.tag(" ");
            std::string label("v");
            label += decimal(v);
            // A version without a page is still named, as plain text.
            if (auto page = version_page(e->series, v)) m.link(*page, label, "range-diff");
            else m.text(label);
        }
        m.tag("</li>\n");
    }
    if (any) m.tag("</ul>\n");
    m.tag("<h2>Reviewed (latest versions)</h2>\n");
    if (reviewed.empty()) m.tag("<p class=\"muted\">Nothing.</p>\n");
    else {
        m.tag("<div class=\"scroll\"><table class=\"list\"><thead><tr><th>version</th>"
              "<th>state</th><th>verdict</th></tr></thead><tbody>\n");
        for (const view::InboxEntry* e : reviewed) {
            m.tag("<tr><td data-label=\"version\">");
            version_link(m, e->series, e->version);
            m.tag("</td><td data-label=\"state\">");
            state_word(m, e->record.state);
            m.tag("</td><td data-label=\"verdict\">");
            // Shows each verdict this reviewer gave on the version, so one row can hold several
            // badges.
            for (const view::Verdict& v : e->verdicts)
                if (v.reviewer == reviewer) verdict_badge(m, v.verdict);
            m.tag("</td></tr>\n");
        }
        m.tag("</tbody></table></div>\n");
    }
    m.close(footer(made));
    return m.take();
}

}  // namespace quill::html
