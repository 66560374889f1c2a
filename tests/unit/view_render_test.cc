// git-quill-view's grammar, filters and renderers, on models made by hand.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "view/grammar.h"
#include "view/inbox.h"
#include "view/json.h"
#include "view/terminal.h"
#include "view/text.h"

namespace quill::view {
namespace {

TEST(ViewGrammar, CommandsAndOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;  ///< what was understood; "usage" for the usage error
    };
    // Turns the outcome of a parse into one short line, so that a single table can cover help,
    // errors and the three commands. Only options that were set are named, in a fixed order that
    // does not depend on the order of the arguments.
    auto describe = [](const Result<Invocation>& got) -> std::string {
        // An error with any other message is returned as that message, so a row expecting `usage`
        // fails and shows what came instead.
        if (!got) return got.error().message() == kUsage ? "usage" : got.error().message();
        if (std::holds_alternative<Help>(*got)) return "help";
        // An unset colour prints nothing, which keeps it distinct from an explicit `--color=auto`.
        auto color = [](const Output& o) -> std::string {
            if (!o.color) return "";
            return *o.color == ColorWhen::Always ? " always" : *o.color == ColorWhen::Never ? " never" : " auto";
        };
        if (const auto* s = std::get_if<ShowOf>(&*got)) {
            const ShowRequest& r = s->request;
            return "show " + r.series + (r.version ? " v" + std::to_string(*r.version) : "") +
                   (r.since ? " since " + std::to_string(*r.since) : "") + (r.branch ? " base " + *r.branch : "") +
                   (s->line_numbers ? " numbers" : "") + (s->output.json ? " json" : "") + color(s->output);
        }
        if (const auto* r = std::get_if<ReviewOf>(&*got)) {
            return "review " + r->request.series +
                   (r->request.version ? " v" + std::to_string(*r->request.version) : "") + " as " + r->reviewer;
        }
        // The last alternative left. `std::get` throws if the variant holds something else, so a
        // new command needs its own branch above.
        const auto& i = std::get<InboxOf>(*got);
        return "inbox" + (i.reviewer ? " reviewer " + *i.reviewer : "") + (i.tagger ? " tagger " + *i.tagger : "") +
               (i.all ? " all" : "") + (i.output.json ? " json" : "") + color(i.output);
    };
    // A version is `v` and a number without leading zeros, from 1 up; `v0`, `v01` and a number too
    // large for its type are all refused. `--since` takes the same form, so a bare `1` fails. An
    // option given twice is an error, and so are `--color` and `--no-color` together, instead of
    // the last one winning. Help is accepted only when it stands alone.
    const Case cases[] = {
        {{"-h"}, "help"},
        {{"--help"}, "help"},
        {{"-h", "show"}, "usage"},
        {{}, "usage"},
        {{"show", "topic"}, "show topic"},
        {{"show", "topic/v3"}, "show topic v3"},
        {{"show", "topic/v3", "--since", "v1", "--base", "dev", "--json"}, "show topic v3 since 1 base dev json"},
        {{"show", "topic", "--json", "--base", "refs/heads/x"}, "show topic base refs/heads/x json"},
        {{"show", "topic", "--color"}, "show topic always"},
        {{"show", "topic", "--color=never"}, "show topic never"},
        {{"show", "topic", "--color=auto"}, "show topic auto"},
        {{"show", "topic", "--no-color"}, "show topic never"},
        {{"show", "topic", "--color", "--no-color"}, "usage"},
        {{"show", "topic", "--color=rainbow"}, "usage"},
        {{"show", "topic/v0"}, "usage"},
        {{"show", "topic/v01"}, "usage"},
        {{"show", "topic/vx"}, "usage"},
        {{"show", "topic/v99999999999999999999"}, "usage"},
        {{"show", "topic", "--since", "1"}, "usage"},
        {{"show", "topic", "--since"}, "usage"},
        {{"show", "topic", "--base"}, "usage"},
        {{"show", "topic", "--json", "--json"}, "usage"},
        {{"show", "topic", "extra"}, "usage"},
        {{"show", "--json"}, "usage"},
        {{"show"}, "usage"},
        {{"inbox"}, "inbox"},
        {{"inbox", "--all", "--json"}, "inbox all json"},
        {{"inbox", "--reviewer", "qa", "--tagger", "ada"}, "inbox reviewer qa tagger ada"},
        {{"inbox", "--reviewer"}, "usage"},
        {{"inbox", "--all", "--all"}, "usage"},
        {{"inbox", "topic"}, "usage"},
        {{"inbox", "--since", "v1"}, "usage"},
        {{"list", "--open"}, "usage"},
        {{"show", "topic", "--line-numbers"}, "show topic numbers"},
        {{"show", "topic/v2", "--json", "--line-numbers"}, "show topic v2 numbers json"},
        {{"show", "topic", "--line-numbers", "--line-numbers"}, "usage"},
        {{"inbox", "--line-numbers"}, "usage"},
        {{"review", "topic", "--as", "qa"}, "review topic as qa"},
        {{"review", "topic/v3", "--as", "qa"}, "review topic v3 as qa"},
        {{"review", "topic"}, "usage"},
        {{"review", "topic", "--as"}, "usage"},
        {{"review", "topic", "--as", "qa", "--as", "lee"}, "usage"},
        {{"review", "topic", "--as", "qa", "--json"}, "usage"},
        {{"review", "topic", "--as", "qa", "--since", "v1"}, "usage"},
        {{"review", "topic/v0", "--as", "qa"}, "usage"},
        {{"review", "--as", "qa"}, "usage"},
        {{"review"}, "usage"},
    };
    // The arguments are put in brackets for the failure message, so that empty or missing ones can
    // be told apart.
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " [" + a + "]";
        EXPECT_EQ(describe(parse(c.args)), c.shown) << line;
    }
}

