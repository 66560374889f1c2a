/*
 * Turns a loaded VersionView or Inbox into the text that show and inbox print. render_show appends
 * its sections to one string in a fixed order and leaves the diff to render_diff, which puts
 * comments under the lines they belong to; render_inbox lays out one row per entry in columns. The
 * functions return strings or append to them, and writing is left to the caller. Escaping by
 * shown_field or shown_text comes before colouring by paint, so the palette's own sequences never
 * go through it.
 */
#include "view/text.h"

#include <algorithm>

#include "support/text.h"
#include "view/inline.h"

namespace quill::view {
namespace {

// The reset is added only together with a colour, so an empty palette entry gives back plain text.
// Empty text stays empty instead of becoming a colour and a reset around nothing.
std::string paint(const std::string& color, const std::string& reset, std::string_view text) {
    if (color.empty() || text.empty()) return std::string(text);
    return color + std::string(text) + reset;
}

std::string person(const Person& who) {
    return shown_field(who.name) + " <" + shown_field(who.email) + ">";
}

// Splits before escaping, so the newlines that separate lines are kept as such. Blank lines get no
// prefix and thus no trailing spaces.
std::string indented(std::string_view text, std::string_view by) {
    std::string out;
    for (std::string_view line : split(text, '\n')) {
        if (line.empty()) out += "\n";
        else out += std::string(by) + shown_text(line) + "\n";
    }
    return out;
}

std::string verdict_list(const std::vector<Verdict>& verdicts) {
    // An empty list still needs words, because the inbox prints the result between brackets.
    if (verdicts.empty()) return "no verdicts";
    std::vector<std::string> parts;
    for (const Verdict& v : verdicts) parts.push_back(shown_field(v.reviewer) + ": " + shown_field(v.verdict));
    return join(parts, "; ");
}

/// A comment's text after its heading: the first line there, the others
/// indented under it.
std::string indented_block(std::string_view text) {
    std::string out;
    bool first = true;
    for (std::string_view line : split(text, '\n')) {
        // The first line follows a heading that the caller has already written, so it gets no
        // indent. Each line ends with a newline, the last one too.
        out += (first ? "" : "        ") + shown_field(line) + "\n";
        first = false;
    }
    return out;
}

/// " (checks: ci: pass; lint: fail)", or nothing without checks.
std::string check_list(const std::vector<Check>& checks) {
    // The result brings its own leading space, so callers append it directly and a version without
    // checks leaves no gap.
    if (checks.empty()) return "";
    std::vector<std::string> parts;
    for (const Check& c : checks)
        parts.push_back(shown_field(c.name) + ": " + (c.verdict ? shown_field(*c.verdict) : "no verdict"));
    return " (checks: " + join(parts, "; ") + ")";
}

// substr stops at the end of the text, so an ID shorter than 12 characters comes back whole.
std::string short_id(std::string_view id) { return std::string(id.substr(0, 12)); }

// Being superseded is tested before the recorded state and so hides "closed" or "landed". Landed
// leaves the switch for the code below it, where a record without landing details gives the bare
// word.
std::string state_line(const VersionView& view) {
    const Record& record = view.record;
    if (view.superseded_by) return "superseded by v" + decimal(*view.superseded_by);
    switch (record.state) {
        case State::Open: return "open";
        case State::Closed:
            return record.reason ? "closed: " + shown_field(*record.reason) : "closed";
        case State::Landed: break;
    }
    if (!record.landing) return "landed";
    const Landing& l = *record.landing;
    return fill("landed on origin {} at {} ({})", {shown_field(l.destination), shown_field(l.landing_commit),
                                            shown_field(l.evidence)});
}

// The cases that break supply only the words before the reference name: DefaultBranch leads to
// "(merge-base with origin's HEAD, refs/heads/main at 1234567890ab)". Inferred returns a sentence
// of its own, because there the tip comes before the name.
std::string base_line(const Base& base) {
    std::string how;
    switch (base.how) {
        case BaseHow::Landing: how = "the landing on"; break;
        case BaseHow::FastForward: how = "the tip before the fast-forward of"; break;
        case BaseHow::Inferred:
            return fill("{} (merge-base with {}, inferred as the tip before the fast-forward of {})",
                        {base.commit, short_id(base.tip), shown_field(base.ref)});
        case BaseHow::DefaultBranch: how = "origin's HEAD,"; break;
        case BaseHow::Branch: how = "--base"; break;
    }
    return fill("{} (merge-base with {} {} at {})",
                {base.commit, how, shown_field(base.ref), short_id(base.tip)});
}

/// A stat line with its "+" and "-" run coloured as git colours them.
std::string stat_line(std::string_view line, const Palette& p) {
    // Searching from the right passes over a " | " inside the file name.
    std::size_t bar = line.rfind(" | ");
    std::size_t run = bar == std::string_view::npos ? bar : line.find_first_of("+-", bar + 3);
    // The closing summary, such as "2 files changed, 3 insertions(+)", has no bar and is written
    // without colour.
    if (run == std::string_view::npos || p.new_line.empty()) return shown_text(line);
    std::string out = shown_text(line.substr(0, run));
    // For " a.cc | 5 +++--" marks is "+++--" and minus is 3, so "+++" and "--" are painted apart.
    // With only "-" marks minus is 0 and paint adds nothing for the empty first part; with only
    // "+" marks the first substr takes them all.
    std::string_view marks = line.substr(run);
    std::size_t minus = marks.find('-');
    out += paint(p.new_line, p.reset, marks.substr(0, minus));
    if (minus != std::string_view::npos) out += paint(p.old_line, p.reset, marks.substr(minus));
    return out;
}

std::string hunk_header(std::string_view header, const Palette& p) {
    // The search starts behind the opening "@@ ". In "@@ -1,2 +1,3 @@ int f()" it finds position
    // 12, so the first 15 characters get the frag colour and " int f()" is left as the rest.
    std::size_t end = header.find(" @@", 3);
    if (end == std::string_view::npos) return paint(p.frag, p.reset, shown_field(header));
    std::string out = paint(p.frag, p.reset, shown_field(header.substr(0, end + 3)));
    std::string_view rest = header.substr(end + 3);
    // starts_with counts as 0 or 1 here, which drops one leading space; that space is written
    // again outside the colour.
    if (!rest.empty()) out += " " + paint(p.func, p.reset, shown_field(rest.substr(rest.starts_with(' '))));
    return out;
}

/// A comment block under its line: its first line after the heading, the
/// others indented below it.
std::string block(const std::string& gutter, std::string_view heading, std::string_view text,
                  const Palette& p) {
    // Each line is painted by itself, so the colour ends before the newline and the gutter stays
    // plain. A comment of two lines gives ">> ann: first" and then ">>     second", each after the
    // gutter.
    std::string out;
    bool first = true;
    for (std::string_view line : split(text, '\n')) {
        std::string shown = first ? ">> " + std::string(heading) + ": " + shown_field(line)
                                  : ">>     " + shown_field(line);
        out += gutter + paint(p.comment, p.reset, shown) + "\n";
        first = false;
    }
    return out;
}

std::string who(std::string_view reviewer, bool author) {
    return shown_field(reviewer) + (author ? " (author)" : "");
}

/// What stands under one line of the version: the comments on it, oldest
/// first, then those carried from earlier versions; each line after
/// `gutter`.
std::string under_line(const VersionView& view, const FileDiff& file, const DiffLine& line,
                       const std::string& gutter, const Palette& p) {
    std::string out;
    // Comments are taken from the discussion when there is one and otherwise from the reviews,
    // never from both, so one that is in both lists appears once.
    if (!view.discussion.empty()) {
        for (const Reply& reply : view.discussion)
            for (const InlineComment& c : reply.comments)
                if (sits_on(c, file, line)) out += block(gutter, who(reply.reviewer, reply.author), c.text, p);
    } else {
        for (const Review& review : view.reviews)
            for (const InlineComment& c : review.comments)
                if (sits_on(c, file, line)) out += block(gutter, shown_field(review.reviewer), c.text, p);
    }
    // Carried comments are matched by the line number on the version's side. Removed lines and
    // lines without such a number end here, and the loop below relies on that when it dereferences
    // new_line.
    if (line.kind == DiffLine::Removed || !line.new_line) return out;
    for (const Carried& c : view.carried) {
        if (c.line != *line.new_line || c.path != file_name(file)) continue;
        out += block(gutter,
                     fill("{} on v{}, {}", {who(c.reviewer, c.author), decimal(c.version),
                                            relative_age(view.now, c.date.seconds)}),
                     c.text, p);
    }
    return out;
}

std::string cut_line(std::string_view what, const Cut& cut) {
    return fill("[{} cut: {} bytes, the first {} shown]\n", {what, decimal(cut.size), decimal(cut.kept)});
}

/// Where git's own output ran past quill.view.maxOutput.
std::string output_cut_line(std::string_view what, const std::optional<std::uint64_t>& kept) {
    if (!kept) return {};
    return "[" + output_cut_text(what, *kept) + "]\n";
}

/// The width of the widest line number `file` shows.
std::size_t number_width(const FileDiff& file) {
    // Both sides count because the two columns share one width: 98 on the base's side and 104 on
    // the version's give 3. A file without any numbered line gives 1, the width of "0".
    std::uint64_t widest = 0;
    for (const Hunk& hunk : file.hunks) {
        for (const DiffLine& line : hunk.lines) {
            widest = std::max({widest, line.old_line.value_or(0), line.new_line.value_or(0)});
        }
    }
    return decimal(widest).size();
}

/// The two number columns before a diff line: the base's side, the version's.
std::string numbers(const DiffLine& line, std::size_t width) {
    auto column = [width](const std::optional<std::uint64_t>& number) {
        std::string text = number ? decimal(*number) : "";
        return std::string(width - text.size(), ' ') + text;
    };
    return column(line.old_line) + " " + column(line.new_line) + " ";
}

void render_diff(const VersionView& view, const Palette& p, bool line_numbers, std::string& out) {
    for (const FileDiff& file : view.diff.files) {
        for (const std::string& line : file.header) out += paint(p.meta, p.reset, shown_text(line)) + "\n";
        std::size_t width = line_numbers ? number_width(file) : 0;
        // As wide as what numbers writes, 2 * width + 2, so a comment starts in the column of the
        // "+" and "-" marks.
        std::string gutter = line_numbers ? std::string(2 * width + 2, ' ') : "";
        for (const Hunk& hunk : file.hunks) {
            out += hunk_header(hunk.header, p) + "\n";
            for (const DiffLine& line : hunk.lines) {
                if (line_numbers) out += numbers(line, width);
                switch (line.kind) {
                    case DiffLine::Added:
                        out += paint(p.new_line, p.reset, "+" + shown_text(line.text)) + "\n";
                        break;
                    case DiffLine::Removed:
                        out += paint(p.old_line, p.reset, "-" + shown_text(line.text)) + "\n";
                        break;
                    // The backslash is put in front here, as "+", "-" and the space are in the
                    // other cases, so text must come without its mark.
                    case DiffLine::NoNewline: out += "\\" + shown_text(line.text) + "\n"; break;
                    case DiffLine::Context:
                        out += paint(p.context, p.reset, " " + shown_text(line.text)) + "\n";
                        break;
                }
                out += under_line(view, file, line, gutter, p);
            }
        }
    }
}

/// "PATH:LINE:" as written, "-" before a removed line's number.
std::string address(const InlineComment& c) {
    return shown_field(c.path) + ":" + (c.removed ? "-" : "") + decimal(c.line) + ":";
}

void render_elsewhere(const VersionView& view, const Palette& p, std::string& out) {
    // Collected first, so that the heading is written only when there is something to put under
    // it.
    std::string listed;
    for (const Review& review : view.reviews) {
        for (const InlineComment& c : review.elsewhere) {
            listed += "    " + shown_field(review.reviewer) + ": " +
                      paint(p.comment, p.reset, address(c) + " " + indented_block(c.text));
        }
    }
    if (!listed.empty()) out += "\nComments on no line of this version:\n" + listed;
}

}  // namespace

std::string shown_field(std::string_view text) {
    std::string out;
    // Newline and tab are ASCII bytes, which never occur inside a longer UTF-8 character, so going
    // byte by byte splits none. With them escaped, a field cannot break its line or shift the
    // columns after it.
    for (char c : text) {
        if (c == '\n' || c == '\t') out += escaped(static_cast<char32_t>(c));
        else out += c;
    }
    return shown_text(out);
}

std::string shown_text(std::string_view text) {
    // Kept in a variable because the views taken in the loop point into it.
    std::string safe = printable(text);
    std::string out;
    out.reserve(safe.size());
    // Advances by whole code points, so an escape replaces a complete character and not one of its
    // bytes. The reserved size is only a start, as an escape may be longer than what it replaces.
    for (std::size_t i = 0; i < safe.size();) {
        CodePoint c = first_code_point(std::string_view(safe).substr(i));
        if (reorders(c.value)) out += escaped(c.value);
        else out.append(safe, i, c.length);
        i += c.length;
    }
    return out;
}

std::string relative_age(std::int64_t now, std::int64_t then) {
    // Must come before the subtraction, whose result is cast to an unsigned type: a negative one
    // would become a huge age.
    if (then > now) return "in the future";
    std::uint64_t s = static_cast<std::uint64_t>(now - then);
    auto ago = [](std::uint64_t n, std::string_view unit) {
        return decimal(n) + " " + std::string(unit) + (n == 1 ? "" : "s") + " ago";
    };
    // Each step rounds to the nearest unit, and the limit for leaving a unit lies above one of the
    // next, so "1 minute ago" never appears: 89 seconds stay "89 seconds ago", while 90 become (90
    // + 30) / 60 = 2 minutes.
    if (s < 90) return ago(s, "second");
    s = (s + 30) / 60;
    if (s < 90) return ago(s, "minute");
    s = (s + 30) / 60;
    if (s < 36) return ago(s, "hour");
    s = (s + 12) / 24;
    if (s < 14) return ago(s, "day");
    if (s < 70) return ago((s + 3) / 7, "week");
    if (s < 365) return ago((s + 15) / 30, "month");
    // s counts days by now. 400 days give (400 * 24 + 365) / 730 = 13 months, written "1 year, 1
    // month ago"; 365 days give 12, written "1 year ago".
    if (s < 1825) {
        // Years and months, rounded to the nearest month as git rounds them.
        std::uint64_t months = (s * 12 * 2 + 365) / (365 * 2);
        std::string years = decimal(months / 12) + (months / 12 == 1 ? " year" : " years");
        if (months % 12 == 0) return years + " ago";
        return years + ", " + ago(months % 12, "month");
    }
    return ago((s + 183) / 365, "year");
}

std::string render_show(const VersionView& view, const Palette& p, bool line_numbers) {
    std::string out;
    out += paint(p.commit, p.reset, fill("tag review/{}/v{} {}", {shown_field(view.series),
                                                                decimal(view.version), view.tag.id})) +
           "\n";
    out += fill("Series: {} v{} of v{}\n", {shown_field(view.series), decimal(view.version),
                                            decimal(view.latest)});
    out += "State:  " + state_line(view) + "\n";
    // A list that is present but empty means that nothing is needed and prints "may land"; an
    // absent list prints no line at all.
    if (view.landing_needs) {
        std::vector<std::string> needs;
        for (const std::string& need : *view.landing_needs) needs.push_back(shown_field(need));
        out += "Landing: " + (needs.empty() ? std::string("may land") : join(needs, "; ")) + "\n";
    }
    // A superseded version names no recorder, since its State line does not come from the record
    // either.
    if (view.record.state != State::Open && !view.superseded_by && view.record.recorder) {
        out += "Recorded: " + person(*view.record.recorder);
        if (view.record.recorded) out += " " + view.record.recorded->iso;
        out += "\n";
    }
    out += "Tagger: " + person(view.tag.tagger) + "\n";
    out += "Date:   " + view.tag.date.iso + "\n";
    out += "Commit: " + shown_field(view.tag.commit) + "\n";
    out += "Base:   " + base_line(view.base) + "\n";
    if (!view.tag.message.empty()) out += "\n" + indented(view.tag.message, "    ");
    if (view.tag.cut) out += "    " + cut_line("cover letter", *view.tag.cut);

    out += fill("\nCommits ({}):\n", {decimal(view.commits.size())});
    for (const Commit& c : view.commits) {
        out += "  " + paint(p.commit, p.reset, short_id(c.id)) + " " + shown_field(c.subject) + "\n";
    }
    out += output_cut_line("commits", view.cut_output.commits);
    if (!view.diff.stat.empty()) {
        out += "\n";
        for (std::string_view line : split(trim_trailing_newlines(view.diff.stat), '\n'))
            out += stat_line(line, p) + "\n";
    }
    if (view.for_reviewer) {
        const ForReviewer& f = *view.for_reviewer;
        if (!f.last) {
            out += fill("\n{} replied to no earlier version\n", {shown_field(f.reviewer)});
        } else {
            out += fill("\nSince {}'s last review: v{} ({})\n",
                        {shown_field(f.reviewer), decimal(f.last->version),
                         f.last->verdict ? shown_field(*f.last->verdict) : "no verdict"});
        }
    }
    if (view.range_diff) {
        out += fill("\nRange-diff from v{}:\n", {decimal(view.range_diff->from)});
        // The prefix is empty, so the layout stays as it is; the call is there to escape each
        // line.
        out += indented(view.range_diff->text, "");
        out += output_cut_line("range-diff", view.cut_output.range_diff);
    }
    if (!view.diff.files.empty()) {
        out += "\n";
        render_diff(view, p, line_numbers, out);
    }
    // Stands outside the test for files, so the notice appears even when no file of the diff is
    // left to show.
    if (view.cut_output.diff) out += "\n" + output_cut_line("diff", view.cut_output.diff);
    out += "\nReviews of v" + decimal(view.version) + ":";
    out += view.reviews.empty() ? " none\n" : "\n";
    for (const Review& review : view.reviews) {
        std::string verdict = review.verdict ? shown_field(*review.verdict) : "no verdict";
        out += "\n" + paint(p.commit, p.reset, shown_field(review.reviewer)) + ": " + verdict + "\n";
        out += indented(review.text, "    ");
        // Lists the review's comments by address, including those that under_line has already set
        // into the diff.
        for (const InlineComment& c : review.comments) {
            out += paint(p.comment, p.reset, "    " + address(c) + " " + indented_block(c.text));
        }
        if (review.cut) out += "    " + cut_line("note", *review.cut);
    }
    if (!view.discussion.empty()) {
        out += "\nDiscussion of v" + decimal(view.version) + ", oldest first:\n";
        for (const Reply& reply : view.discussion) {
            out += fill("\n{} {} ({}): {}\n",
                        {paint(p.commit, p.reset, who(reply.reviewer, reply.author)), reply.date.iso,
                         relative_age(view.now, reply.date.seconds),
                         reply.verdict ? shown_field(*reply.verdict) : "no verdict"});
            if (!reply.text.empty()) out += indented(reply.text, "    ");
            for (const InlineComment& c : reply.comments) {
                // indented_block ends its lines itself, so no newline is added here.
                out += paint(p.comment, p.reset, "    " + address(c) + " " + indented_block(c.text));
            }
        }
    }
    render_elsewhere(view, p, out);
    if (!view.checks.empty()) out += "\nChecks of v" + decimal(view.version) + ":\n";
    for (const Check& check : view.checks) {
        std::string verdict = check.verdict ? shown_field(*check.verdict) : "no verdict";
        out += "\n" + paint(p.commit, p.reset, shown_field(check.name)) + ": " + verdict;
        if (check.date) out += " " + check.date->iso;
        out += "\n" + indented(check.text, "    ");
    }
    if (!view.earlier.empty()) {
        out += "\nEarlier versions:\n";
        for (const Earlier& e : view.earlier) {
            // Gives lines such as "  v2: ann: yes (checks: ci: pass)".
            out += fill("  v{}: {}{}\n", {decimal(e.version), verdict_list(e.verdicts), check_list(e.checks)});
        }
    }
    return out;
}

std::string render_inbox(const Inbox& inbox, const Palette& p) {
    auto again = [](const InboxEntry& e) -> std::string {
        if (!e.last_reviewed) return "";
        return fill("  re-review since v{} ({})",
                    {decimal(e.last_reviewed->version),
                     e.last_reviewed->verdict ? shown_field(*e.last_reviewed->verdict) : "no verdict"});
    };
    struct Row {
        std::string version, state, tagger, age, subject, verdicts, again;
    };
    // The rows are built completely before any is written, because a column cannot be padded until
    // its widest cell is known.
    std::vector<Row> rows;
    std::size_t widths[4] = {0, 0, 0, 0};
    auto width = [](std::string_view s) {
        std::size_t n = 0;
        // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes
        // long, counts as one.
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    bool states = false;
    for (const InboxEntry& e : inbox.entries) {
        // The values follow the order of Row's fields. The "]" closes the bracket that is opened
        // when the row is written, which leaves the checks behind it: "[ann: yes] (checks: ci:
        // pass)".
        Row row{shown_field(e.series) + "/v" + decimal(e.version), state_name(e.record.state),
                shown_field(e.tag.tagger.name), relative_age(inbox.now, e.tag.date.seconds),
                shown_field(e.subject), verdict_list(e.verdicts) + "]" + check_list(e.checks), again(e)};
        // A single entry that is not open turns the state column on for all rows.
        states = states || e.record.state != State::Open;
        std::string_view cells[4] = {row.version, row.state, row.tagger, row.age};
        for (int i = 0; i < 4; ++i) widths[i] = std::max(widths[i], width(cells[i]));
        rows.push_back(std::move(row));
    }
    std::string out;
    auto cell = [&](std::string_view s, std::size_t w) {
        // w is the largest width in its column, so the difference cannot fall below zero; the 2 is
        // the gap between columns.
        return std::string(s) + std::string(w - width(s) + 2, ' ');
    };
    for (const Row& row : rows) {
        // Padded by hand rather than with cell, because width would also count the bytes of the
        // colour sequences around the painted version.
        out += paint(p.commit, p.reset, row.version) + std::string(widths[0] - width(row.version) + 2, ' ');
        if (states) out += cell(row.state, widths[1]);
        out += cell(row.tagger, widths[2]) + cell(row.age, widths[3]) + row.subject + "  [" +
               row.verdicts + row.again + "\n";
    }
    return out;
}

}  // namespace quill::view
