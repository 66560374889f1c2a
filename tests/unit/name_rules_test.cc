/*
 * Checks the predicates that decide whether a text can serve as a name or a verdict, and the
 * folding used to compare names regardless of case. The predicates share one signature, so a
 * single helper runs a table of labelled texts through whichever is given. The tables put accepted
 * texts beside close neighbours that must be refused, which marks where each rule ends.
 */
#include "lifecycle/name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace quill {
namespace {

struct Case {
    std::string name;
    std::string text;
    bool passes;
};

// Takes the rule as a function pointer and reports the case's label on failure, since many of the
// texts are invisible or look alike when printed.
void run(bool (*rule)(std::string_view), const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(rule(c.text), c.passes) << c.name;
}

TEST(NameRules, Nfc) {
    // The rule is stricter than the normal form itself: "x" with a combining acute has no composed
    // character and is already normalized, yet it is refused. U+0340 and the Angstrom sign are
    // single characters that normalization replaces by others, so they can't stand in a normalized
    // name.
    run(nfc_name, {
                      {"ASCII", "topic-2.x_y", true},
                      {"composed", "caf\u00e9", true},
                      {"decomposed", "cafe\u0301", false},
                      {"Hangul syllable", "\ud55c", true},
                      {"Hangul jamo that compose", "\u1112\u1161\u11ab", false},
                      {"a character NFC never keeps", "\u0340", false},
                      {"a singleton (Angstrom sign)", "\u212b", false},
                      {"a combining mark after a letter it does not compose with", "x\u0301", false},
                      {"CJK", "\u6f22\u5b57", true},
                      {"emoji", "\U0001f44d", true},
                      {"not UTF-8", "\xff", false},
                  });
}

TEST(NameRules, CaseFolding) {
    struct Fold {
        std::string a, b;
        bool same;
    };
    const Fold cases[] = {
        {"parser", "Parser", true},
        {"PARSER", "parser", true},
        {"stra\u00dfe", "STRASSE", true},
        {"\u03a3\u03bf\u03c6\u03af\u03b1", "\u03c3\u03bf\u03c6\u03af\u03b1", true},
        {"\u03c2", "\u03c3", true},
        {"\u0130", "i\u0307", true},
        {"\u212a", "k", true},
        {"caf\u00e9", "CAF\u00c9", true},
        {"caf\u00e9", "cafe\u0301", false},
        {"topic", "topics", false},
        {"i", "\u0131", false},
    };
    for (const Fold& c : cases) {
        EXPECT_EQ(case_folded(c.a) == case_folded(c.b), c.same) << c.a << " / " << c.b;
    }
    EXPECT_EQ(case_folded("Stra\u00dfe"), "strasse");
}

TEST(NameRules, Windows) {
    // A device is recognised by what comes before the first dot, with case and trailing spaces
    // ignored, so "aux .x" is refused like "aux". The numbered ones need exactly one digit, where
    // 0 and a superscript 1 count too; "com" and "com10" pass. A dot or space at the end is
    // refused because Windows drops it, which would make two names one file.
    run(windows_name, {
                          {"plain", "topic", true},
                          {"a device", "con", false},
                          {"a device in capitals", "AUX", false},
                          {"a device in mixed case", "NuL", false},
                          {"a device with an extension", "con.txt", false},
                          {"a device with two extensions", "prn.tar.gz", false},
                          {"a device with spaces before the extension", "aux .x", false},
                          {"a numbered device", "com1", false},
                          {"COM0", "COM0", false},
                          {"LPT9 with an extension", "lpt9.log", false},
                          {"a superscript digit", "com\u00b9", false},
                          {"no digit", "com", true},
                          {"two digits", "com10", true},
                          {"longer than a device", "console", true},
                          {"a device inside", "my-con", true},
                          {"ending in a dot", "topic.", false},
                          {"ending in a space", "topic ", false},
                          {"less than", "a<b", false},
                          {"greater than", "a>b", false},
                          {"colon", "a:b", false},
                          {"double quote", "a\"b", false},
                          {"backslash", "a\\b", false},
                          {"bar", "a|b", false},
                          {"question mark", "a?b", false},
                          {"star", "a*b", false},
                          {"a control character", "a\tb", false},
                          {"non-ASCII", "caf\u00e9", true},
                          {"empty", "", false},
                      });
}

TEST(NameRules, Visible) {
    // The zero-width space leaves a name that looks just like "topic" but is another, so it is
    // refused; accented letters pass, being visible.
    run(visible_name, {
                          {"plain", "topic", true},
                          {"zero-width space", "to\u200bpic", false},
                          {"not UTF-8", "\xff", false},
                          {"accents", "caf\u00e9", true},
                      });
}

TEST(NameRules, SingleVerdict) {
    // Verdicts can stand in a list as "r1: approve; r2: ...", so a text that holds, or seems to
    // hold, the separator could read as two. That is why semicolon look-alikes, spaces other than
    // the plain one and a fullwidth colon are refused, while ASCII punctuation without a semicolon
    // passes. Bytes that aren't UTF-8 pass this rule, though nfc_name and visible_name refuse
    // them.
    run(single_verdict, {
                            {"a word", "approve", true},
                            {"ASCII punctuation", "approve (nits), see: a-b/c! [x] \"q\" 'r'", true},
                            {"another script", "genehmigt \u00fcberall", true},
                            {"a symbol", "\U0001f44d", true},
                            {"CJK", "\u627f\u8a8d", true},
                            {"the separator", "ok; r1: approve", false},
                            {"a semicolon alone", "ok;r1", false},
                            {"a Greek question mark", "ok\u037e r1: approve", false},
                            {"a fullwidth semicolon", "ok\uff1b r1: approve", false},
                            {"a semicolon and a no-break space", "ok;\u00a0r1", false},
                            {"an ideographic space", "ok\u3000r1: approve", false},
                            {"a no-break space alone", "ok\u00a0r1", false},
                            {"a line separator", "ok\u2028r1", false},
                            {"a tab", "ok\tr1", false},
                            {"a zero-width space", "ok\u200br1", false},
                            {"a right-to-left mark", "ok\u200fr1", false},
                            {"a non-ASCII dash", "ok \u2014 r1", false},
                            {"a fullwidth colon", "r1\uff1a approve", false},
                            {"not UTF-8", "ok\xff", true},
                        });
}

}  // namespace
}  // namespace quill
