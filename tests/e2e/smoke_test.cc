/*
 * Runs --help in a fresh sandbox and pins exit status 0, 824 bytes of text and empty stderr.
 */
#include <gtest/gtest.h>

#include "sandbox.h"

namespace quill::test {
namespace {

TEST(Smoke, HelpIsTheUsageText) {
    Sandbox sandbox;
    Outcome help = sandbox.quill(sandbox.root(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.size(), 824u);
    EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace quill::test