TEST(ShownText, ControlsFromOthersAreVisible) {
    struct Case {
        std::string text;
        std::string as_text;   ///< shown_text: line feed and tab kept
        std::string as_field;  ///< shown_field: on one line
    };
    // CR followed by LF is kept in text, but a lone CR, which would let a line overwrite itself on
    // a terminal, is escaped; a field escapes both, since it must stay on one line. The byte ff is
    // not UTF-8 and becomes the replacement character. Some literals are split in two because a
    // hex escape takes in the hex digits after it: `\x9b31` would be read as one number.
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"\x1b[2J", "\\u{1b}[2J", "\\u{1b}[2J"},
        {"\x1b]0;title\x07", "\\u{1b}]0;title\\u{7}", "\\u{1b}]0;title\\u{7}"},
        {"a\nb\tc", "a\nb\tc", "a\\u{a}b\\u{9}c"},
        {"cr\rover", "cr\\u{d}over", "cr\\u{d}over"},
        {"crlf\r\n", "crlf\r\n", "crlf\\u{d}\\u{a}"},
        {"\xc2\x9b" "31m", "\\u{9b}31m", "\\u{9b}31m"},  // C1 CSI
        {"\x7f\x08", "\\u{7f}\\u{8}", "\\u{7f}\\u{8}"},
        {"\xff bad", "\xef\xbf\xbd bad", "\xef\xbf\xbd bad"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
        // Characters that reorder what is around them.
        {"a\xe2\x80\xae" "b", "a\\u{202e}b", "a\\u{202e}b"},  // RIGHT-TO-LEFT OVERRIDE
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u{2066}x\\u{2069}", "\\u{2066}x\\u{2069}"},  // isolates
        {"\xe2\x80\x8f\xd8\x9c", "\\u{200f}\\u{61c}", "\\u{200f}\\u{61c}"},  // marks
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_text(c.text), c.as_text) << c.text;
        EXPECT_EQ(shown_field(c.text), c.as_field) << c.text;
    }
}

