/*
 * Checks that an exit status is described by its code or, without one, by its signal, and that
 * code 0 alone counts as success.
 */
#include "git/process.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quill::proc {
namespace {

TEST(ExitStatus, Describe) {
    struct Case {
        std::optional<std::uint32_t> code;
        int signal;
        std::string expected;
        bool success;
    };
    // Codes from 2147483648 on, where bit 31 is set, are written in hex: 3221225477 reads
    // 0xc0000005, while 2147483647 stays decimal.
    const Case cases[] = {
        {0u, 0, "exit code: 0", true},
        {1u, 0, "exit code: 1", false},
        {128u, 0, "exit code: 128", false},
        {2147483647u, 0, "exit code: 2147483647", false},
        {2147483648u, 0, "exit code: 0x80000000", false},
        {3221225477u, 0, "exit code: 0xc0000005", false},
        {4294967295u, 0, "exit code: 0xffffffff", false},
        {std::nullopt, 9, "signal: 9", false},
        {std::nullopt, 15, "signal: 15", false},
    };
    for (const auto& c : cases) {
        ExitStatus status{c.code, c.signal};
        EXPECT_EQ(status.describe(), c.expected);
        EXPECT_EQ(status.success(), c.success) << c.expected;
    }
}

}  // namespace
}  // namespace quill::proc
