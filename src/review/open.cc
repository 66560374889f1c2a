/*
 * Fetches a review tag, pins it and checks out its commit in a new detached worktree.
 */
#include "git/origin.h"
#include "lifecycle/names.h"
#include "review/commands.h"

namespace quill {

Result<> open_version(std::string_view version, std::string_view path) {
    std::string ref = TRY(review_ref(version));
    auto [advertised] = TRY(fetch<1>({ref}));
    std::string tag = TRY(pin_review(ref, advertised));
    // After "--", a path starting with a dash is no option.
    TRY(git({"worktree", "add", "--detach", "--", std::string(path), tag + "^{commit}"}));
    return {};
}

}  // namespace quill
