/*
 * Checks the wording shared by the pages and feeds: how a landing or closing record reads, and how
 * a verdict is badged. A record is given together with the version's tip, and the same record is
 * written twice, as markup through a Markup object and as a plain sentence. The expected texts are
 * compared whole, so a change in a space, a class or the escaping fails here.
 */
#include "view/html/common.h"

#include <gtest/gtest.h>

#include <string>

namespace quill::html {
namespace {

// The version's tip and a different commit. Whether the landed commit equals the tip is what
// decides between "fast-forward" and "merge" in the expected texts, and the first seven digits are
// the short ID.
constexpr std::string_view kTip = "7ade0521c0ffee0000000000000000000000beef";
constexpr std::string_view kMerge = "3e1e0000000000000000000000000000000000aa";

// Builds a landing on main of the version with tip kTip. The recorder's name has angle brackets,
// which the page must escape and the feed must leave alone.
view::Record landed(std::string_view commit, std::string evidence) {
    view::Record r;
    r.state = view::State::Landed;
    r.landing = view::Landing{"refs/heads/main", std::string(kTip), std::string(commit), std::move(evidence)};
    r.recorder = view::Person{"Ada <A>", "ada@example.org"};
    r.recorded = view::When{1798176600, 0, "2026-12-25T05:30:00+00:00"};
    return r;
}

// A record as a sentence on the pages (short IDs, the full ones in titles,
// the time a <time>) and in the feeds (plain text).
TEST(HtmlRecords, ALandingOrAClosingReadsAsASentence) {
    view::Record closed;
    closed.state = view::State::Closed;
    closed.reason = "not needed <any more>";
    closed.recorder = view::Person{"Bea", "bea@example.org"};
    // The same instant as in landed, recorded an hour east of UTC. The datetime attribute keeps
    // the recorded +01:00, while the visible time is converted to 05:30 UTC.
    closed.recorded = view::When{1798176600, 60, "2026-12-25T06:30:00+01:00"};
    // With neither recorder nor reason, the sentence must leave out the name and time. The page
    // then shows the disposition as code, and the feed only the state.
    view::Record anonymous;
    anonymous.state = view::State::Closed;
    anonymous.disposition = "closed";
    struct Case {
        std::string what;
        view::Record record;
        std::string page, feed;
    };
    const std::string at = "<code title=\"refs/heads/main\">main</code> at <code title=\"";
    const std::string when = "<time datetime=\"2026-12-25T05:30:00+00:00\">2026-12-25 05:30 UTC</time>";
    // Evidence of "reachable" goes unmentioned, while "maintainer-attested" is added after the
    // kind of landing. The feed leaves out the time in each case.
    const Case cases[] = {
        {"fast-forward", landed(kTip, "reachable"),
         "<p class=\"record\"><span class=\"state landed\">landed</span> on " + at + std::string(kTip) +
             "\">7ade052</code> by Ada &lt;A&gt;, " + when + " (fast-forward)</p>\n",
         "landed on main at 7ade052 by Ada <A> (fast-forward)"},
        {"merge", landed(kMerge, "reachable"),
         "<p class=\"record\"><span class=\"state landed\">landed</span> on " + at + std::string(kMerge) +
             "\">3e1e000</code> by Ada &lt;A&gt;, " + when + " (merge)</p>\n",
         "landed on main at 3e1e000 by Ada <A> (merge)"},
        {"attested", landed(kMerge, "maintainer-attested"),
         "<p class=\"record\"><span class=\"state landed\">landed</span> on " + at + std::string(kMerge) +
             "\">3e1e000</code> by Ada &lt;A&gt;, " + when + " (merge, maintainer-attested)</p>\n",
         "landed on main at 3e1e000 by Ada <A> (merge, maintainer-attested)"},
        {"closed", closed,
         "<p class=\"record\"><span class=\"state closed\">closed</span> by Bea, <time "
         "datetime=\"2026-12-25T06:30:00+01:00\">2026-12-25 05:30 UTC</time>: not needed &lt;any more&gt;</p>\n",
         "closed by Bea: not needed <any more>"},
        {"no recorder", anonymous,
         "<p class=\"record\"><span class=\"state closed\">closed</span>: <code>closed</code></p>\n",
         "closed"},
    };
    for (const Case& c : cases) {
        Markup m{"index.html"};
        record_words(m, c.record, kTip);
        EXPECT_EQ(m.take(), c.page) << c.what;
        EXPECT_EQ(record_sentence(c.record, kTip), c.feed) << c.what;
    }
    // A record with nothing set is neither landed nor closed, so it must write nothing, not even
    // an empty paragraph.
    Markup open{"index.html"};
    record_words(open, view::Record{}, kTip);
    EXPECT_EQ(open.take(), "");
}

// Coloured by meaning, whatever the case, with the word always written.
TEST(HtmlVerdicts, ABadgeSaysItsWordInTheToneOfItsMeaning) {
    // The whole word has to match: "approved" gets no tone although "approve" does. A word without
    // a known meaning, "ok" included, keeps the plain class.
    const std::pair<std::string, std::string> cases[] = {
        {"approve", "verdict good"}, {"Approve", "verdict good"}, {"pass", "verdict good"},
        {"rework", "verdict bad"},   {"reject", "verdict bad"},   {"NEEDS-WORK", "verdict bad"},
        {"fail", "verdict bad"},     {"ok", "verdict"},           {"comment", "verdict"},
        {"approved", "verdict"},     {"<b>x</b>", "verdict"},
    };
    for (const auto& [word, tone] : cases) {
        Markup m{"index.html"};
        verdict_badge(m, word);
        std::string shown = word == "<b>x</b>" ? "&lt;b&gt;x&lt;/b&gt;" : word;
        EXPECT_EQ(m.take(), "<span class=\"" + tone + "\">" + shown + "</span>") << word;
    }
}

}  // namespace
}  // namespace quill::html
