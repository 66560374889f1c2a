#pragma once

// Reading the texts git keeps in tag objects and prints for log and diff.
// Pure functions over what git wrote.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/model.h"

namespace quill::view {

/// ISO 8601 of a moment in the writer's offset: "2026-12-25T05:37:09+01:00".
std::string iso_date(std::int64_t seconds, int offset_minutes);

/// "Name <email> SECONDS +HHMM", as git writes an identity with its date.
/// Absent when it does not have that shape.
struct Identity {
    Person person;
    When when;
};
std::optional<Identity> parse_identity(std::string_view line);

/// The fields of an annotated tag object (its raw content): the tagged object,
/// the tagger and the message without a trailing signature. Absent without an
/// "object" header or a blank line after the headers.
struct TagFields {
    std::string object;
    std::optional<Identity> tagger;
    std::string message;
};
std::optional<TagFields> parse_tag(std::string_view raw);

/// The first line of a text, trailing white space gone.
std::string first_line(std::string_view text);

/// The records of "git log -z --format=%H%n%an%n%ae%n%s", in order; records
/// without four fields are dropped.
std::vector<Commit> parse_log(std::string_view text);

/// Where a fast-forwarded version starts, from "git log --first-parent
/// --format=%H%x09%P%x09%ae" of its commit: the first commit after the
/// version's own that another author made or that merges (an earlier
/// landing). Absent when the listing ends first.
std::optional<std::string> fast_forward_base(std::string_view log);

/// "git diff --stat --patch" cut into its stat (before the first "diff --git"
/// line, trailing line feeds gone) and its files, hunks and lines.
Diff parse_diff(std::string_view text);

/// A path as git prints it in a diff header: plain, or in double quotes with
/// C escapes (octal bytes included); `prefix` ("a/" or "b/") removed.
/// Absent for "/dev/null" and for a path without the prefix.
std::optional<std::string> diff_path(std::string_view field, std::string_view prefix);

}  // namespace quill::view
