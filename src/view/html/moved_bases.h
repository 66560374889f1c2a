#pragma once

// Whether a move of the base branch can change the bases of open versions.
// A version's base is its merge-base with the branch's tip; when the tip
// moves forward from OLD to NEW, that merge-base stays as it was unless the
// version reaches a commit NEW brought (reachable from NEW, not from OLD).
// Any path there avoids what OLD reaches, so one rev-list of every version
// and NEW, less OLD, holds all that must be walked.

#include <string>
#include <string_view>
#include <vector>

#include "git/objects.h"
#include "support/error.h"

namespace quill::html {

/// One open version: its commit and the base it was rendered with (which
/// the answer does not need; the caller keeps only versions with one).
struct Based {
    std::string commit;
    std::string base;
};

/// For each group of versions (a series), whether the move of the base
/// branch from OLD_TIP to NEW_TIP can change a base of one of them. Every
/// group counts as changed when OLD_TIP is no ancestor of NEW_TIP or an
/// object is missing.
Result<std::vector<bool>> moved_bases(std::string_view old_tip, std::string_view new_tip,
                                      const std::vector<std::vector<Based>>& groups,
                                      Objects& reader);

}  // namespace quill::html
