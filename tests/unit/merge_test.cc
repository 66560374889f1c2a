/*
 * Checks how the outcome of a git merge is turned into a tree ID or an error message, and how
 * git's advice about grafts is cut out of its error text. Finished processes are built by hand
 * from an exit status and two output texts, so no git runs here. The two parts meet in the last
 * test, where a failed merge reports its error without the advice.
 */
#include "review/merge.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

const std::string kResolve =
    "\nResolve on a patch branch and publish a new version. Nothing pushed.";

struct Case {
    std::optional<std::uint32_t> code;
    std::string out;
    std::string err;
    std::string expected;  ///< the tree, or "error: " and the message
};

// Status 0 yields the output without its line feed as the tree. Status 1 is a conflict: the tree
// line is skipped and the paths after it are joined in the order given, so b.txt stays before
// a.txt, and a byte that is not UTF-8 becomes U+FFFD. Another status, or none, reports the trimmed
// error text and leaves the output out.
TEST(MergedTree, EachExitStatusMeansWhatItSays) {
    const Case cases[] = {
        {0, "1111\n", "", "1111"},
        {0, "", "", ""},
        {1, "2222\nb.txt\na.txt\n", "",
         "error: merge conflict landing t/v1 into main: b.txt, a.txt" + kResolve},
        {1, "2222\r\nb.txt\r\n", "", "error: merge conflict landing t/v1 into main: b.txt" + kResolve},
        {1, "2222\n", "", "error: merge conflict landing t/v1 into main: " + kResolve},
        {1, "", "", "error: merge conflict landing t/v1 into main: " + kResolve},
        {1, "2222\nbad\xff.txt\n", "",
         "error: merge conflict landing t/v1 into main: bad\xEF\xBF\xBD.txt" + kResolve},
        {128, "", " \tfatal: refusing to merge unrelated histories\n\n",
         "error: cannot merge t/v1 into main: fatal: refusing to merge unrelated histories"},
        {2, "3333\n", "", "error: cannot merge t/v1 into main: "},
        {std::nullopt, "", "killed\n", "error: cannot merge t/v1 into main: killed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // A case without an exit code stands for a process ended by signal 9.
        proc::Completed done{{c.code, c.code ? 0 : 9}, c.out, c.err};
        Result<std::string> tree = merged_tree("t/v1", "main", done);
        EXPECT_EQ(tree ? *tree : "error: " + tree.error().message(), c.expected);
    }
}

// As git 2.39 prints it; later versions end it with "Disable this message".
const std::string kAdvice =
    "hint: Support for <GIT_DIR>/info/grafts is deprecated\n"
    "hint: and will be removed in a future Git version.\n"
    "hint: \n"
    "hint: Please use \"git replace --convert-graft-file\"\n"
    "hint: to convert the grafts into replace refs.\n"
    "hint: \n"
    "hint: Turn this message off by running\n"
    "hint: \"git config advice.graftFileDeprecated false\"\n";
// Shares with the older text the grafts path in its first line and the name of the setting in its
// last, though the command there now reads "config set".
const std::string kNewerAdvice =
    "hint: Support for <GIT_DIR>/info/grafts is deprecated\n"
    "hint: and will be removed in a future Git version.\n"
    "hint: Disable this message with \"git config set advice.graftFileDeprecated false\"\n";
const std::string kFatal = "fatal: refusing to merge unrelated histories\n";
// In a user's language (LANGUAGE=de), the label translated too.
const std::string kGermanAdvice =
    "Hinweis: Die Unterst\u00fctzung f\u00fcr <GIT_DIR>/info/grafts ist veraltet\n"
    "Hinweis: und wird in zuk\u00fcnftigen Git Versionen entfernt.\n"
    "Hinweis: \n"
    "Hinweis: Sie k\u00f6nnen diese Meldung unterdr\u00fccken, indem Sie\n"
    "Hinweis: \"git config advice.graftFileDeprecated false\" ausf\u00fchren.\n";
const std::string kGermanFatal = "Schwerwiegend: verweigere den Merge\n";

// The block runs from the line with the grafts path to the line that names the setting, whatever
// language its label is in. Other hints before and after it stay. A block without its closing line
// is kept, since nothing tells where it ends and the real error could go with it. CRLF line ends
// or a missing final line feed do not save the block.
TEST(GraftAdvice, OnlyTheAdviceBlockGoes) {
    const struct {
        std::string err, expected;
    } cases[] = {
        {kAdvice + kFatal, kFatal},
        {kNewerAdvice + kFatal, kFatal},
        {kGermanAdvice + kGermanFatal, kGermanFatal},
        {"hint: another\n" + kGermanAdvice + kGermanFatal, "hint: another\n" + kGermanFatal},
        {kAdvice, ""},
        {kFatal, kFatal},
        {"", ""},
        {"warning: first\n" + kAdvice + kFatal, "warning: first\n" + kFatal},
        {"hint: another\n" + kAdvice + "hint: after\n" + kFatal,
         "hint: another\nhint: after\n" + kFatal},
        // Not the whole block: kept as it came.
        {"hint: Support for <GIT_DIR>/info/grafts is deprecated\n" + kFatal,
         "hint: Support for <GIT_DIR>/info/grafts is deprecated\n" + kFatal},
        {"hint: Support for <GIT_DIR>/info/grafts is deprecated\nhint: and more\n",
         "hint: Support for <GIT_DIR>/info/grafts is deprecated\nhint: and more\n"},
        {"error: hint: Support for <GIT_DIR>/info/grafts is deprecated\n"
         "hint: \"git config advice.graftFileDeprecated false\"\n",
         "error: hint: Support for <GIT_DIR>/info/grafts is deprecated\n"
         "hint: \"git config advice.graftFileDeprecated false\"\n"},
        {"hint: Support for <GIT_DIR>/info/grafts is deprecated\r\n"
         "hint: \"git config advice.graftFileDeprecated false\"\r\n" + kFatal,
         kFatal},
        {kFatal + kAdvice.substr(0, kAdvice.size() - 1), kFatal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(drop_graft_advice(c.err), c.expected);
    }
}

TEST(MergedTree, OtherFailuresLeaveOutTheGraftAdvice) {
    proc::Completed done{{128u, 0}, "", kAdvice + kFatal};
    Result<std::string> tree = merged_tree("stray/v1", "main", done);
    ASSERT_FALSE(tree);
    // Both the advice and the final line feed have to go, or this one-line message would not
    // match.
    EXPECT_EQ(tree.error().message(),
              "cannot merge stray/v1 into main: fatal: refusing to merge unrelated histories");
}

}  // namespace
}  // namespace quill
