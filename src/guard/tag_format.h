#pragma once

// The form of a tag object that git itself writes and checks: what every
// reader of a review tag can count on.

#include <string_view>

namespace quill::guard {

/// Whether "git mktag" (its strict checks) accepts the raw tag BODY, and its
/// header ends with a blank line, as "git tag" writes it: "object", "type",
/// "tag" and "tagger" lines in this order and no other header, a tagger
/// "NAME <EMAIL> SECONDS +HHMM" with a date without leading zeros within 63
/// bits, no NUL in the header. The tagged object's type is the caller's to
/// compare.
bool mktag_accepts(std::string_view body);

}  // namespace quill::guard
