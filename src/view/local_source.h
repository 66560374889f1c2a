#pragma once

// The review references of the repository git-quill-view runs in (origin's
// own bare repository, from its post-receive hook): no remote, every object
// already present.

#include "view/source.h"

namespace quill::view {

/// One "git symbolic-ref" for HEAD and one "git for-each-ref" for the rest,
/// written in the form of "git ls-remote --symref".
class LocalSource final : public Source {
public:
    Result<std::string> references(const Wanted& wanted) override;
    Result<> make_present(const std::vector<std::string_view>& ids) override;
    bool own_repository() const override { return true; }
    /// From the branch's reflog, when the repository keeps one
    /// (core.logAllRefUpdates).
    Result<std::optional<std::string>> tip_before(std::string_view branch,
                                                  std::string_view landed) override;
};

/// What "git log --walk-reflogs --format=%H" of a branch (newest first)
/// says it held before `landed`: the entry after the oldest one that names
/// it. The walk shows no entry's old value: when that one is the oldest
/// entry, `older` is N of BRANCH@{N}, the form in which git gives it.
struct ReflogBefore {
    std::optional<std::string> tip;
    std::size_t older = 0;
};
ReflogBefore tip_before_in(std::string_view reflog, std::string_view landed);

/// The listing from what those two printed: "ref: TARGET\tHEAD" and the
/// target's tip first when HEAD is symbolic and its branch exists, then the
/// for-each-ref lines as they came.
std::string local_listing(std::string_view head_target, std::string_view refs);

}  // namespace quill::view
