#pragma once

// The grammar of series and reviewer names, SERIES/vN texts and the
// reference names built from them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quill {

inline constexpr std::string_view kSeriesRefPrefix = "refs/quill/series/";
inline constexpr std::string_view kReviewTagPrefix = "refs/tags/review/";
inline constexpr std::string_view kNotesRefPrefix = "refs/notes/reviews/";
inline constexpr std::string_view kBranchRefPrefix = "refs/heads/";

/// The tests of `component` that need no git: not empty, no "/", no leading
/// "-", no trailing ".".
bool component_shape(std::string_view name);

/// Checks one reference component (a series or reviewer name): local tests
/// first, then "git check-ref-format refs/quill/NAME".
/// Error: "invalid ref component: \"NAME\"" with NAME quoted.
Result<> component(std::string_view name);

/// The same with git's answer found elsewhere: ACCEPTS tells whether the
/// check-ref-format command it is given succeeds (asked only after the
/// local tests pass).
Result<> component(std::string_view name,
                   const std::function<bool(const std::vector<std::string>&)>& accepts);

/// The full reference name of a branch as typed: "refs/heads/B" as it is, B
/// under "refs/heads/" otherwise; absent for other "refs/" names and for a
/// leading "-". Git's own check of the name is the caller's.
std::optional<std::string> branch_ref(std::string_view branch);

/// Validates SERIES/vN and returns "refs/tags/review/SERIES/vN".
Result<std::string> review_ref(std::string_view text);

/// The version rule: non-empty ASCII digits without a leading zero.
bool version(std::string_view text);

/// A SERIES/vN text cut at its last "/v".
struct VersionText {
    std::string_view series;
    std::string_view number;
};

/// Splits at the last "/v"; absent when there is none.
std::optional<VersionText> split_version(std::string_view text);

/// A review tag reference cut into its series and version; `number` is
/// absent when the version does not fit 64 bits.
struct ReviewTagRef {
    std::string_view series;
    std::optional<std::uint64_t> number;
};

/// "refs/tags/review/SERIES/vN" with a SERIES without "/" and a version by
/// the version rule, cut at its last "/v"; absent otherwise.
std::optional<ReviewTagRef> review_tag_parts(std::string_view ref);

/// Like split_version, with the error "expected SERIES/vN".
Result<VersionText> require_version_text(std::string_view text);

/// The double-quoted, escaped form of a name used in error messages; bytes
/// that are not UTF-8 come out as U+FFFD.
std::string quoted_name(std::string_view text);

}  // namespace quill
