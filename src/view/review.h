#pragma once

// git quill-view review: the version quoted in the user's editor, and the
// reviewer's edit replied with git quill reply.

#include <string>

#include "support/error.h"
#include "view/loader.h"

namespace quill::view {

struct ReviewOf {
    ShowRequest request;  ///< series and version; no --since or --base
    std::string reviewer;
};

/// Loads the version, lets the reviewer edit its quotation at the terminal
/// (git's editor), and replies with what they wrote, printing it. Errors:
/// "review left unchanged; nothing replied", "review left empty; nothing
/// replied", the editor's, those of loading, and "git quill reply failed
/// (STATUS); the review is kept in FILE" after the reply's own messages.
Result<> review(const ReviewOf& command);

}  // namespace quill::view
