#pragma once

// A seeded origin with the clone where git quill runs and another user's
// clone, plus readers of what origin holds; shared by the lifecycle tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"

namespace quill::test {

struct World {
    explicit World(const std::string& object_format = "sha1");

    Sandbox sandbox;
    fs::path work;      ///< where git quill runs
    fs::path upstream;  ///< another user, who moves origin's main

    Outcome quill(const Args& args, const Env& env = {}) const {
        return sandbox.quill(work, args, env);
    }

    /// Commits FILE on the branch SERIES of work (branched off origin's main
    /// on first use) and publishes it; returns the reviewed commit.
    std::string publish(const std::string& series, const std::string& file,
                        const std::string& content = "change\n");
    /// Commits on top of origin's main from upstream and pushes it there.
    std::string main_commit(const std::string& file, const std::string& content = "main\n");

    /// The object ID of REF on origin; empty when origin lacks it.
    std::string at_origin(const std::string& ref) const;
    /// The message of origin's lifecycle head of SERIES, byte for byte.
    std::string record(const std::string& series) const;
    /// The parents of a commit of origin, in order.
    std::vector<std::string> parents(const std::string& rev) const;
    /// Every reference of origin with its object ID.
    std::string origin_refs() const;
};

/// The state commit message that records DISPOSITION for SERIES/vN.
std::string state_message(const std::string& series, int version, const std::string& tag,
                          const std::string& disposition);

/// Exit status 1, nothing on stdout, and stderr ending with the one
/// "git-quill: MESSAGE" line (git's own messages may come before it).
::testing::AssertionResult fails_with(const Outcome& outcome, const std::string& message);

/// Exit status 0, exactly OUT on stdout and no error line on stderr.
::testing::AssertionResult succeeds_with(const Outcome& outcome, const std::string& out);

}  // namespace quill::test
