/*
 * Renders one series as HTML: the record of its newest version, then an entry for each version.
 * render_series() appends to a single Markup from head to footer and takes the finished bytes at
 * the end. record_facts() writes into its caller's Markup, because a version's page shows the same
 * list.
 */
#include "support/text.h"
#include "view/html/common.h"
#include "view/html/paths.h"

namespace quill::html {

/// The lifecycle record in full: state, disposition, its fields.
void record_facts(Markup& m, const view::Record& record) {
    m.tag("<dl class=\"facts\"><dt>state</dt><dd>");
    state_word(m, record.state);
    m.tag("</dd>");
    if (!record.disposition.empty())
        m.tag("<dt>record</dt><dd><code>").text(record.disposition).tag("</code></dd>");
    // The four landing rows come together or not at all; each optional row around them depends on
    // its own field.
    if (const auto& l = record.landing) {
        m.tag("<dt>destination</dt><dd><code>").text(l->destination).tag("</code></dd>");
        m.tag("<dt>observed tip</dt><dd><code>").text(l->observed_tip).tag("</code></dd>");
        m.tag("<dt>landing commit</dt><dd><code>").text(l->landing_commit).tag("</code></dd>");
        m.tag("<dt>evidence</dt><dd>").text(l->evidence).tag("</dd>");
    }
    if (record.reason) m.tag("<dt>reason</dt><dd>").text(*record.reason).tag("</dd>");
    if (record.recorder) {
        m.tag("<dt>recorded by</dt><dd>");
        person(m, *record.recorder);
        m.tag("</dd>");
    }
    if (record.recorded)
        m.tag("<dt>recorded</dt><dd><time").attr("datetime", record.recorded->iso).tag(">")
            .text(record.recorded->iso).tag("</time></dd>");
    m.tag("</dl>\n");
}

std::string render_series(std::string_view series, const std::vector<view::VersionView>& versions) {
    // The page path sets where links start. A name too long for a component falls back to the
    // index page, so its links start at the site's folder.
    Markup m{series_page(series).value_or(std::string(kIndexPage))};
    m.open(series);
    m.tag("<h1>").text(series).tag("</h1>\n");
    // The last entry is the newest, so its record is the current one. Without versions the page
    // has no facts and an empty timeline.
    if (!versions.empty()) record_facts(m, versions.back().record);
    m.tag("<h2>Versions</h2>\n<ol class=\"timeline\">\n");
    for (auto v = versions.rbegin(); v != versions.rend(); ++v) {
        m.tag("<li id=\"v").tag(decimal(v->version)).tag("\"><h3>");
        version_link(m, series, v->version);
        m.tag("</h3>\n<p>");
        person(m, v->tag.tagger);
        m.tag(", <time").attr("datetime", v->tag.date.iso).tag(">").text(v->tag.date.iso);
        m.tag("</time></p>\n<pre class=\"letter\">").text(v->tag.message).tag("</pre>\n<p>");
        // Reviews without a verdict are left out; the others keep their order.
        std::vector<view::Verdict> verdicts;
        for (const view::Review& r : v->reviews)
            if (r.verdict) verdicts.push_back({r.reviewer, *r.verdict});
        verdict_summary(m, verdicts);
        m.tag("</p></li>\n");
    }
    m.tag("</ol>\n");
    m.close(kFooter);
    return m.take();
}

}  // namespace quill::html
