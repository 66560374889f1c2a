/*
 * Checks the text store of git answers from both sides: what format_answers writes must come back
 * through parse_answers unchanged, and a text that differs must be refused whole. The tests share
 * sample(), which builds a fresh store on each call, so a test can alter its own copy. The series
 * name and limit given when writing must be given again when reading. A separate table asks
 * never_changes which git jobs have answers fit to keep.
 */
#include "view/html/answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill::html {
namespace {

const std::string kA(40, 'a'), kB(40, 'b'), kC(40, 'c');

Answers sample() {
    Answers a;
    // The length 19 is needed because a plain literal would end at the NUL, after three bytes. It
    // also leaves off the last newline, so this output ends in "end 0", which the reader must not
    // take for the store's own end.
    a.answers.push_back({GitJob{{"diff", "--no-color", "-M", "--stat", "--patch", kA, kB, "--"}, std::nullopt, 4096},
                         CappedOutput{std::string("any\0bytes\n9:x\nend 0\n", 19), true}});
    a.answers.push_back({GitJob{{"rev-list", "--first-parent", "--parents", "--max-count=1000", "--stdin"},
                                kA + "\n^" + kB + "\n"},
                         CappedOutput{"", false}});
    a.answers.push_back({GitJob{{"check-ref-format", "refs/quill/caf\xC3\xA9"}, std::nullopt}, CappedOutput{}});
    a.histories.push_back({kA, {kB, kC}, {{kB, kA, kC, std::nullopt}, {kC, kA, kB, kC}}});
    a.no_notes.push_back({{kB, kC}, {kA, kC}});
    return a;
}

TEST(HtmlAnswers, RoundTripsWhatItWrote) {
    std::string text = format_answers("parser", 4096, sample());
    std::optional<Answers> back = parse_answers(text, "parser", 4096);
    ASSERT_TRUE(back);
    // Equal texts cover all that is written, but a value never written would pass here too, so the
    // fields below are compared one by one.
    EXPECT_EQ(format_answers("parser", 4096, *back), text);
    EXPECT_EQ(back->answers[0].second.text, sample().answers[0].second.text);
    EXPECT_TRUE(back->answers[0].second.cut);
    EXPECT_EQ(back->answers[1].first.input, kA + "\n^" + kB + "\n");
    ASSERT_EQ(back->histories.size(), 1u);
    EXPECT_EQ(back->histories[0].steps[1].before, kC);
    EXPECT_EQ(back->histories[0].steps[0].before, std::nullopt);
    ASSERT_EQ(back->no_notes.size(), 1u);
    EXPECT_EQ(back->no_notes[0].tips, (std::vector<std::string>{kA, kC}));
    EXPECT_TRUE(parse_answers(format_answers("x", 1, {}), "x", 1));
}

// A store this program did not write exactly so is none at all.
TEST(HtmlAnswers, RefusesAnyOtherText) {
    const std::string text = format_answers("parser", 4096, sample());
    // Flips the lowest bit of one byte and keeps the length: the 1 of "19:" becomes 0, giving
    // "09:". The index must lie inside the text, so each find below has to hit.
    auto flipped = [&](std::size_t at) {
        std::string t = text;
        t[at] ^= 1;
        return t;
    };
    // These three stores are altered before formatting, so format_answers itself writes their text
    // and the refusal must come from what they hold, not from a damaged byte.
    Answers naming_ref = sample();
    naming_ref.answers[0].first.args[5] = "HEAD";
    Answers foreign_tag = sample();
    foreign_tag.histories[0].steps[0].tag = kA;
    Answers named_tip = sample();
    named_tip.no_notes[0].tips[0] = "refs/notes/reviews/bob";
    // The end is sought with rfind because the first output holds an "end 0" of its own.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"cut short", text.substr(0, text.size() / 2)},
        {"without its end", text.substr(0, text.rfind("end "))},
        {"a byte of an output changed", flipped(text.find("bytes"))},
        {"a length changed", flipped(text.find("19:"))},
        {"the hash changed", flipped(text.size() - 3)},
        {"more after the end", text + "x"},
        {"an older format", "quill-site-answers 0\n" + text.substr(text.find('\n') + 1)},
        {"another series'", format_answers("lexer", 4096, sample())},
        {"another limit's", format_answers("parser", 8192, sample())},
        {"a command naming a reference", format_answers("parser", 4096, naming_ref)},
        {"a change of a tag not walked", format_answers("parser", 4096, foreign_tag)},
        {"a tip by name", format_answers("parser", 4096, named_tip)},
    };
    for (const auto& [what, bad] : cases) EXPECT_FALSE(parse_answers(bad, "parser", 4096)) << what;
}

TEST(HtmlAnswers, KeepsOnlyAnswersThatCannotChange) {
    const std::string range = kA + ".." + kB;
    // Full lower-case ids, alone or in a two-dot range, keep a job; one argument or input line
    // naming a branch or HEAD loses it. Refs and notes, which %d, --all, --decorate and %N bring
    // in, can move while the ids stay. An input and --stdin must come together. check-ref-format
    // may hold a ref name because it judges only the spelling.
    const std::vector<std::pair<GitJob, bool>> cases = {
        {{{"diff", "--no-color", "--src-prefix=a/", "--dst-prefix=b/", "-M", kA, kB, "--"}, std::nullopt, 10}, true},
        {{{"log", "--reverse", "-z", "--format=%H%n%an%n%ae%n%s", range, "--"}, std::nullopt}, true},
        {{{"range-diff", "--no-color", "--no-notes", range, kB + ".." + kC}, std::nullopt}, true},
        {{{"merge-base", kA, kB}, std::nullopt}, true},
        {{{"log", "--no-walk=unsorted", "--stdin", "--"}, kA + "\n" + kB + "\n"}, true},
        {{{"rev-list", "--ancestry-path", "--stdin"}, "^" + kA + "\n" + kB + "\n"}, true},
        {{{"check-ref-format", "refs/quill/parser"}, std::nullopt}, true},
        {{{"merge-base", kA, "HEAD"}, std::nullopt}, false},
        {{{"merge-base", kA, "refs/heads/main"}, std::nullopt}, false},
        {{{"diff", kA, std::string(40, 'A')}, std::nullopt}, false},
        {{{"diff", kA, kB.substr(1)}, std::nullopt}, false},
        {{{"log", kA + "..." + kB}, std::nullopt}, false},
        {{{"log", "--format=%H %d", kA}, std::nullopt}, false},
        {{{"log", "--format=%N", kA}, std::nullopt}, false},
        {{{"log", "--all"}, std::nullopt}, false},
        {{{"log", "--decorate", kA}, std::nullopt}, false},
        {{{"rev-list", "--stdin"}, kA + "\nmain\n"}, false},
        {{{"rev-list", "--stdin"}, std::nullopt}, false},
        {{{"rev-list", kA}, kA + "\n"}, false},
        {{{"for-each-ref", kA}, std::nullopt}, false},
        {{{"check-ref-format", "refs/quill/a"}, "x"}, false},
    };
    for (const auto& [job, kept] : cases) EXPECT_EQ(never_changes(job), kept) << job.args.back();
}

}  // namespace
}  // namespace quill::html
