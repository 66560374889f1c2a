#pragma once

// The merge commit that land needs when the destination can neither stay nor
// fast-forward, built from trees alone: no checkout, index or reference moves.

#include <string>
#include <string_view>

#include "git/process.h"
#include "support/error.h"

namespace quill {

/// A new commit with parents TIP then REVIEWED and the message
/// "Merge VERSION into BRANCH" (both as typed). Refuses a shallow repository
/// and reports conflicts by path; the commit is only a local object.
Result<std::string> merge(std::string_view version, std::string_view branch,
                          std::string_view tip, std::string_view reviewed);

/// STDERR without git's advice on the deprecated graft file: the block of
/// "hint:" lines (in any language) from the one naming
/// <GIT_DIR>/info/grafts to the one naming advice.graftFileDeprecated.
/// Every other line stays, and so does a block that does not end that way.
std::string drop_graft_advice(std::string_view stderr_text);

/// What a finished "merge-tree --write-tree --name-only --no-messages" run
/// means: the merged tree on status 0, the conflict error (paths in
/// merge-tree's order) on 1, "cannot merge ..." with its trimmed standard
/// error, the graft advice dropped, otherwise.
Result<std::string> merged_tree(std::string_view version, std::string_view branch,
                                const proc::Completed& done);

}  // namespace quill
