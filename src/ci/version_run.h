#pragma once

// One run of the check on one version: under a lock of its own in the
// repository's git directory, in a worktree of its own there, both gone
// afterwards whatever happens.

#include <string>

#include "ci/grammar.h"
#include "git/process.h"
#include "support/error.h"

namespace quill::ci {

/// A version that waits for the check.
struct Pending {
    std::string series;
    std::uint64_t version = 0;
    std::string tag;  ///< the review tag's object ID
};

/// What came of one version.
struct Ran {
    enum Kind { Passed, Failed, Elsewhere } kind;  ///< Elsewhere: another runner has it or had it
    std::string how;  ///< how the command ended
};

/// Runs the check on PENDING: takes the version's lock in DIR (the folder
/// of the runs, in the git directory), asks origin again whether BOT has
/// judged it, opens it with "git quill open", runs the command with its
/// time limit, replies the verdict with "git quill reply" and removes the
/// worktree. An interrupt kills the command and leaves no reply.
Result<Ran> run_version(const CiArgs& args, const Pending& pending, const std::string& dir,
                        const proc::InterruptGuard& interrupts);

}  // namespace quill::ci