TEST(RelativeAge, AsGitCounts) {
    const std::int64_t now = 1'000'000'000;
    struct Case {
        std::int64_t ago;
        std::string shown;
    };
    // Units are rounded, not cut: 90 seconds is 1.5 minutes and shows as 2, while 89 stays in
    // seconds. Each unit runs past its natural end, so a full hour is still 60 minutes and a full
    // day 24 hours. 545 days is 17.9 months, rounded to 18, hence 1 year, 6 months. From about
    // five years on the months are dropped: 2000 days is near 66 months but shows as 5 years.
    const Case cases[] = {
        {0, "0 seconds ago"},        {1, "1 second ago"},        {89, "89 seconds ago"},
        {90, "2 minutes ago"},       {3600, "60 minutes ago"},   {5400, "2 hours ago"},
        {86400, "24 hours ago"},     {2 * 86400, "2 days ago"},  {20 * 86400, "3 weeks ago"},
        {100 * 86400, "3 months ago"}, {364 * 86400, "12 months ago"}, {366 * 86400, "1 year ago"},
        {400 * 86400, "1 year, 1 month ago"}, {545 * 86400, "1 year, 6 months ago"},
        {730 * 86400, "2 years ago"}, {800 * 86400, "2 years, 2 months ago"},
        {1824 * 86400, "5 years ago"}, {2000 * 86400, "5 years ago"}, {-5, "in the future"},
    };
    // The function takes two times, so the ago of -5 becomes a date five seconds after `now`.
    for (const Case& c : cases) EXPECT_EQ(relative_age(now, now - c.ago), c.shown) << c.ago;
}

// Builds the least an entry needs for the filters and renderers. The date and subject keep their
// defaults, and tests that print them set them afterwards.
InboxEntry entry(std::string series, State state, std::string tagger, std::string email,
                 std::vector<Verdict> verdicts) {
    InboxEntry e;
    e.series = std::move(series);
    e.version = 1;
    e.record.state = state;
    e.tag.tagger = {std::move(tagger), std::move(email)};
    e.verdicts = std::move(verdicts);
    return e;
}

TEST(InboxFilters, ReviewerAndTagger) {
    Inbox all;
    // The entries differ in what the filters look at: state, tagger name, the e-mail's local part
    // and who has given a verdict. Each series name is one letter, so a result can be written as a
    // short string.
    all.entries = {entry("a", State::Open, "Ada L", "ada@x.org", {}),
                   entry("b", State::Open, "Bob", "bob@x.org", {{"qa", "approve"}}),
                   entry("c", State::Landed, "Bob", "bob@x.org", {}),
                   entry("d", State::Open, "Carol", "qa@x.org", {}),
                   entry("e", State::Open, "qa", "e@x.org", {{"other", "ok"}})};
    struct Case {
        std::string reviewer, tagger;
        std::string kept;
    };
    const Case cases[] = {
        {"qa", "", "a"},      // b has qa's verdict; c is landed; d and e are qa's own tags
        {"ada", "", "bde"},
        {"", "Bob", "bc"},
        {"", "bob", "bc"},    // the e-mail's local part
        {"", "Ada", ""},      // a name is matched whole
        {"", "x.org", ""},
        {"ada", "Bob", "b"},
    };
    for (const Case& c : cases) {
        // The filters remove entries in place, so each row works on a fresh copy; an empty name in
        // the table skips that filter.
        Inbox kept = all;
        if (!c.reviewer.empty()) waiting_for(kept, c.reviewer);
        if (!c.tagger.empty()) tagged_by(kept, c.tagger);
        std::string names;
        for (const InboxEntry& e : kept.entries) names += e.series;
        EXPECT_EQ(names, c.kept) << c.reviewer << "/" << c.tagger;
    }
}

