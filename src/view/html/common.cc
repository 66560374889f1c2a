/*
 * Renders the small pieces of HTML that several pages share, each appended to the Markup the
 * caller passes in. Fixed markup goes through tag, while names, reasons and verdicts go through
 * text or link. Larger pieces are built from smaller ones: the verdict summary uses reviewer links
 * and badges, and the record paragraph uses the state word, the short ID and the time element.
 * record_sentence words the same record as a plain string, so a change of wording in one usually
 * belongs in the other too.
 */
#include "view/html/common.h"

#include <chrono>

#include "support/text.h"
#include "view/html/paths.h"

namespace quill::html {

void series_link(Markup& m, std::string_view series) {
    if (std::optional<std::string> page = series_page(series)) m.link(*page, series);
    else m.text(series);
}

void version_link(Markup& m, std::string_view series, std::uint64_t version) {
    std::string label = std::string(series) + "/v" + decimal(version);
    if (std::optional<std::string> page = version_page(series, version)) m.link(*page, label);
    else m.text(label);
}

void reviewer_link(Markup& m, std::string_view reviewer) {
    if (std::optional<std::string> page = reviewer_page(reviewer)) m.link(*page, reviewer);
    else m.text(reviewer);
}

void verdict_badge(Markup& m, std::string_view verdict) {
    // Indexed by the numeric value of the tone, so the order must match the enumerators that
    // verdict_tone returns, and a further tone needs a further entry.
    static constexpr std::string_view kClass[] = {"verdict good", "verdict bad", "verdict"};
    m.tag("<span class=\"").tag(kClass[static_cast<int>(view::verdict_tone(verdict))]);
    m.tag("\">").text(verdict).tag("</span>");
}

void verdict_summary(Markup& m, const std::vector<view::Verdict>& verdicts) {
    if (verdicts.empty()) {
        m.tag("<span class=\"muted\">none</span>");
        return;
    }
    bool first = true;
    for (const view::Verdict& v : verdicts) {
        if (!first) m.tag(", ");
        first = false;
        reviewer_link(m, v.reviewer);
        m.tag(": ");
        verdict_badge(m, v.verdict);
    }
}

void check_summary(Markup& m, const std::vector<view::Check>& checks) {
    // Without checks not even the separator is written, so a caller can append this after the
    // verdicts unconditionally.
    if (checks.empty()) return;
    m.tag(" <span class=\"checks\">· checks: ");
    bool first = true;
    for (const view::Check& c : checks) {
        if (!first) m.tag(", ");
        first = false;
        m.text(c.name).tag(": ");
        if (c.verdict) verdict_badge(m, *c.verdict);
        else m.tag("<span class=\"muted\">no verdict</span>");
    }
    m.tag("</span>");
}

void state_word(Markup& m, view::State state) {
    // The same word is both the CSS class and the visible text, so renaming a state also changes
    // what a stylesheet must select.
    m.tag("<span class=\"state ").tag(view::state_name(state)).tag("\">");
    m.tag(view::state_name(state)).tag("</span>");
}

void person(Markup& m, const view::Person& who) {
    m.text(who.name);
    // The angle brackets are ready-made character references and therefore go through tag, not
    // text.
    if (!who.email.empty()) m.tag(" &lt;").text(who.email).tag("&gt;");
}

void moment(Markup& m, const view::When& when) {
    m.tag("<time").attr("datetime", when.iso).tag(">");
    m.text(utc_minute(when.seconds)).tag("</time>");
}

void short_id(Markup& m, std::string_view id) {
    m.tag("<code").attr("title", id).tag(">").text(id.substr(0, 7)).tag("</code>");
}

void record_words(Markup& m, const view::Record& record, std::string_view landed) {
    if (record.state == view::State::Open) return;
    m.tag("<p class=\"record\">");
    state_word(m, record.state);
    if (const auto& l = record.landing) {
        std::string_view branch = l->destination;
        // 11 is the length of "refs/heads/": "refs/heads/main" shows as "main", a destination
        // outside that prefix stays whole, and the title carries the full name either way.
        if (branch.starts_with("refs/heads/")) branch.remove_prefix(11);
        m.tag(" on <code").attr("title", l->destination).tag(">").text(branch).tag("</code> at ");
        short_id(m, l->landing_commit);
    }
    if (record.recorder) {
        m.tag(" by ").text(record.recorder->name);
    }
    if (record.recorded) {
        m.tag(", ");
        moment(m, *record.recorded);
    }
    if (const auto& l = record.landing) {
        // A fast-forward creates no commit of its own, so the landing commit is then the series'
        // own latest commit; a different one is taken for a merge.
        m.tag(" (").tag(l->landing_commit == landed ? "fast-forward" : "merge");
        if (l->evidence != "reachable") m.tag(", ").text(l->evidence);
        m.tag(")");
    }
    if (record.reason) m.tag(": ").text(*record.reason);
    // The disposition is the fallback, shown only when neither a landing nor a reason explains the
    // state.
    if (!record.landing && !record.reason && !record.disposition.empty())
        m.tag(": <code>").text(record.disposition).tag("</code>");
    m.tag("</p>\n");
}

// Unlike record_words, this returns the state name for an open record too, and leaves out the date
// and the disposition. The result is not escaped, which is left to the caller.
std::string record_sentence(const view::Record& record, std::string_view landed) {
    std::string out = view::state_name(record.state);
    if (const auto& l = record.landing) {
        std::string_view branch = l->destination;
        if (branch.starts_with("refs/heads/")) branch.remove_prefix(11);
        out += " on " + std::string(branch) + " at " + l->landing_commit.substr(0, 7);
    }
    if (record.recorder) out += " by " + record.recorder->name;
    if (const auto& l = record.landing) {
        out += l->landing_commit == landed ? " (fast-forward" : " (merge";
        if (l->evidence != "reachable") out += ", " + l->evidence;
        out += ")";
    }
    if (record.reason) out += ": " + *record.reason;
    return out;
}

std::string footer(const Made& made) {
    return "Made by git quill-view html at " + utc_minute(made.now) + ".";
}

std::string utc_minute(std::int64_t seconds) {
    using namespace std::chrono;
    sys_seconds at{std::chrono::seconds(seconds)};
    // floor rounds towards the past, so the time of day is not negative even before 1970: -1 gives
    // 1969-12-31 23:59. For 90061 the day is 1970-01-02 and the rest 01:01:01, whose seconds are
    // dropped.
    sys_days day = floor<days>(at);
    year_month_day date(day);
    hh_mm_ss time(at - day);
    auto two = [](long long n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return std::to_string(static_cast<int>(date.year())) + "-" +
           two(static_cast<unsigned>(date.month())) + "-" + two(static_cast<unsigned>(date.day())) +
           " " + two(time.hours().count()) + ":" + two(time.minutes().count()) + " UTC";
}

}  // namespace quill::html
