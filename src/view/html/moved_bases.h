#pragma once

// Whether a move of the base branch can change the bases of open versions.
// A version's base is its merge-base with the branch's tip; when the tip
// moves forward from OLD to NEW, that merge-base stays as it was unless one
// of the commits NEW brought (NEW not reachable from OLD) is an ancestor of
// the version. Those are found by walking each version down to its old base
// through the one object reader: a few commits each, where one merge-base
// per version would be a git child each.

#include <string>
#include <string_view>
#include <vector>

#include "git/objects.h"
#include "support/error.h"

namespace quill::html {

/// One open version: its commit and the base it was rendered with.
struct Based {
    std::string commit;
    std::string base;
};

/// For each group of versions (a series), whether the move of the base
/// branch from OLD_TIP to NEW_TIP can change a base of one of them. Every
/// group counts as changed when OLD_TIP is no ancestor of NEW_TIP or a walk
/// goes further than a series goes.
Result<std::vector<bool>> moved_bases(std::string_view old_tip, std::string_view new_tip,
                                      const std::vector<std::vector<Based>>& groups,
                                      Objects& reader);

}  // namespace quill::html
