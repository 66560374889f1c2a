#pragma once

// The pushes that origin's post-receive hook saw, kept for the next build:
// git hands the hook each moved reference's old value, which origin keeps
// nowhere else when it has no reflog. The hook appends; the build takes what
// was there when it started and drops just that once its manifest holds it,
// so a push during a build is kept for the next one.
//
// Files in the site's folder: "quill-site.pushes" ("OLD NEW REF\n" lines of
// the branches that moved), "quill-site.pushes.lock" (held for a moment by
// the hook's append and the build's take and drop).

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "view/html/manifest.h"

namespace quill::html {

inline constexpr std::string_view kPushesFile = "quill-site.pushes";
inline constexpr std::string_view kPushesLock = "quill-site.pushes.lock";

/// Keeps the branch moves of INPUT (the hook's "OLD NEW REF" lines) in DIR,
/// which must exist. Lines git would not write are left out.
Result<> keep_pushes(const std::filesystem::path& dir, std::string_view input);

/// What DIR keeps: each move as (branch, new tip) to old tip, and how many
/// bytes of the file that was, for `drop_pushes`.
struct Pushes {
    TipsBefore moves;
    std::size_t taken = 0;
};
Result<Pushes> take_pushes(const std::filesystem::path& dir);

/// Drops the first TAKEN bytes, those `take_pushes` read; what was appended
/// since stays.
Result<> drop_pushes(const std::filesystem::path& dir, std::size_t taken);

}  // namespace quill::html
