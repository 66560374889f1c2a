#pragma once

// "git quill-view html DIR [--here] [--base BRANCH]".

#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace quill::html {

struct HtmlArgs {
    std::string dir;
    bool here = false;                ///< the current repository's own references
    std::optional<std::string> base;  ///< base branch as typed
};

/// The arguments after "html": DIR first, then the options in any order, each
/// at most once. Absent when they do not fit (the caller prints the usage).
std::optional<HtmlArgs> parse_html(const std::vector<std::string>& args);

/// Writes or brings up to date the site; prints nothing on success.
Result<> html(const HtmlArgs& args);

}  // namespace quill::html
