#pragma once

// The site's manifest: for each page, the fingerprint of what it was made
// from (the object IDs of the references and notes behind it). A rerun
// renders only the pages whose fingerprint changed.
//
// Format, one file "quill-site.manifest" in the site's folder:
//   "quill-site 1\n", then one "PAGE FINGERPRINT\n" line per page, PAGE a
//   site path (paths.h), FINGERPRINT made of fingerprint characters; and one
//   "tip-before REF LANDED OLD\n" line for each fast-forward landing that a
//   push showed: branch REF moved from OLD to the landed commit LANDED.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quill::html {

inline constexpr std::string_view kManifestFile = "quill-site.manifest";

/// Page path to fingerprint. An empty fingerprint marks a page that is
/// rendered on every run (the indexes); it is written only when its bytes
/// change.
using Manifest = std::map<std::string, std::string, std::less<>>;

/// What pushes showed of branches before a fast-forward landing: (branch,
/// landed commit) to the branch's old tip. Origin keeps no reflog of its own
/// everywhere; the site keeps this for the landed series' bases.
using TipsBefore = std::map<std::pair<std::string, std::string>, std::string, std::less<>>;

/// Whether TEXT may be a fingerprint: ASCII letters, digits and "-_.~:=,+".
bool fingerprint_text(std::string_view text);

/// Parses a manifest, its tips before landings into TIPS when given. Error
/// "bad site manifest line N" for a line that does not fit (a page that is
/// no site path, a bad fingerprint, a page twice, a tip line without a
/// branch and two object IDs).
Result<Manifest> parse_manifest(std::string_view text, TipsBefore* tips = nullptr);

/// The manifest as text; the pages in order, then the tips.
std::string format_manifest(const Manifest& manifest, const TipsBefore& tips = {});

/// What a run does to the pages.
struct Plan {
    std::vector<std::string> render;  ///< new, changed or always-rendered pages
    std::vector<std::string> remove;  ///< pages of the old manifest no longer made
};

/// Compares the manifest of the last run with the pages of this one.
Plan plan(const Manifest& last, const Manifest& next);

}  // namespace quill::html
