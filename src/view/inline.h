#pragma once

// The reading convention for inline comments: a note line "PATH:LINE: text"
// names the line the diff shows as LINE on the version's side of file PATH;
// "PATH:-LINE: text" names a removed line by its number on the base's side.
// PATH is the file's name in the version (its old name for a deleted file).
// Pure.

#include <string_view>

#include "view/model.h"

namespace quill::view {

/// The name a comment gives the file: the new path, the old one when deleted.
std::string_view file_name(const FileDiff& file);

/// Whether `comment` sits on `line` of `file`.
bool sits_on(const InlineComment& comment, const FileDiff& file, const DiffLine& line);

/// Splits a note into the comments on lines of `diff`, those that name no line
/// it shows, and the rest of its text (every other line, as written).
/// Reviewer and verdict are left to the caller.
Review split_note(std::string_view note, const Diff& diff);

}  // namespace quill::view
