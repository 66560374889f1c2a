/*
 * Builds the page of one version of a series as a single string. render_version passes one Markup
 * through the helpers, each of which appends its part, so the order of the calls is the order on
 * the page. Inline comments are first gathered by remarks_of into a map keyed by path, line and
 * side, and file_diff looks up each diff line there. The comment lists and the diff rows both
 * spell their anchors with line_anchor, which is what makes a listed comment lead to its line.
 */
#include <map>
#include <tuple>
#include <utility>

#include "support/text.h"
#include "view/html/common.h"
#include "view/html/paths.h"
#include "view/inline.h"

namespace quill::html {
namespace {

// Borrows its strings and its date from the VersionView it was made from, so it must not outlive
// that view.
struct Remark {
    std::string_view reviewer;
    std::string_view text;
    bool author = false;               ///< written by the version's tagger
    const view::When* date = nullptr;  ///< of its reply, when known
    // Zero stands for a comment made on this version; file_diff tests it as a flag before it
    // writes "on vN".
    std::uint64_t carried_from = 0;    ///< the earlier version it was written on
};
/// Inline comments by the path and line they sit under, and whether that is
/// a removed line (numbered on the base's side).
using Remarks = std::map<std::tuple<std::string_view, std::uint64_t, bool>, std::vector<Remark>>;

/// The comments under each line: those of the discussion in the order they
/// were written (the notes' when there is no history), then those carried
/// from earlier versions.
Remarks remarks_of(const view::VersionView& v) {
    Remarks out;
    if (!v.discussion.empty()) {
        for (const view::Reply& r : v.discussion)
            for (const view::InlineComment& c : r.comments)
                out[{c.path, c.line, c.removed}].push_back({r.reviewer, c.text, r.author, &r.date});
    } else {
        // Reviews pass on neither the author flag nor a date here, so these remarks keep the
        // defaults and their rows show neither.
        for (const view::Review& r : v.reviews)
            for (const view::InlineComment& c : r.comments)
                out[{c.path, c.line, c.removed}].push_back({r.reviewer, c.text});
    }
    // A carried comment is filed on the new side, hence the false. Coming last, it lands behind
    // this version's own comments on the same line.
    for (const view::Carried& c : v.carried)
        out[{c.path, c.line, false}].push_back({c.reviewer, c.text, c.author, &c.date, c.version});
    return out;
}

/// "NAME (author)" linked to the reviewer's page.
void who(Markup& m, std::string_view reviewer, bool author) {
    reviewer_link(m, reviewer);
    if (author) m.tag(" <span class=\"muted\">(author)</span>");
}

using view::file_name;

/// The anchor of a file: its path alone, the same in every version.
std::string file_anchor(const view::FileDiff& f) { return std::string(file_name(f)); }

/// "PATH-L12" for a line of the new side, "PATH-old-L12" for a removed line.
std::string line_anchor(std::string_view path, std::uint64_t line, bool old_side = false) {
    return std::string(path) + (old_side ? "-old-L" : "-L") + decimal(line);
}

// The cell is written even without a number, so that an added or removed line keeps the table's
// four columns.
void line_number(Markup& m, const std::optional<std::uint64_t>& n) {
    m.tag("<td class=\"n\">");
    if (n) m.tag(decimal(*n));
    m.tag("</td>");
}

void file_diff(Markup& m, const view::FileDiff& f, const Remarks& remarks,
               std::string_view series) {
    std::string path = file_anchor(f);
    m.tag("<section class=\"file\"").id(path).tag("><h3>");
    // A renamed file is headed "old → new"; when the paths agree or one is absent, the name stands
    // alone.
    if (f.old_path && f.new_path && *f.old_path != *f.new_path)
        m.text(*f.old_path).tag(" → ");
    m.text(file_name(f)).tag(" <a class=\"muted\" href=\"#files\">files</a></h3>\n");
    m.tag("<pre class=\"header\">");
    for (const std::string& line : f.header) m.text(line).tag("\n");
    m.tag("</pre>\n");
    // A file with no hunks ends after its header lines, and the section must be closed here
    // because the end of the function is not reached.
    if (f.hunks.empty()) {
        m.tag("</section>\n");
        return;
    }
    m.tag("<div class=\"scroll\"><table class=\"diff\">\n");
    for (const view::Hunk& h : f.hunks) {
        m.tag("<tr class=\"hunk\"><td colspan=\"4\">").text(h.header).tag("</td></tr>\n");
        for (const view::DiffLine& l : h.lines) {
            // Both tables are indexed by the line's kind, so their order has to follow the
            // enumerators of DiffLine: unchanged, added, removed, no newline at the end. A new
            // kind needs an entry in each.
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
            // A remark whose line is in no hunk gets no row here; the lists that reviews writes do
            // not depend on the diff.
            if (found == remarks.end()) continue;
            for (const Remark& r : found->second) {
                // The remark follows its line as a row of its own, one cell across the link, both
                // numbers and the code.
                m.tag(r.carried_from ? "<tr class=\"inline carried\">" : "<tr class=\"inline\">");
                m.tag("<td colspan=\"4\"><strong>");
                who(m, r.reviewer, r.author);
                m.tag("</strong>");
                if (r.carried_from) {
                    m.tag(" on ");
                    version_link(m, series, r.carried_from);
                }
                if (r.date) {
                    m.tag(", ");
                    moment(m, *r.date);
                }
                m.tag(": ").text(r.text).tag("</td></tr>\n");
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
        // Measured against the latest version, not the one shown: on the page of v2 of 3, both v1
        // and v2 carry the label.
        if (n < v.latest) m.tag(" <span class=\"old\">superseded</span>");
        // The end tag repeats the choice made above, a span for the current version or one without
        // a page, otherwise a link. The two conditions must change together.
        m.tag(n == v.version || !version_page(v.series, n) ? "</span>" : "</a>");
    }
    m.tag("</nav>\n");
}

// The base is followed by how it was found, in brackets, and by the reference it was taken with
// when there is one.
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

/// Where git's own output for the page ran past quill.view.maxOutput.
void output_cut_notice(Markup& m, std::string_view what, const std::optional<std::uint64_t>& kept) {
    // KEPT is absent when there is nothing to report, so callers need no test of their own.
    if (kept) m.tag("<p class=\"muted\">").text(view::output_cut_text(what, *kept)).tag("</p>\n");
}

/// The range-diff from the previous version, folded when it is long.
void range_diff(Markup& m, const view::VersionView& v) {
    if (!v.range_diff) return;
    std::size_t lines = split_lines(v.range_diff->text).size();
    // A range-diff of 30 lines is still open, one of 31 starts folded.
    m.tag(lines > 30 ? "<details id=\"range-diff\">" : "<details id=\"range-diff\" open>");
    m.tag("<summary>Changes since v").tag(decimal(v.range_diff->from));
    m.tag(" (range-diff, ").tag(decimal(lines)).tag(lines == 1 ? " line" : " lines").tag(")</summary>\n");
    // An empty text is a range-diff that was made and found nothing, unlike the absent one that
    // returned above.
    if (lines == 0) m.tag("<p class=\"muted\">No change in the commits.</p>\n");
    else m.tag("<pre class=\"range-diff\">").text(v.range_diff->text).tag("</pre>\n");
    output_cut_notice(m, "range-diff", v.cut_output.range_diff);
    m.tag("</details>\n");
}

// Unlike output_cut_notice this one knows the full size: a note of 5000 bytes kept to 4096 reads
// "note cut: 5000 bytes, the first 4096 shown".
void cut_notice(Markup& m, std::string_view what, const view::Cut& cut) {
    m.tag("<p class=\"muted\">").text(what).tag(" cut: ").tag(decimal(cut.size));
    m.tag(" bytes, the first ").tag(decimal(cut.kept)).tag(" shown</p>\n");
}

/// A list of comments, each linked to its line.
void comment_list(Markup& m, const std::vector<view::InlineComment>& comments) {
    if (comments.empty()) return;
    m.tag("<ul class=\"comments\">\n");
    for (const view::InlineComment& c : comments) {
        m.tag("<li><a").here(line_anchor(c.path, c.line, c.removed));
        m.tag("><code>").text(c.path).tag(c.removed ? ":-" : ":").tag(decimal(c.line));
        m.tag("</code></a> <span class=\"comment\">").text(c.text).tag("</span></li>\n");
    }
    m.tag("</ul>\n");
}

/// Every reply to the version, oldest first, with its date.
void discussion(Markup& m, const view::VersionView& v) {
    if (v.discussion.empty()) return;
    m.tag("<h2 id=\"discussion\">Discussion, oldest first</h2>\n<ol class=\"timeline\">\n");
    for (const view::Reply& r : v.discussion) {
        // The id is built from the first 12 characters of the reply's commit, so it does not shift
        // when other replies are added.
        m.tag("<li").attr("id", "reply-" + r.commit.substr(0, 12)).tag("><p><strong>");
        who(m, r.reviewer, r.author);
        m.tag("</strong>, ");
        moment(m, r.date);
        m.tag(": ");
        if (r.verdict) verdict_badge(m, *r.verdict);
        else m.tag("<span class=\"muted\">no verdict</span>");
        m.tag("</p>\n");
        // A reply may hold a verdict or inline comments alone; then no empty box is drawn.
        if (!r.text.empty()) m.tag("<pre class=\"note\">").text(r.text).tag("</pre>\n");
        comment_list(m, r.comments);
        m.tag("</li>\n");
    }
    m.tag("</ol>\n");
}

/// The comments of earlier versions still on a line of this one.
void carried(Markup& m, const view::VersionView& v) {
    if (v.carried.empty()) return;
    m.tag("<h3>Carried from earlier versions</h3>\n<ul class=\"comments\">\n");
    for (const view::Carried& c : v.carried) {
        // The new side's anchor, matching the key under which remarks_of files carried comments.
        m.tag("<li><a").here(line_anchor(c.path, c.line));
        m.tag("><code>").text(c.path).tag(":").tag(decimal(c.line)).tag("</code></a> ");
        who(m, c.reviewer, c.author);
        m.tag(" on ");
        version_link(m, v.series, c.version);
        // The link above uses the line in this version; this is the number the comment had in the
        // version it was written on.
        m.tag(" (line ").tag(decimal(c.old_line)).tag("), ");
        moment(m, c.date);
        m.tag(": <span class=\"comment\">").text(c.text).tag("</span></li>\n");
    }
    m.tag("</ul>\n");
}

// Writes the latest word of each reviewer first, then the carried comments and the discussion,
// then what fits no line, the checks and the earlier versions. Apart from the Reviews heading, a
// part with nothing in it leaves no heading behind.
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
        if (r.cut) cut_notice(m, "note", *r.cut);
        comment_list(m, r.comments);
        m.tag("</section>\n");
    }
    carried(m, v);
    discussion(m, v);
    // Set by the first such comment of any reviewer, so that heading and list are opened once for
    // all of them and closed only if they were opened.
    bool elsewhere = false;
    for (const view::Review& r : v.reviews) {
        for (const view::InlineComment& c : r.elsewhere) {
            if (!elsewhere) m.tag("<h3>Comments on no line of this version</h3>\n<ul class=\"comments\">\n");
            elsewhere = true;
            m.tag("<li>");
            reviewer_link(m, r.reviewer);
            // Plain text instead of a link, since these comments have no line in this version to
            // lead to.
            m.tag(": <code>").text(c.path).tag(c.removed ? ":-" : ":").tag(decimal(c.line));
            m.tag(":</code> <span class=\"comment\">").text(c.text).tag("</span></li>\n");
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
    // Returns when there are no earlier versions, so a part that must show regardless belongs
    // above this line.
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

// SERIES holds the versions from oldest to newest and feeds the version bar; everything else about
// the page comes from V.
std::string render_version(const view::VersionView& v, const std::vector<view::VersionView>& series) {
    std::vector<std::uint64_t> all;
    for (const view::VersionView& each : series) all.push_back(each.version);
    // The commit of the series' last version, not of V, so the page of an old version tells of the
    // same landing as the newest one. An empty SERIES gives an empty name.
    std::string_view landed = series.empty() ? std::string_view() : series.back().tag.commit;
    std::string title = v.series + "/v" + decimal(v.version);
    // A version with no page path of its own is rendered as if it stood at the index page.
    Markup m{version_page(v.series, v.version).value_or(std::string(kIndexPage))};
    std::vector<FeedLink> feeds;
    if (auto feed = series_feed(v.series)) feeds.push_back({*feed, "feed of " + v.series});
    m.open(title, feeds);
    m.tag("<h1>").text(title).tag(" ");
    state_word(m, v.record.state);
    m.tag("</h1>\n");
    version_bar(m, v, all);
    if (v.version < v.latest) {
        m.tag("<p class=\"banner\">Superseded by ");
        // The version named as successor wins; without one the banner points to the latest.
        version_link(m, v.series, v.superseded_by.value_or(v.latest));
        m.tag(v.record.state == view::State::Open ? ", the latest version.</p>\n"
                                                  : ", the version the series ended with.</p>\n");
    }
    record_words(m, v.record, landed);
    // Three cases: absent writes no banner, an empty list says the version may land, and a filled
    // one lists what is still needed.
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
    if (v.tag.cut) cut_notice(m, "cover letter", *v.tag.cut);

    m.tag("<h2>Commits</h2>\n<ol class=\"commits\">\n");
    for (const view::Commit& c : v.commits) {
        m.tag("<li>");
        short_id(m, c.id);
        m.tag(" ").text(c.subject).tag("</li>\n");
    }
    m.tag("</ol>\n");
    output_cut_notice(m, "commits", v.cut_output.commits);

    // This id is the target of the "files" link in each file's heading, and the entries lead back
    // to the sections by file_anchor.
    m.tag("<h2 id=\"files\">Files</h2>\n<ul class=\"files\">\n");
    for (const view::FileDiff& f : v.diff.files)
        m.tag("<li><a").here(file_anchor(f)).tag(">").text(file_name(f)).tag("</a></li>\n");
    m.tag("</ul>\n<pre class=\"stat\">").text(v.diff.stat).tag("</pre>\n");

    reviews(m, v);

    m.tag("<h2 id=\"diff\">Diff</h2>\n");
    // Gathered once for all files; the paths in the keys keep the comments of each file apart.
    Remarks remarks = remarks_of(v);
    for (const view::FileDiff& f : v.diff.files) file_diff(m, f, remarks, v.series);
    output_cut_notice(m, "diff", v.cut_output.diff);
    m.close(kFooter);
    return m.take();
}

}  // namespace quill::html
