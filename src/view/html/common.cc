/*
 * Writes the small pieces of markup that several pages repeat, appending them to the caller's
 * Markup in the order of the calls. Names that have no page of their own come out as plain text
 * instead of a link. Text from the repository goes through text() or link(), which escape it;
 * tag() writes its argument as it stands.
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
        m.tag(": <span class=\"verdict\">").text(v.verdict).tag("</span>");
    }
}

void state_word(Markup& m, view::State state) {
    // The state name goes through tag() both as a class and as the word shown, so it must stay
    // free of spaces and markup characters.
    m.tag("<span class=\"state ").tag(view::state_name(state)).tag("\">");
    m.tag(view::state_name(state)).tag("</span>");
}

void person(Markup& m, const view::Person& who) {
    m.text(who.name);
    if (!who.email.empty()) m.tag(" &lt;").text(who.email).tag("&gt;");
}

std::string footer(const Made& made) {
    return "Made by git quill-view html at " + utc_minute(made.now) + ".";
}

// The day is floored, not cut towards zero, so that times before 1970 keep a positive time of day:
// -60 gives 1969-12-31 23:59 UTC. Seconds are dropped: 90061 gives 1970-01-02 01:01 UTC.
std::string utc_minute(std::int64_t seconds) {
    using namespace std::chrono;
    sys_seconds at{std::chrono::seconds(seconds)};
    sys_days day = floor<days>(at);
    year_month_day date(day);
    hh_mm_ss time(at - day);
    auto two = [](long n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return std::to_string(static_cast<int>(date.year())) + "-" +
           two(static_cast<unsigned>(date.month())) + "-" + two(static_cast<unsigned>(date.day())) +
           " " + two(time.hours().count()) + ":" + two(time.minutes().count()) + " UTC";
}

}  // namespace quill::html