// One landed version with something in most sections, shared by the terminal and JSON tests. The
// commit subject and the comment carry escape sequences, so both renderers must deal with them.
// Tests that need another shape change their own copy; a change here alters the expected text in
// several tests.
VersionView sample() {
    VersionView v;
    v.series = "topic";
    v.version = 2;
    v.latest = 2;
    v.record.state = State::Landed;
    v.record.disposition = "landed\n...";
    v.record.landing = Landing{"refs/heads/main", "t1", "c1", "reachable"};
    v.tag = {"tag1", "c1", {"Ada", "ada@x"}, {0, 0, "1970-01-01T00:00:00+00:00"}, "Cover\n\nbody", std::nullopt};
    v.base = {"b1", BaseHow::Landing, "refs/heads/main", "t1"};
    v.commits = {{"c0", "first", {"Ada", "ada@x"}}, {"c1", "second \x1b[1m", {"Ada", "ada@x"}}};
    v.diff.stat = " f | 1 +\n";
    FileDiff file;
    file.old_path = "f";
    file.new_path = "f";
    file.header = {"diff --git a/f b/f", "--- a/f", "+++ b/f"};
    // The numbers after a line's text are its old and new line. An added line has no old number,
    // and renderers must cope with the missing one.
    file.hunks = {{"@@ -1 +1,2 @@ ctx", {{DiffLine::Context, "one", 1, 1}, {DiffLine::Added, "\ttwo", std::nullopt, 2}}}};
    v.diff.files = {file};
    v.range_diff = RangeDiff{1, "1:  aaa = 1:  bbb first"};
    Review r;
    r.reviewer = "qa";
    r.verdict = "approve";
    // The note as written, followed by the parts it splits into. They are filled in by hand
    // because the renderers do not parse the note themselves.
    r.note = "f:2: nice\nVerdict: approve";
    r.text = "Verdict: approve";
    r.comments = {{"f", 2, "nice \x1b[5m"}};
    v.reviews = {r};
    v.earlier = {{1, "tag0", {{"qa", "rework"}, {"lee", "ok"}}, {}}};
    return v;
}

// An empty palette yields plain text, so the whole output can be compared, including the order of
// sections and the blank lines between them. The comment is expected twice: under its diff line
// after `>>`, and in the review with its path and line.
TEST(RenderShow, PlainTextInOrder) {
    EXPECT_EQ(render_show(sample(), Palette{}),
              "tag review/topic/v2 tag1\n"
              "Series: topic v2 of v2\n"
              "State:  landed on origin refs/heads/main at c1 (reachable)\n"
              "Tagger: Ada <ada@x>\n"
              "Date:   1970-01-01T00:00:00+00:00\n"
              "Commit: c1\n"
              "Base:   b1 (merge-base with the landing on refs/heads/main at t1)\n"
              "\n    Cover\n\n    body\n"
              "\nCommits (2):\n  c0 first\n  c1 second \\u{1b}[1m\n"
              "\n f | 1 +\n"
              "\nRange-diff from v1:\n1:  aaa = 1:  bbb first\n"
              "\ndiff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1,2 @@ ctx\n one\n+\ttwo\n>> qa: nice \\u{1b}[5m\n"
              "\nReviews of v2:\n\nqa: approve\n    Verdict: approve\n    f:2: nice \\u{1b}[5m\n"
              "\nEarlier versions:\n  v1: qa: rework; lee: ok\n");
}

