#pragma once

// How the system sees every series on origin: one "ls-remote" (the
// advertisement) turned into an ordered map from series name to Series.

#include <map>
#include <string>
#include <string_view>

#include "git/origin.h"
#include "lifecycle/series.h"
#include "support/error.h"

namespace quill {

/// Series by name, in byte-wise order of the names.
using Catalog = std::map<std::string, Series, std::less<>>;

/// "ls-remote origin refs/quill/series/P refs/tags/review/P/v*", plus
/// "refs/notes/reviews/*" when `notes` is set; P is a series name or "*".
Result<std::string> advertised(std::string_view pattern, bool notes);

/// Parses an advertisement. Names and versions that do not fit are dropped.
Catalog catalog(std::string_view advertisement);

/// The same from its lines, split already (borrowed from the advertisement).
Catalog catalog(std::vector<AdvertisedRef> refs);

/// Loads one series by name, as origin shows it now (empty when unknown).
Result<Series> series(std::string_view name);

}  // namespace quill
