#pragma once

// "git quill-view html DIR [--here] [--base BRANCH] [--detach]".

#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace quill::html {

struct HtmlArgs {
    std::string dir;
    bool here = false;                ///< the current repository's own references
    std::optional<std::string> base;  ///< base branch as typed
    bool detach = false;              ///< build apart from this process, return at once
    bool builder = false;             ///< the detached builder itself (not for users)
};

/// The arguments after "html": DIR first, then the options in any order, each
/// at most once. Absent when they do not fit (the caller prints the usage).
std::optional<HtmlArgs> parse_html(const std::vector<std::string>& args);

/// Writes or brings up to date the site; prints nothing on success.
Result<> html(const HtmlArgs& args);

}  // namespace quill::html
