/*
 * Renders the pages that list series across the site: the index, and one page for each reviewer.
 * Both take the whole inbox, sort pointers to its entries into groups and write a table per group,
 * in inbox order. The table of open series and that of waiting ones share open_table and open_row.
 * The ages and the footer depend on the time of the run, so the bytes of these pages can change
 * when no series did.
 */
#include <algorithm>

#include "support/text.h"
#include "view/html/common.h"
#include "view/html/paths.h"
#include "view/inbox.h"
#include "view/text.h"

namespace quill::html {
namespace {

bool has_verdict_from(const view::InboxEntry& e, std::string_view reviewer) {
    return std::any_of(e.verdicts.begin(), e.verdicts.end(),
                       [&](const view::Verdict& v) { return v.reviewer == reviewer; });
}

void open_row(Markup& m, const view::InboxEntry& e, std::int64_t now) {
    m.tag("<tr><td class=\"k\">");
    series_link(m, e.series);
    m.tag("</td><td class=\"k\">");
    version_link(m, e.series, e.version);
    m.tag("</td><td class=\"wide\">").text(e.tag.tagger.name);
    // The start tag is left open after "time" because attr adds the space, the name and the quoted
    // value.
    m.tag("</td><td class=\"k\"><time").attr("datetime", e.tag.date.iso).tag(">");
    // The same age as the terminal inbox shows.
    m.text(view::relative_age(now, e.tag.date.seconds)).tag("</time></td><td>").text(e.subject);
    m.tag("</td><td>");
    verdict_summary(m, e.verdicts);
    m.tag("</td></tr>\n");
}

void open_table(Markup& m, const std::vector<const view::InboxEntry*>& entries,
                std::int64_t now) {
    if (entries.empty()) {
        m.tag("<p class=\"muted\">Nothing.</p>\n");
        return;
    }
    // The headings must match the cells of open_row in number and order. The class "wide" is on
    // both heading and cell, since the stylesheet hides that column on narrow screens.
    m.tag("<div class=\"scroll\"><table class=\"list\"><thead><tr><th>series</th><th>latest</th>"
          "<th class=\"wide\">tagger</th><th>age</th><th>cover letter</th><th>verdicts</th>"
          "</tr></thead><tbody>\n");
    for (const view::InboxEntry* e : entries) open_row(m, *e, now);
    m.tag("</tbody></table></div>\n");
}

}  // namespace

std::string render_index(const view::Inbox& inbox, const std::vector<std::string>& reviewers,
                         const Made& made) {
    Markup m{std::string(kIndexPage)};
    m.open("Reviews");
    m.tag("<h1>Reviews</h1>\n<h2>Open series</h2>\n");
    // The lists hold pointers into inbox.entries, which stays unchanged while they are used. Every
    // state other than Open goes to the second list.
    std::vector<const view::InboxEntry*> open, done;
    for (const view::InboxEntry& e : inbox.entries)
        (e.record.state == view::State::Open ? open : done).push_back(&e);
    open_table(m, open, made.now);

    m.tag("<h2>Landed and closed</h2>\n");
    if (done.empty()) m.tag("<p class=\"muted\">Nothing.</p>\n");
    else {
        m.tag("<div class=\"scroll\"><table class=\"list\"><thead><tr><th>series</th>"
              "<th>version</th><th>state</th><th>disposition</th></tr></thead><tbody>\n");
        for (const view::InboxEntry* e : done) {
            m.tag("<tr><td class=\"k\">");
            series_link(m, e->series);
            m.tag("</td><td class=\"k\">");
            version_link(m, e->series, e->version);
            m.tag("</td><td class=\"k\">");
            state_word(m, e->record.state);
            m.tag("</td><td>").text(e->record.disposition).tag("</td></tr>\n");
        }
        m.tag("</tbody></table></div>\n");
    }

    m.tag("<h2>Reviewers</h2>\n");
    if (reviewers.empty()) m.tag("<p class=\"muted\">No reviews yet.</p>\n");
    else {
        m.tag("<ul class=\"reviewers\">\n");
        // A reviewer whose name gives no page is still listed, as plain text.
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

std::string render_reviewer(std::string_view reviewer, const view::Inbox& inbox,
                            const Made& made) {
    // The path is what the links on the page are made relative to. build_site calls this only for
    // a reviewer who has a page, so the index path is not used from there.
    Markup m{reviewer_page(reviewer).value_or(std::string(kIndexPage))};
    m.open("Reviews of " + std::string(reviewer));
    m.tag("<h1>").text(reviewer).tag("</h1>\n<h2>Waiting for a verdict</h2>\n");
    // A copy, because waiting_for works on the inbox it is given, while the second table needs the
    // full list. The pointers in waiting lead into this copy and those in reviewed into the
    // original, so the copy must stay alive and unchanged until its table is written.
    view::Inbox waits = inbox;
    view::waiting_for(waits, reviewer);
    std::vector<const view::InboxEntry*> waiting, reviewed;
    for (const view::InboxEntry& e : waits.entries) waiting.push_back(&e);
    for (const view::InboxEntry& e : inbox.entries)
        if (has_verdict_from(e, reviewer)) reviewed.push_back(&e);
    open_table(m, waiting, made.now);
    m.tag("<h2>Reviewed (latest versions)</h2>\n");
    if (reviewed.empty()) m.tag("<p class=\"muted\">Nothing.</p>\n");
    else {
        m.tag("<div class=\"scroll\"><table class=\"list\"><thead><tr><th>version</th>"
              "<th>state</th><th>verdict</th></tr></thead><tbody>\n");
        for (const view::InboxEntry* e : reviewed) {
            m.tag("<tr><td>");
            version_link(m, e->series, e->version);
            m.tag("</td><td>");
            state_word(m, e->record.state);
            m.tag("</td><td>");
            // An entry can carry verdicts of several reviewers; only those of this page's reviewer
            // are shown.
            for (const view::Verdict& v : e->verdicts)
                if (v.reviewer == reviewer)
                    m.tag("<span class=\"verdict\">").text(v.verdict).tag("</span>");
            m.tag("</td></tr>\n");
        }
        m.tag("</tbody></table></div>\n");
    }
    m.close(footer(made));
    return m.take();
}

}  // namespace quill::html
