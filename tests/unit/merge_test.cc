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
        proc::Completed done{{c.code, c.code ? 0 : 9}, c.out, c.err};
        Result<std::string> tree = merged_tree("t/v1", "main", done);
        EXPECT_EQ(tree ? *tree : "error: " + tree.error().message(), c.expected);
    }
}

}  // namespace
}  // namespace quill
