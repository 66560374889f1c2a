#pragma once

// Where each page of the site lives. Page paths are relative to the site's
// folder, use "/" and are made only of lower-case ASCII letters, digits and
// "-_.~": a series or reviewer name cannot leave the folder, and two names
// never give one file, not even on a file system that ignores case. No file
// or folder is one that Windows refuses: none is named like a device, none
// ends in "." or holds a character that Windows forbids.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill::html {

/// The file name component that stands for a series or reviewer name, one to
/// one: lower-case letters, digits, "-" and "_" as they are, an upper-case
/// letter as "~" and its lower-case twin, a "." as it is unless it comes
/// first, last or after another ".", every other byte as "~" and its three
/// decimal digits; the empty name as "~". Where that would give a Windows
/// device name (con, prn, aux, nul, com0-9, lpt0-9, alone or before a "."),
/// its first letter too is spelled as "~" and digits ("con" as "~099on").
/// Absent when the component would be longer than file systems allow.
std::optional<std::string> component(std::string_view name);

/// The name a component() result stands for; absent for any other text.
std::optional<std::string> name_of(std::string_view component);

inline constexpr std::string_view kIndexPage = "index.html";
inline constexpr std::string_view kStylesheet = "style.css";
inline constexpr std::string_view kScript = "site.js";
inline constexpr std::string_view kSearchIndex = "search.js";
inline constexpr std::string_view kSiteFeed = "feed.atom";

/// "series/C/index.html", C the component of the series name.
std::optional<std::string> series_page(std::string_view series);
/// "series/C/vN.html".
std::optional<std::string> version_page(std::string_view series, std::uint64_t version);
/// "reviewers/C.html".
std::optional<std::string> reviewer_page(std::string_view reviewer);
/// "series/C/feed.atom".
std::optional<std::string> series_feed(std::string_view series);
/// "reviewers/C.atom".
std::optional<std::string> reviewer_feed(std::string_view reviewer);

/// Whether PATH is a path this site writes (one of the shapes above, with a
/// component that component() gives): the only files a run ever replaces or
/// removes.
bool site_path(std::string_view path);

/// The relative URL from page FROM to page TO (both site paths), for links
/// that work from a web server and from file:// alike.
std::string link(std::string_view from, std::string_view to);

}  // namespace quill::html