TEST(RenderShow, LineNumbersOfBothSidesAndCommentsOnNoLine) {
    VersionView v = sample();
    v.diff.files[0].hunks = {{"@@ -9,2 +9,2 @@",
                              {{DiffLine::Context, "nine", 9, 9},
                               {DiffLine::Removed, "ten", 10, std::nullopt},
                               {DiffLine::Added, "10", std::nullopt, 10},
                               {DiffLine::NoNewline, " No newline at end of file", std::nullopt, std::nullopt}}}};
    v.reviews[0].comments = {{"f", 10, "new ten", false}, {"f", 10, "old ten", true}};
    v.reviews[0].elsewhere = {{"f", 99, "beyond", false}, {"g\x1b", 3, "no such file", true}};
    std::string out = render_show(v, Palette{}, true);
    // Each number column is as wide as the longest number, here 2, and is blank for a side the
    // line does not have. Two columns with a space after each take 6 characters, so comments and
    // the no-newline marker are indented by 6 to line up with the diff's text.
    EXPECT_NE(out.find("@@ -9,2 +9,2 @@\n"
                       " 9  9  nine\n"
                       "10    -ten\n"
                       "      >> qa: old ten\n"
                       "   10 +10\n"
                       "      >> qa: new ten\n"
                       "      \\ No newline at end of file\n"),
              std::string::npos)
        << out;
    // Comments that match no shown line get a section of their own after the reviews, instead of
    // being lost. A comment on the old side is written with a minus, and the path is escaped like
    // any other text from outside.
    EXPECT_NE(out.find("    f:-10: old ten\n"
                       "\nComments on no line of this version:\n"
                       "    qa: f:99: beyond\n"
                       "    qa: g\\u{1b}:-3: no such file\n"
                       "\nEarlier versions:"),
              std::string::npos)
        << out;
    // Without the option the diff is as git prints it.
    EXPECT_NE(render_show(v, Palette{}).find("@@ -9,2 +9,2 @@\n nine\n-ten\n>> qa: old ten\n+10\n"), std::string::npos);
}

TEST(RenderShow, ColoursFromThePalette) {
    // Readable markers in place of escape codes. They are given by position, so the order must
    // follow the fields of `Palette`; the first one is the reset.
    Palette p{"<r>", "<commit>", "<meta>", "<frag>", "<func>", "", "<old>", "<new>", "<comment>"};
    std::string out = render_show(sample(), p);
    EXPECT_TRUE(out.starts_with("<commit>tag review/topic/v2 tag1<r>\n"));
    // In the stat only the run of plus signs is coloured, not the file name or the count.
    EXPECT_NE(out.find("\n f | 1 <new>+<r>\n"), std::string::npos);
    // The hunk header is coloured in two parts, the range and the function text after it. The
    // context line has an empty colour and gets no reset either.
    EXPECT_NE(out.find("<meta>+++ b/f<r>\n<frag>@@ -1 +1,2 @@<r> <func>ctx<r>\n one\n<new>+\ttwo<r>\n"
                       "<comment>>> qa: nice \\u{1b}[5m<r>\n"),
              std::string::npos)
        << out;
}

TEST(RenderInbox, AlignedColumnsAndStatesOnlyWhenMixed) {
    Inbox inbox;
    // With `now` at 7200, an entry dated 0 is 2 hours old and one dated 3600 is 60 minutes old, so
    // the ages do not depend on the clock.
    inbox.now = 7200;
    inbox.entries = {entry("long-name", State::Open, "Ada", "a@x", {{"qa", "ok"}}),
                     entry("b", State::Open, "Bartholomew", "b@x", {})};
    inbox.entries[0].subject = "First";
    inbox.entries[1].subject = "Second \x1b[2J";
    inbox.entries[1].tag.date.seconds = 3600;
    EXPECT_EQ(render_inbox(inbox, Palette{}),
              "long-name/v1  Ada          2 hours ago     First  [qa: ok]\n"
              "b/v1          Bartholomew  60 minutes ago  Second \\u{1b}[2J  [no verdicts]\n");
    // Once two states are present a state column appears in both rows, padded like the others;
    // while all were open it would have said nothing.
    inbox.entries[1].record.state = State::Closed;
    EXPECT_EQ(render_inbox(inbox, Palette{}),
              "long-name/v1  open    Ada          2 hours ago     First  [qa: ok]\n"
              "b/v1          closed  Bartholomew  60 minutes ago  Second \\u{1b}[2J  [no verdicts]\n");
}

