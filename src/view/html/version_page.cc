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

std::string file_id(std::size_t index) { return "f" + decimal(index + 1); }

std::string line_id(std::size_t index, std::uint64_t line, bool removed = false) {
    return file_id(index) + (removed ? "-old" : "-") + decimal(line);
}

void line_number(Markup& m, const std::optional<std::uint64_t>& n) {
    m.tag("<td class=\"n\">");
    if (n) m.tag(decimal(*n));
    m.tag("</td>");
}

void file_diff(Markup& m, const view::FileDiff& f, std::size_t index, const Remarks& remarks) {
    m.tag("<section class=\"file\" id=\"").tag(file_id(index)).tag("\"><h3>");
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
        m.tag("<tr class=\"hunk\"><td colspan=\"3\">").text(h.header).tag("</td></tr>\n");
        for (const view::DiffLine& l : h.lines) {
            static constexpr const char* kRow[] = {"<tr>", "<tr class=\"add\">",
                                                   "<tr class=\"del\">", "<tr class=\"eof\">"};
            static constexpr const char* kMark[] = {" ", "+", "-", "\\"};
            bool removed = l.kind == view::DiffLine::Removed;
            std::optional<std::uint64_t> number = removed ? l.old_line : l.new_line;
            auto found = remarks.end();
            if (number) found = remarks.find({file_name(f), *number, removed});
            std::string_view row = kRow[l.kind];
            if (found != remarks.end()) {
                // An anchor for the comment list of the reviews.
                m.tag(row.substr(0, 3)).tag(" id=\"").tag(line_id(index, *l.new_line));
                m.tag("\"").tag(row.substr(3));
            } else {
                m.tag(row);
            }
            line_number(m, l.old_line);
            line_number(m, l.new_line);
            m.tag("<td class=\"c\">").tag(kMark[l.kind]).text(l.text).tag("</td></tr>\n");
            if (found == remarks.end()) continue;
            for (const Remark& r : found->second) {
                m.tag("<tr class=\"inline\"><td colspan=\"3\"><strong>");
                reviewer_link(m, r.reviewer);
                m.tag("</strong>: ").text(r.text).tag("</td></tr>\n");
            }
        }
    }
    m.tag("</table></div>\n</section>\n");
}

void header(Markup& m, const view::VersionView& v) {
    m.tag("<dl class=\"facts\"><dt>series</dt><dd>");
    series_link(m, v.series);
    m.tag("</dd><dt>version</dt><dd>v").tag(decimal(v.version)).tag(" of v");
    m.tag(decimal(v.latest)).tag("</dd><dt>tagger</dt><dd>");
    person(m, v.tag.tagger);
    m.tag("</dd><dt>date</dt><dd><time").attr("datetime", v.tag.date.iso).tag(">");
    m.text(v.tag.date.iso).tag("</time></dd>");
    m.tag("<dt>tag</dt><dd><code>").text(v.tag.id).tag("</code></dd>");
    m.tag("<dt>commit</dt><dd><code>").text(v.tag.commit).tag("</code></dd>");
    m.tag("<dt>base</dt><dd><code>").text(v.base.commit).tag("</code> (");
    m.tag(view::base_how_name(v.base.how));
    // Not the tip it was taken with: a page changes only when its base does.
    if (!v.base.ref.empty()) m.tag(", merge-base with ").text(v.base.ref);
    m.tag(")</dd></dl>\n");
}

void reviews(Markup& m, const view::VersionView& v) {
    m.tag("<h2 id=\"reviews\">Reviews</h2>\n");
    if (v.reviews.empty()) m.tag("<p class=\"muted\">No reviews yet.</p>\n");
    for (const view::Review& r : v.reviews) {
        m.tag("<section class=\"review\"><h3>");
        reviewer_link(m, r.reviewer);
        m.tag(": ");
        if (r.verdict) m.tag("<span class=\"verdict\">").text(*r.verdict).tag("</span>");
        else m.tag("<span class=\"muted\">no verdict</span>");
        m.tag("</h3>\n<pre class=\"note\">").text(r.text).tag("</pre>\n");
        if (!r.comments.empty()) {
            m.tag("<ul class=\"comments\">\n");
            for (const view::InlineComment& c : r.comments) {
                m.tag("<li><a href=\"#");
                for (std::size_t i = 0; i < v.diff.files.size(); ++i)
                    if (file_name(v.diff.files[i]) == c.path) {
                        m.tag(line_id(i, c.line, c.removed));
                        break;
                    }
                m.tag("\"><code>").text(c.path).tag(c.removed ? ":-" : ":").tag(decimal(c.line));
                m.tag("</code></a> ").text(c.text).tag("</li>\n");
            }
            m.tag("</ul>\n");
        }
        m.tag("</section>\n");
    }
    if (v.earlier.empty()) return;
    m.tag("<h2>Earlier versions</h2>\n<ul>\n");
    for (const view::Earlier& e : v.earlier) {
        m.tag("<li>");
        version_link(m, v.series, e.version);
        m.tag(": ");
        verdict_summary(m, e.verdicts);
        m.tag("</li>\n");
    }
    m.tag("</ul>\n");
}

}  // namespace

std::string render_version(const view::VersionView& v) {
    std::string title = v.series + "/v" + decimal(v.version);
    Markup m{version_page(v.series, v.version).value_or(std::string(kIndexPage))};
    m.open(title);
    m.tag("<h1>").text(title).tag(" ");
    state_word(m, v.record.state);
    m.tag("</h1>\n");
    header(m, v);
    if (v.record.state != view::State::Open) record_facts(m, v.record);
    m.tag("<h2>Cover letter</h2>\n<pre class=\"letter\">").text(v.tag.message).tag("</pre>\n");

    m.tag("<h2>Commits</h2>\n<ol class=\"commits\">\n");
    for (const view::Commit& c : v.commits)
        m.tag("<li><code>").text(c.id.substr(0, 12)).tag("</code> ").text(c.subject).tag("</li>\n");
    m.tag("</ol>\n");

    m.tag("<h2 id=\"files\">Files</h2>\n<ul class=\"files\">\n");
    for (std::size_t i = 0; i < v.diff.files.size(); ++i) {
        m.tag("<li><a href=\"#").tag(file_id(i)).tag("\">").text(file_name(v.diff.files[i]));
        m.tag("</a></li>\n");
    }
    m.tag("</ul>\n<pre class=\"stat\">").text(v.diff.stat).tag("</pre>\n");

    reviews(m, v);

    m.tag("<h2 id=\"diff\">Diff</h2>\n");
    Remarks remarks = remarks_of(v);
    for (std::size_t i = 0; i < v.diff.files.size(); ++i)
        file_diff(m, v.diff.files[i], i, remarks);

    if (v.range_diff) {
        m.tag("<h2 id=\"range-diff\">Range-diff from ");
        version_link(m, v.series, v.range_diff->from);
        m.tag("</h2>\n<pre class=\"range-diff\">").text(v.range_diff->text).tag("</pre>\n");
    }
    m.close(kFooter);
    return m.take();
}

}  // namespace quill::html
