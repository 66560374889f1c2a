#pragma once

// The JSON renderer: the model as the documented machine-readable interface.
// Pure: reads nothing.

#include <string>

#include "view/model.h"

namespace quill::view {

/// One JSON object, indented by two, ending with a line feed.
std::string json_show(const VersionView& view);

/// One JSON list of the inbox entries, indented by two, ending with a line feed.
std::string json_inbox(const Inbox& inbox);

}  // namespace quill::view
