#include <map>
#include <tuple>
#include <utility>

#include "support/text.h"
#include "view/html/common.h"
#include "view/html/paths.h"
#include "view/inline.h"

namespace quill::html {
namespace {

struct Remark {
    std::string_view reviewer;
    std::string_view text;
};
/// Inline comments by the path and line they sit under, and whether that is
/// a removed line (numbered on the base's side).
using Remarks = std::map<std::tuple<std::string_view, std::uint64_t, bool>, std::vector<Remark>>;

Remarks remarks_of(const view::VersionView& v) {
    Remarks out;
    for (const view::Review& r : v.reviews)
        for (const view::InlineComment& c : r.comments)
            out[{c.path, c.line, c.removed}].push_back({r.reviewer, c.text});
    return out;
}

using view::file_name;

/// The anchor of a file: its path alone, the same in every version.
std::string file_anchor(const view::FileDiff& f) { return std::string(file_name(f)); }

/// "PATH-L12" for a line of the new side, "PATH-old-L12" for a removed line.
std::string line_anchor(std::string_view path, std::uint64_t line, bool old_side = false) {
    return std::string(path) + (old_side ? "-old-L" : "-L") + decimal(line);
}

void line_number(Markup& m, const std::optional<std::uint64_t>& n) {
    m.tag("<td class=\"n\">");
    if (n) m.tag(decimal(*n));
    m.tag("</td>");
}

void file_diff(Markup& m, const view::FileDiff& f, const Remarks& remarks) {
    std::string path = file_anchor(f);
    m.tag("<section class=\"file\"").id(path).tag("><h3>");
    if (f.old_path && f.new_path && *f.old_path != *f.new_path)
        m.text(*f.old_path).tag(" → ");
    m.text(file_name(f)).tag(" <a class=\"muted\" href=\"#files\">files</a></h3>\n");
    m.tag("<pre class=\"header\">");
    for (const std::string& line : f.header) m.text(line).tag("\n");
    m.tag("</pre>\n");
    if (f.hunks.empty()) {
        m.tag("</section>\n");
        return;
    }
    m.tag("<div class=\"scroll\"><table class=\"diff\">\n");
    for (const view::Hunk& h : f.hunks) {
        m.tag("<tr class=\"hunk\"><td colspan=\"4\">").text(h.header).tag("</td></tr>\n");
        for (const view::DiffLine& l : h.lines) {
            static constexpr const char* kClass[] = {"", " class=\"add\"", " class=\"del\"",
                                                     " class=\"eof\""};
            static constexpr const char* kMark[] = {" ", "+", "-", "\\"};
            // Every line its anchor: the new side's number, a removed line
            // the old side's.
            std::string anchor;
            if (l.kind == view::DiffLine::Removed && l.old_line)
                anchor = line_anchor(path, *l.old_line, true);
            else if (l.kind != view::DiffLine::NoNewline && l.new_line)
                anchor = line_anchor(path, *l.new_line);
            m.tag("<tr").tag(kClass[l.kind]);
            if (!anchor.empty()) m.id(anchor);
            // The link first, apart from the numbers: copying the lines
            // takes neither.
            m.tag("><td class=\"l\">");
            if (!anchor.empty()) m.tag("<a").here(anchor).attr("title", anchor).tag(">#</a>");
            m.tag("</td>");
            line_number(m, l.old_line);
            line_number(m, l.new_line);
            m.tag("<td class=\"c\">").tag(kMark[l.kind]).text(l.text).tag("</td></tr>\n");
            bool removed = l.kind == view::DiffLine::Removed;
            std::optional<std::uint64_t> number = removed ? l.old_line : l.new_line;
            auto found = remarks.end();
            if (number && l.kind != view::DiffLine::NoNewline)
                found = remarks.find({file_name(f), *number, removed});
            if (found == remarks.end()) continue;
            for (const Remark& r : found->second) {
                m.tag("<tr class=\"inline\"><td colspan=\"4\"><strong>");
                reviewer_link(m, r.reviewer);
                m.tag("</strong>: ").text(r.text).tag("</td></tr>\n");
            }
        }
    }
    m.tag("</table></div>\n</section>\n");
}

/// All versions of the series, this one marked, the older ones so labelled.
void version_bar(Markup& m, const view::VersionView& v, const std::vector<std::uint64_t>& all) {
    m.tag("<nav class=\"versions\" aria-label=\"versions\">");
    for (std::uint64_t n : all) {
        std::string label = "v" + decimal(n);
        if (n == v.version) {
            m.tag("<span class=\"current\" aria-current=\"page\">").tag(label);
        } else if (auto page = version_page(v.series, n)) {
            m.tag("<a");
            m.href(*page).tag(">").tag(label);
        } else {
            m.tag("<span>").tag(label);
        }
        if (n < v.latest) m.tag(" <span class=\"old\">superseded</span>");
        m.tag(n == v.version || !version_page(v.series, n) ? "</span>" : "</a>");
    }
    m.tag("</nav>\n");
}

void header(Markup& m, const view::VersionView& v) {
    m.tag("<dl class=\"facts\"><dt>series</dt><dd>");
    series_link(m, v.series);
    m.tag("</dd><dt>version</dt><dd>v").tag(decimal(v.version)).tag(" of v");
    m.tag(decimal(v.latest)).tag("</dd><dt>tagger</dt><dd>");
    person(m, v.tag.tagger);
    m.tag("</dd><dt>date</dt><dd>");
    moment(m, v.tag.date);
    m.tag("</dd><dt>tag</dt><dd>");
    short_id(m, v.tag.id);
    m.tag("</dd><dt>commit</dt><dd>");
    short_id(m, v.tag.commit);
    m.tag("</dd><dt>base</dt><dd>");
    short_id(m, v.base.commit);
    m.tag(" (").tag(view::base_how_name(v.base.how));
    // Not the tip it was taken with: a page changes only when its base does.
    if (!v.base.ref.empty()) m.tag(", merge-base with ").text(v.base.ref);
    m.tag(")</dd></dl>\n");
}

/// The range-diff from the previous version, folded when it is long.
void range_diff(Markup& m, const view::VersionView& v) {
    if (!v.range_diff) return;
    std::size_t lines = split_lines(v.range_diff->text).size();
    m.tag(lines > 30 ? "<details id=\"range-diff\">" : "<details id=\"range-diff\" open>");
    m.tag("<summary>Changes since v").tag(decimal(v.range_diff->from));
    m.tag(" (range-diff, ").tag(decimal(lines)).tag(lines == 1 ? " line" : " lines").tag(")</summary>\n");
    if (lines == 0) m.tag("<p class=\"muted\">No change in the commits.</p>\n");
    else m.tag("<pre class=\"range-diff\">").text(v.range_diff->text).tag("</pre>\n");
    m.tag("</details>\n");
}

void reviews(Markup& m, const view::VersionView& v) {
    m.tag("<h2 id=\"reviews\">Reviews</h2>\n");
    if (v.reviews.empty()) m.tag("<p class=\"muted\">No reviews yet.</p>\n");
    for (const view::Review& r : v.reviews) {
        m.tag("<section class=\"review\"><h3>");
        reviewer_link(m, r.reviewer);
        m.tag(": ");
        if (r.verdict) verdict_badge(m, *r.verdict);
        else m.tag("<span class=\"muted\">no verdict</span>");
        m.tag("</h3>\n<pre class=\"note\">").text(r.text).tag("</pre>\n");
        if (!r.comments.empty()) {
            m.tag("<ul class=\"comments\">\n");
            for (const view::InlineComment& c : r.comments) {
                m.tag("<li><a").here(line_anchor(c.path, c.line, c.removed));
                m.tag("><code>").text(c.path).tag(c.removed ? ":-" : ":").tag(decimal(c.line));
                m.tag("</code></a> ").text(c.text).tag("</li>\n");
            }
            m.tag("</ul>\n");
        }
        m.tag("</section>\n");
    }
    bool elsewhere = false;
    for (const view::Review& r : v.reviews) {
        for (const view::InlineComment& c : r.elsewhere) {
            if (!elsewhere) m.tag("<h3>Comments on no line of this version</h3>\n<ul class=\"comments\">\n");
            elsewhere = true;
            m.tag("<li>");
            reviewer_link(m, r.reviewer);
            m.tag(": <code>").text(c.path).tag(c.removed ? ":-" : ":").tag(decimal(c.line));
            m.tag(":</code> ").text(c.text).tag("</li>\n");
        }
    }
    if (elsewhere) m.tag("</ul>\n");
    if (!v.checks.empty()) m.tag("<h2 id=\"checks\">Checks</h2>\n");
    for (const view::Check& c : v.checks) {
        m.tag("<section class=\"review check\"><h3>").text(c.name).tag(": ");
        if (c.verdict) verdict_badge(m, *c.verdict);
        else m.tag("<span class=\"muted\">no verdict</span>");
        m.tag("</h3>\n<pre class=\"note\">").text(c.text).tag("</pre>\n</section>\n");
    }
    if (v.earlier.empty()) return;
    m.tag("<h2>Earlier versions</h2>\n<ul>\n");
    for (const view::Earlier& e : v.earlier) {
        m.tag("<li>");
        version_link(m, v.series, e.version);
        m.tag(": ");
        verdict_summary(m, e.verdicts);
        check_summary(m, e.checks);
        m.tag("</li>\n");
    }
    m.tag("</ul>\n");
}

}  // namespace

std::string render_version(const view::VersionView& v, const std::vector<view::VersionView>& series) {
    std::vector<std::uint64_t> all;
    for (const view::VersionView& each : series) all.push_back(each.version);
    std::string_view landed = series.empty() ? std::string_view() : series.back().tag.commit;
    std::string title = v.series + "/v" + decimal(v.version);
    Markup m{version_page(v.series, v.version).value_or(std::string(kIndexPage))};
    std::vector<FeedLink> feeds;
    if (auto feed = series_feed(v.series)) feeds.push_back({*feed, "feed of " + v.series});
    m.open(title, feeds);
    m.tag("<h1>").text(title).tag(" ");
    state_word(m, v.record.state);
    m.tag("</h1>\n");
    version_bar(m, v, all);
    if (v.version < v.latest) {
        m.tag("<p class=\"banner\">Superseded: the latest version is ");
        version_link(m, v.series, v.latest);
        m.tag(".</p>\n");
    }
    record_words(m, v.record, landed);
    if (v.landing_needs) {
        if (v.landing_needs->empty()) {
            m.tag("<p class=\"banner landing ready\">May land: origin's landing rules are met.</p>\n");
        } else {
            m.tag("<div class=\"banner landing\"><p>Not ready to land; it still needs:</p>\n<ul>\n");
            for (const std::string& need : *v.landing_needs) m.tag("<li>").text(need).tag("</li>\n");
            m.tag("</ul></div>\n");
        }
    }
    header(m, v);
    range_diff(m, v);
    m.tag("<h2>Cover letter</h2>\n<pre class=\"letter\">").text(v.tag.message).tag("</pre>\n");

    m.tag("<h2>Commits</h2>\n<ol class=\"commits\">\n");
    for (const view::Commit& c : v.commits) {
        m.tag("<li>");
        short_id(m, c.id);
        m.tag(" ").text(c.subject).tag("</li>\n");
    }
    m.tag("</ol>\n");

    m.tag("<h2 id=\"files\">Files</h2>\n<ul class=\"files\">\n");
    for (const view::FileDiff& f : v.diff.files)
        m.tag("<li><a").here(file_anchor(f)).tag(">").text(file_name(f)).tag("</a></li>\n");
    m.tag("</ul>\n<pre class=\"stat\">").text(v.diff.stat).tag("</pre>\n");

    reviews(m, v);

    m.tag("<h2 id=\"diff\">Diff</h2>\n");
    Remarks remarks = remarks_of(v);
    for (const view::FileDiff& f : v.diff.files) file_diff(m, f, remarks);
    m.close(kFooter);
    return m.take();
}

}  // namespace quill::html
