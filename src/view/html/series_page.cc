/*
 * Renders the page of one series: its name and state, then a timeline of its versions with the
 * newest on top. The input runs from oldest to newest, so back() supplies the state and record at
 * the head, and the timeline walks it in reverse. Without versions the page still comes out, with
 * no state word and an empty list.
 */
#include "support/text.h"
#include "view/html/common.h"
#include "view/html/paths.h"

namespace quill::html {

std::string render_series(std::string_view series, const std::vector<view::VersionView>& versions) {
    Markup m{series_page(series).value_or(std::string(kIndexPage))};
    std::vector<FeedLink> feeds;
    if (auto feed = series_feed(series)) feeds.push_back({*feed, "feed of " + std::string(series)});
    m.open(series, feeds);
    m.tag("<h1>").text(series);
    if (!versions.empty()) {
        m.tag(" ");
        state_word(m, versions.back().record.state);
    }
    m.tag("</h1>\n");
    if (!versions.empty()) record_words(m, versions.back().record, versions.back().tag.commit);
    m.tag("<h2>Versions</h2>\n<ol class=\"timeline\">\n");
    for (auto v = versions.rbegin(); v != versions.rend(); ++v) {
        m.tag("<li id=\"v").tag(decimal(v->version)).tag("\"><h3>");
        version_link(m, series, v->version);
        if (v != versions.rbegin()) m.tag(" <span class=\"muted\">superseded</span>");
        m.tag("</h3>\n<p>");
        person(m, v->tag.tagger);
        m.tag(", ");
        moment(m, v->tag.date);
        m.tag("</p>\n<p>");
        std::vector<view::Verdict> verdicts;
        // A review that gave no verdict is left out of the summary.
        for (const view::Review& r : v->reviews)
            if (r.verdict) verdicts.push_back({r.reviewer, *r.verdict});
        verdict_summary(m, verdicts);
        m.tag("</p>\n");
        // The walk is backwards, so the next element is the older version: v3 gets "changes since
        // v2", the oldest gets no link. The fragment is the id that the version page puts on its
        // range-diff.
        auto earlier = std::next(v);
        if (earlier != versions.rend()) {
            m.tag("<p><a");
            if (auto page = version_page(series, v->version)) m.href(*page, "range-diff");
            m.tag(">changes since v").tag(decimal(earlier->version)).tag("</a></p>\n");
        }
        // The newest cover letter is shown open, the older ones folded.
        if (v == versions.rbegin()) {
            m.tag("<pre class=\"letter\">").text(v->tag.message).tag("</pre>\n");
        } else {
            m.tag("<details><summary>cover letter</summary><pre class=\"letter\">");
            m.text(v->tag.message).tag("</pre></details>\n");
        }
        m.tag("</li>\n");
    }
    m.tag("</ol>\n");
    m.close(kFooter);
    return m.take();
}

}  // namespace quill::html
