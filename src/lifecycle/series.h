#pragma once

// One series as origin shows it: its lifecycle head, the disposition of the
// head's state record, and its published versions. Rebuilt by every command
// from one advertisement; a snapshot, never refreshed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lifecycle/names.h"
#include "lifecycle/record.h"
#include "support/error.h"

namespace quill {

class Objects;

/// One leased reference update of an atomic push.
struct RefUpdate {
    /// "--force-with-lease=REF:OLD" and "NEW:REF"; an empty OLD means REF must
    /// not exist on origin yet.
    RefUpdate(std::string_view ref, std::string_view old_id, std::string_view new_id);

    std::string lease;
    std::string refspec;
};

struct Series {
    std::optional<std::string> head;          ///< origin's lifecycle reference, as advertised
    std::optional<std::string> disposition;   ///< of the head's record, trailing white space gone
    std::map<std::uint64_t, std::string> versions;  ///< version to review tag object ID
    bool version_overflow = false;            ///< an advertised version exceeds 64 bits

    /// Counts an annotated review tag of this series as a published version.
    void add_version(const ReviewTagRef& parts, std::string_view tag);

    /// Completes a catalog entry by reading its lifecycle head (through
    /// `reader`, whose caller fetched the head already, or by fetching and
    /// reading it alone) and checking it against the latest version.
    static Result<Series> load(Series series, std::string_view name, Objects* reader);
    /// The same with the head's raw commit read already (by a reader that
    /// reads many heads in one run).
    static Result<Series> completed(Series series, std::string_view name, std::string_view raw_head);

    /// Open: no disposition, or one that leaves it open.
    bool is_open() const;
    /// "series is terminal; publish follow-up work as a new series" unless open.
    Result<> require_open() const;
    /// The highest version number, 0 when none is published.
    std::uint64_t latest() const;
    /// The tag ID of the latest version after checking that `text` (SERIES/vN
    /// as typed) names it, that a local copy of the tag agrees with origin,
    /// and fetching the tag.
    Result<std::string> current(std::string_view text) const;

    /// Writes the next state commit and pushes it with `extra` in one atomic
    /// push, every reference leased on what this snapshot observed.
    Result<> advance(std::string_view name, std::uint64_t version, std::string_view tag,
                     std::string_view new_disposition,
                     std::optional<std::string_view> extra_parent,
                     std::optional<RefUpdate> extra) const;
};

/// The disposition of a raw state commit (header lines, blank line, message,
/// trailing line feeds already removed) after checking that its record names
/// the latest of `versions`.
Result<std::string> read_disposition(std::string_view raw_commit, std::string_view name,
                                     const std::map<std::uint64_t, std::string>& versions);

}  // namespace quill
