#pragma once

// The reading convention for inline comments: a note line "PATH:LINE: text"
// whose PATH is a file of the diff and LINE a line the diff shows on the
// version's side, and the lines after it that begin with white space, make
// one comment block. And how such a line is followed into a later version.
// Pure.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "view/model.h"

namespace quill::view {

/// Whether PATH:LINE names a line that a comment may be on.
using Shows = std::function<bool(std::string_view path, std::uint64_t line)>;

/// Whether the diff shows LINE of PATH on the version's side.
bool shows_line(const Diff& diff, std::string_view path, std::uint64_t line);

/// A note's comment blocks and the rest of its text.
struct Blocks {
    std::string text;  ///< every line that is in no block, as written
    std::vector<InlineComment> comments;
};

/// Cuts a note into the comment blocks whose "PATH:LINE:" `shows` accepts and
/// the rest. A block's first line gives its text after "PATH:LINE: "; each
/// following line that begins with a space or a tab joins it, the white
/// space that all of them begin with removed (a line of only white space
/// joins as an empty line). Any other line ends it.
Blocks comment_blocks(std::string_view note, const Shows& shows);

/// comment_blocks against the lines of `diff`, with the whole note kept.
/// Reviewer and verdict are left to the caller.
Review split_note(std::string_view note, const Diff& diff);

/// Where LINE of the old side of a file's diff stands on its new side when
/// the diff leaves it as it is: past the hunks, or a context line of one;
/// absent for a removed line.
std::optional<std::uint64_t> carried_line(const FileDiff& file, std::uint64_t line);

/// Where PATH:LINE of an earlier version stands in a later one, by git's
/// diff of the two (`between`): the path and line on its new side; the same
/// place for a file the diff leaves alone; absent when the line was changed
/// or removed, or the file deleted.
std::optional<std::pair<std::string, std::uint64_t>> carry(const Diff& between,
                                                           std::string_view path,
                                                           std::uint64_t line);

}  // namespace quill::view
