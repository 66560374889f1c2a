#pragma once

// The reading convention for inline comments: a note line "PATH:LINE: text"
// names the line the diff shows as LINE on the version's side of file PATH;
// "PATH:-LINE: text" names a removed line by its number on the base's side.
// PATH is the file's name in the version (its old name for a deleted file).
// The lines right after it that begin with white space belong to it: a
// comment is a block. And how a line is followed into a later version.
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

/// The name a comment gives the file: the new path, the old one when deleted.
std::string_view file_name(const FileDiff& file);

/// Whether `comment` sits on `line` of `file`.
bool sits_on(const InlineComment& comment, const FileDiff& file, const DiffLine& line);

/// Whether the diff shows the line a comment names.
bool shown(const Diff& diff, const InlineComment& comment);

/// Whether a comment is on a line that it may be shown under.
using Shows = std::function<bool(const InlineComment& comment)>;

/// A note's comment blocks and the rest of its text.
struct Blocks {
    std::string text;                      ///< the lines in no block, as written
    std::vector<InlineComment> comments;   ///< those `shows` accepts, in the note's order
    std::vector<InlineComment> elsewhere;  ///< the others, in the note's order
};

/// Cuts a note into comment blocks and the rest. A line of the form starts a
/// block (of the ":LINE:" readings of a path with colons, the first that
/// `shows` accepts, else the first); each following line that begins with a
/// space or a tab joins it, the white space that all of them begin with
/// removed (a line of only white space joins as an empty line). Any other
/// line ends it. Blank lines that only kept comments apart go with them.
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
