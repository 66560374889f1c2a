#pragma once

// git quill-view html: the whole site from one observation, rendering only
// the series whose inputs changed since the last run, and the indexes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "view/source.h"

namespace quill::html {

struct SiteRequest {
    std::filesystem::path dir;
    std::optional<std::string> branch;  ///< base branch as typed, instead of origin's HEAD
    std::int64_t now = 0;               ///< seconds since the epoch, for the indexes' ages
};

/// What a run changed, site paths in order.
struct SiteReport {
    std::vector<std::string> written;
    std::vector<std::string> removed;
};

/// Builds or brings up to date the site in the request's folder. A series
/// whose pages cannot be made is reported on standard error as "SERIES:
/// ERROR", keeps its old pages and is tried again next run; the run still
/// succeeds.
Result<SiteReport> build_site(view::Source& source, const SiteRequest& request);

/// The fingerprint of a series' pages from what the listing and the notes
/// trees show of it. TAGS: version to tag ID; NOTES: for each tag ID, the
/// reviewer components and note blob IDs on it; BASES: for an open series,
/// its versions' bases joined by "+" ("-" while not known), empty for an
/// ended one.
struct SeriesInputs {
    std::optional<std::string> head;
    std::vector<std::pair<std::uint64_t, std::string>> tags;
    /// Component and blob, borrowed: a series may have hundreds.
    std::vector<std::pair<std::string_view, std::string_view>> notes;
    std::string bases;
    std::string policy;  ///< what the checks and landing rules are, hashed; empty without any
};
std::string fingerprint(const SeriesInputs& inputs);

}  // namespace quill::html