TEST(JsonShape, ShowAndInboxKeys) {
    // In the order the manual lists the keys.
    nlohmann::ordered_json shown = nlohmann::ordered_json::parse(json_show(sample()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : shown.items()) keys.push_back(key);
    // Sections the sample leaves unset, such as `checks` and `discussion`, are present all the
    // same. A new key has to be added here at its place, since the comparison covers order as well
    // as names.
    EXPECT_EQ(keys, (std::vector<std::string>{"series", "version", "latest", "state", "record", "tag", "commit",
                                              "tagger", "date", "cover_letter", "base", "commits", "stat", "files",
                                              "range_diff", "reviews", "comments_on_no_line", "checks", "earlier", "superseded_by", "cover_letter_cut", "discussion", "carried", "for", "output_cut"}));
    EXPECT_EQ(shown["record"]["evidence"], "reachable");
    EXPECT_EQ(shown["base"], nlohmann::ordered_json::parse(R"({"commit":"b1","how":"landing","ref":"refs/heads/main","tip":"t1"})"));
    EXPECT_EQ(shown["reviews"][0]["inline"][0], nlohmann::ordered_json::parse(R"({"path":"f","line":2,"text":"nice \u001b[5m"})"));
    EXPECT_EQ(shown["comments_on_no_line"], nlohmann::ordered_json::array());
    // A copy with comments on the old side. The `removed` key is written only when true, so the
    // comment in the plain sample has just path, line and text, while these carry the flag.
    VersionView elsewhere = sample();
    elsewhere.reviews[0].comments.push_back({"f", 1, "gone", true});
    elsewhere.reviews[0].elsewhere = {{"f", 7, "nowhere", false}, {"g", 3, "old nowhere", true}};
    nlohmann::ordered_json more = nlohmann::ordered_json::parse(json_show(elsewhere));
    EXPECT_EQ(more["reviews"][0]["inline"][1], nlohmann::ordered_json::parse(R"({"path":"f","line":1,"text":"gone","removed":true})"));
    EXPECT_EQ(more["comments_on_no_line"], nlohmann::ordered_json::parse(
        R"([{"reviewer":"qa","path":"f","line":7,"text":"nowhere"},{"reviewer":"qa","path":"g","line":3,"text":"old nowhere","removed":true}])"));
    EXPECT_EQ(shown["earlier"][0]["verdicts"], nlohmann::ordered_json::parse(R"({"qa":"rework","lee":"ok"})"));
    // The missing side is an explicit null, not an absent key, so a reader finds the same keys on
    // added, removed and context lines.
    EXPECT_EQ(shown["files"][0]["hunks"][0]["lines"][1],
              nlohmann::ordered_json::parse(R"({"kind":"added","text":"\ttwo","old_line":null,"new_line":2})"));
    // The escape goes out as JSON's \u001b, never as the byte.
    EXPECT_EQ(json_show(sample()).find('\x1b'), std::string::npos);

    Inbox inbox;
    inbox.entries = {entry("a", State::Closed, "Ada", "a@x", {{"qa", "ok"}})};
    inbox.entries[0].record.reason = "why";
    nlohmann::ordered_json listed = nlohmann::ordered_json::parse(json_inbox(inbox));
    ASSERT_TRUE(listed.is_array());
    keys.clear();
    for (const auto& [key, value] : listed[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"series", "version", "state", "record", "tag", "commit", "tagger",
                                              "date", "subject", "verdicts", "checks", "last_reviewed"}));
    EXPECT_EQ(listed[0]["state"], "closed");
    EXPECT_EQ(listed[0]["record"]["reason"], "why");
    // An empty inbox must be an empty array. A default-made `nlohmann::json` value is null, so the
    // writer has to start from an array.
    EXPECT_EQ(nlohmann::json::parse(json_inbox(Inbox{})), nlohmann::json::array());
}

// A bare command name or path can be started directly. A space, pipe, semicolon, `$` or `~` has a
// meaning only a shell gives it, so `less -R` needs one to split off its option.
TEST(NeedsShell, AsGitDecides) {
    for (const char* plain : {"less", "/usr/bin/less", "more"}) EXPECT_FALSE(needs_shell(plain)) << plain;
    for (const char* shell : {"less -R", "a|b", "$PAGER", "x;y", "~/bin/p"}) EXPECT_TRUE(needs_shell(shell)) << shell;
}

}  // namespace
}  // namespace quill::view
