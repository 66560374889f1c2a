#pragma once

// "git quill-view notify [--deliver]": origin's post-receive hook keeps the
// push in the spool and starts a deliverer detached; --deliver is that
// deliverer, in the foreground.

#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace quill::notify {

struct NotifyArgs {
    bool deliver = false;
};

/// The arguments after "notify"; absent when they do not fit.
std::optional<NotifyArgs> parse_notify(const std::vector<std::string>& args);

/// Runs notify in the repository of the working directory.
Result<> notify(const NotifyArgs& args);

}  // namespace quill::notify
