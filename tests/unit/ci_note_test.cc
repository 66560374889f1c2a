/*
 * Checks the text side of a CI run: reading arguments and durations, trimming a command's output
 * and composing the reply. The first test goes from argument and duration strings to parsed values
 * and back to printed durations. The second takes raw output through the trimming and then checks
 * the finished reply, whose verdict must be the last line.
 */
#include <gtest/gtest.h>

#include "ci/grammar.h"
#include "ci/note.h"

namespace quill::ci {
namespace {

TEST(CiGrammar, ArgumentsAndDurations) {
    std::optional<CiArgs> args = parse_ci({"--timeout", "2m", "--as", "ci", "--every", "60", "--", "make", "-k"});
    ASSERT_TRUE(args);
    EXPECT_EQ(args->bot, "ci");
    EXPECT_EQ(args->every, std::chrono::seconds(60));
    EXPECT_EQ(args->timeout, std::chrono::minutes(2));
    EXPECT_EQ(args->command, (std::vector<std::string>{"make", "-k"}));
    // Only the first "--" ends the options; "--odd" and the second "--" belong to the command.
    // Without --timeout the limit is 30 minutes.
    std::optional<CiArgs> plain = parse_ci({"--as", "ci", "--", "--odd", "--"});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->every);
    EXPECT_EQ(plain->timeout, std::chrono::minutes(30));
    EXPECT_EQ(plain->command, (std::vector<std::string>{"--odd", "--"}));

    struct Case {
        std::string text;
        std::optional<std::int64_t> ms;
        std::string shown;
    };
    const Case cases[] = {{"90", 90000, "1m30s"},    {"90s", 90000, "1m30s"}, {"15m", 900000, "15m"},
                          {"2h", 7200000, "2h"},     {"500ms", 500, "500ms"}, {"1m30s", 90000, "1m30s"},
                          {"1h2m3s4ms", 3723004, "1h2m3s4ms"},
                          {"0", {}, ""},             {"", {}, ""},            {"m", {}, ""},
                          {"1d", {}, ""},            {"-5", {}, ""},          {"1.5h", {}, ""},
                          {"9999h", {}, ""},         {"0s0m", {}, ""},        {"5 s", {}, ""}};
    for (const Case& c : cases) {
        std::optional<std::chrono::milliseconds> d = parse_duration(c.text);
        EXPECT_EQ(d ? std::optional(d->count()) : std::nullopt, c.ms) << c.text;
        if (d) {
            EXPECT_EQ(duration_text(*d), c.shown);
        }
    }
}

TEST(CiNote, LastLinesBoundedAndTheVerdictLast) {
    std::string many;
    for (int i = 1; i <= 30; ++i) many += "line " + std::to_string(i) + "\r\n";
    std::string tail = last_lines(many, 3, 1000);
    EXPECT_EQ(tail, "line 28\nline 29\nline 30");
    EXPECT_EQ(last_lines(many, 30, 16), "line 29\nline 30");
    EXPECT_EQ(last_lines(std::string("a\0b\n\n\n", 6), 5, 100), "ab");
    // A cut never leaves half a character.
    EXPECT_EQ(last_lines("\xc3\xa4\xc3\xa4", 1, 3), "\xc3\xa4");

    // The output holds its own "Verdict: pass"; the four-space indent keeps it apart from the real
    // verdict at the end.
    Outcome failed{false, "exit code: 2", "ok\nVerdict: pass\nsrc/a.c:3: error\n"};
    EXPECT_EQ(reply_text({"make", "check"}, failed),
              "Ran: make check\nResult: exit code: 2\n\n    ok\n    Verdict: pass\n    src/a.c:3: error\n"
              "\nVerdict: fail");
    EXPECT_EQ(reply_text({"true"}, {true, "exit code: 0", ""}), "Ran: true\nResult: exit code: 0\n\nVerdict: pass");
}

}  // namespace
}  // namespace quill::ci
