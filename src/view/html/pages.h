#pragma once

// The pages of the site, rendered from the view's model. No page reads git;
// each takes what the loader read and returns the page's bytes.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "view/model.h"

namespace quill::html {

/// When the indexes were made: their ages count from then, and their footer
/// says so. The other pages change only with what they show.
struct Made {
    std::int64_t now = 0;  ///< seconds since the epoch
};

/// The index: open series first, newest first, then landed and closed ones,
/// and the reviewers.
std::string render_index(const view::Inbox& inbox, const std::vector<std::string>& reviewers,
                         const Made& made);

/// The search index of the index page (kSearchIndex): for each of its rows
/// the series' name, latest cover letter, tagger and reviewers.
std::string render_search_index(const view::Inbox& inbox);

/// For one reviewer, the series where they wrote a note on an earlier
/// version than the latest: that version, and the later ones, oldest first.
struct SinceReview {
    std::uint64_t reviewed = 0;
    std::vector<std::uint64_t> later;
};
using SinceReviews = std::map<std::string, SinceReview, std::less<>>;

/// Rows of the reviewer pages' tables, each made once for the pages of one
/// folder (which link alike) and the entry it shows, by its place in the
/// inbox's entries.
struct RowMemo {
    std::string folder;
    const view::InboxEntry* entries = nullptr;
    std::vector<std::string> rows;
    /// Reviewer to the places of the entries with their verdict, in order:
    /// a hundred pages would each ask every entry's verdicts otherwise.
    std::unordered_map<std::string, std::vector<std::size_t>> given;
};

/// One reviewer's page: the open series waiting for their verdict (with,
/// where they reviewed an earlier version, links to the changes since), and
/// the latest versions they gave one on. ROWS, when given, keeps the rows
/// made for the next reviewer's page of the same inbox and time.
std::string render_reviewer(std::string_view reviewer, const view::Inbox& inbox,
                            const Made& made, const SinceReviews& since = {},
                            RowMemo* rows = nullptr);

/// A series: its record and its versions as a timeline, newest first.
/// VERSIONS holds every published version, oldest first.
std::string render_series(std::string_view series, const std::vector<view::VersionView>& versions);

/// One version: all that show gives, with a bar of the versions of SERIES
/// (every version, oldest first, this one among them).
std::string render_version(const view::VersionView& version,
                           const std::vector<view::VersionView>& series);

/// "2026-12-25 05:37 UTC".
std::string utc_minute(std::int64_t seconds);

}  // namespace quill::html
