#pragma once

// The reading convention for inline comments: a note line "PATH:LINE: text"
// whose PATH is a file of the diff and LINE a line the diff shows on the
// version's side. Pure.

#include <string_view>

#include "view/model.h"

namespace quill::view {

/// Splits a note into the comments that name a line of `diff` and the rest of
/// its text (every other line, as written). Reviewer and verdict are left to
/// the caller.
Review split_note(std::string_view note, const Diff& diff);

}  // namespace quill::view
