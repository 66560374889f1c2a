#pragma once

// What a run of the inbox read of lifecycle heads and review tags, kept by
// object ID for the next run: an object never changes, so a later run reads
// only the heads and tags a push brought. The site keeps it in its folder.
//
// Format: "quill-kept-objects 1\n", then for each object
// "KIND ID SIZE CUT LENGTH\n", LENGTH bytes of its excerpt and "\n"; KIND
// "H" (a lifecycle head) or "T" (a latest tag), CUT "0" or "1".

#include <map>
#include <string>
#include <string_view>

#include "git/objects.h"

namespace quill::view {

using Excerpts = std::map<std::string, Excerpt, std::less<>>;

struct KeptObjects {
    Excerpts heads;  ///< as excerpt reads a lifecycle head
    Excerpts tags;   ///< as excerpt reads an inbox's latest tag
    bool changed = false;  ///< since it was parsed: written again only then
};

std::string format_kept_objects(const KeptObjects& kept);
/// A text that does not parse gives nothing kept (everything is read again).
KeptObjects parse_kept_objects(std::string_view text);

}  // namespace quill::view
