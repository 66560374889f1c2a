#pragma once

// Builds of the site that a push never waits for. The hook marks the site
// as wanted and starts a builder apart from itself, unless one runs; the
// builder builds while the mark is there, taking it away before each build,
// so a push during a build leaves exactly one more build to do. One builder
// at a time (its own lock), and each build under the site's lock as ever.
//
// Files in the site's folder: "quill-site.wanted" (the mark),
// "quill-site.builder" (the builder's lock), "quill-site.log" (what the
// builds printed) and "quill-site.log.1" (the log before it: a log that has
// grown past kLogLimit is moved there as the next builder starts).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "git/process.h"
#include "support/error.h"

namespace quill::html {

inline constexpr std::string_view kWantedFile = "quill-site.wanted";
inline constexpr std::string_view kBuilderLock = "quill-site.builder";
inline constexpr std::string_view kLogFile = "quill-site.log";
inline constexpr std::string_view kOldLogFile = "quill-site.log.1";
inline constexpr std::uintmax_t kLogLimit = 256 * 1024;

/// The hook's side: marks DIR as wanted and, when no builder holds its lock,
/// starts BUILDER detached with its output appended to the log, the log
/// moved aside first when it has grown past kLogLimit. Returns at once.
Result<> request_build(const std::filesystem::path& dir, const proc::Command& builder);

/// The builder's side: runs BUILD while DIR is wanted; returns when nothing
/// is left to do or another builder holds the lock. A failed build is
/// reported on standard error (the log) and does not stop the next one.
Result<> serve_builds(const std::filesystem::path& dir, const std::function<Result<>()>& build);

}  // namespace quill::html
