/*
 * Runs the command-line grammar over word lists and checks which command, or which error, it
 * decides on. decided() turns the outcome of parse() into one short line: the command with its
 * arguments, the word usage for the usage text, or another message after "error: ". The table
 * compares that line with the expected one, so a wrong command, a swapped argument and a wrong
 * error show up the same way. A last test pins the size and line shape of the usage text.
 */
#include "cli/grammar.h"

#include <gtest/gtest.h>

#include "cli/usage.h"

namespace quill::cli {
namespace {

using Words = std::vector<std::string>;

/// A readable summary of what the grammar decided.
std::string decided(const Words& words) {
    auto parsed = parse(words);
    if (!parsed) {
        // An error whose message is the whole usage text is shortened to one word; another message
        // is kept in full, as the rows with kCommitError need.
        return parsed.error().message() == kUsage ? "usage" : "error: " + parsed.error().message();
    }
    auto msg = [](const MessageArgs& m) {
        std::string out;
        // Brackets keep word boundaries and empty words visible: -m with an empty text becomes
        // [-m] [], which differs from no message at all.
        for (const auto& a : m) out += " [" + a + "]";
        return out;
    };
    struct Show {
        // Refers to the lambda above, which outlives the visitor. The call operators below must
        // cover the alternatives of the parsed variant, or std::visit does not compile.
        decltype(msg)& m;
        std::string operator()(const Help&) { return "help"; }
        std::string operator()(const ListOpen&) { return "list"; }
        std::string operator()(const StatusOf& c) { return "status " + c.series; }
        std::string operator()(const PublishOf& c) { return "publish " + c.series + m(c.message); }
        std::string operator()(const OpenOf& c) { return "open " + c.version + " " + c.path; }
        std::string operator()(const ReplyTo& c) {
            return "reply " + c.version + " " + c.reviewer + m(c.message);
        }
        std::string operator()(const CloseOf& c) { return "close " + c.version + " " + c.reason; }
        std::string operator()(const LandOf& c) {
            // The last branch uses std::get, which throws if the mode is none of these three, so a
            // further mode would fail here rather than print as attested.
            std::string mode = std::holds_alternative<Integrate>(c.mode)    ? "integrate"
                               : std::holds_alternative<RecordOnly>(c.mode) ? "record-only"
                               : "attested " + std::get<Attested>(c.mode).full_sha;
            return "land " + c.version + " " + c.branch + " " + mode;
        }
    };
    return std::visit(Show{msg}, *parsed);
}

struct Case {
    Words words;
    std::string expected;
};

// Expected when --commit and one word follow the branch directly. That word is taken as the value
// whatever it looks like, so --commit --record-only gives this message too, while --commit abc
// --record-only has a word too many and gives usage.
const std::string kCommitError =
    "error: --commit requires --record-only; verify the equivalent commit first";

TEST(Grammar, EveryRowAndConsequence) {
    // Position decides what a word is: publish -h takes -h as the series, and -x after -m is
    // message text.
    const Case cases[] = {
        {{}, "usage"},
        {{"-h"}, "help"},
        {{"--help"}, "help"},
        {{"--help", "x"}, "usage"},
        {{"-h", "publish"}, "usage"},
        {{"--HELP"}, "usage"},
        {{"list", "--open"}, "list"},
        {{"list"}, "usage"},
        {{"list", "--all"}, "usage"},
        {{"list", "--open", "x"}, "usage"},
        {{"List", "--open"}, "usage"},
        {{"status", "topic"}, "status topic"},
        {{"status"}, "usage"},
        {{"status", "a", "b"}, "usage"},
        {{"publish", "topic"}, "publish topic"},
        {{"publish", "-h"}, "publish -h"},
        {{"publish", "topic", "-m"}, "usage"},
        {{"publish", "topic", "-m", "msg"}, "publish topic [-m] [msg]"},
        {{"publish", "topic", "-m", ""}, "publish topic [-m] []"},
        {{"publish", "topic", "-m", "-x"}, "publish topic [-m] [-x]"},
        {{"publish", "topic", "--message", "msg"}, "usage"},
        {{"publish", "topic", "-m=msg"}, "usage"},
        {{"publish", "topic", "-m", "a", "b"}, "usage"},
        {{"Publish", "topic"}, "usage"},
        {{"open", "t/v1", "dir"}, "open t/v1 dir"},
        {{"open", "t/v1"}, "usage"},
        {{"open", "t/v1", "dir", "x"}, "usage"},
        {{"close", "t/v1", "-m", "why"}, "close t/v1 why"},
        {{"close", "t/v1", "-m"}, "usage"},
        {{"close", "t/v1", "--reason", "why"}, "usage"},
        {{"land", "t/v1", "--into", "main"}, "land t/v1 main integrate"},
        {{"land", "t/v1", "--into"}, "usage"},
        {{"land", "t/v1", "--onto", "main"}, "usage"},
        {{"land", "t/v1", "--into=main"}, "usage"},
        {{"land", "t/v1", "--into", "main", "--record-only"}, "land t/v1 main record-only"},
        {{"land", "t/v1", "--into", "main", "--commit"}, "usage"},
        {{"land", "t/v1", "--into", "main", "--commit", "abc"}, kCommitError},
        {{"land", "t/v1", "--into", "main", "--commit", "--record-only"}, kCommitError},
        {{"land", "t/v1", "--into", "main", "--record-only", "--commit"}, "usage"},
        {{"land", "t/v1", "--into", "main", "--record-only", "--commit", "AbC"},
         "land t/v1 main attested AbC"},
        {{"land", "t/v1", "--into", "main", "--commit", "abc", "--record-only"}, "usage"},
        {{"land", "t/v1", "--into", "main", "--record-only", "--commit", "a", "b"}, "usage"},
        {{"land", "t/v1", "--into", "main", "x"}, "usage"},
        {{"reply", "t/v1", "--as", "qa"}, "reply t/v1 qa"},
        {{"reply", "t/v1", "--as", "qa", "-m", "ok"}, "reply t/v1 qa [-m] [ok]"},
        {{"reply", "t/v1", "--as", "qa", "-m"}, "usage"},
        {{"reply", "t/v1", "--as", "qa", "-x", "ok"}, "usage"},
        {{"reply", "t/v1", "--as", "qa", "-m", "ok", "x"}, "usage"},
        {{"reply", "t/v1", "--as"}, "usage"},
        {{"reply", "t/v1", "--by", "qa"}, "usage"},
        {{"reply", "t/v1", "qa", "--as"}, "usage"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& w : c.words) line += " [" + w + "]";
        // Rows have no names, so the words themselves go into the failure text, as in "for [list]
        // [--open]".
        EXPECT_EQ(decided(c.words), c.expected) << "for" << line;
    }
}

TEST(Grammar, UsageTextShape) {
    // With 15 line feeds and none at the end the text has 16 lines. The exact size makes a change
    // to a single character of the text's length show up here.
    EXPECT_EQ(kUsage.size(), 823u);
    EXPECT_EQ(std::count(kUsage.begin(), kUsage.end(), '\n'), 15);
    EXPECT_NE(kUsage.back(), '\n');
}

}  // namespace
}  // namespace quill::cli
