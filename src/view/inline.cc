/*
 * Separates a note into comments tied to diff lines and the remaining text. A line counts as a
 * comment only when the parsed diff shows its path and number; whatever fails that test stays in
 * the text.
 */
#include "view/inline.h"

#include "support/text.h"

namespace quill::view {
namespace {

bool shows_line(const Diff& diff, std::string_view path, std::uint64_t line) {
    for (const FileDiff& file : diff.files) {
        if (!file.new_path || *file.new_path != path) continue;
        for (const Hunk& hunk : file.hunks) {
            for (const DiffLine& shown : hunk.lines) {
                // A line without a new number is unequal to every number, so it cannot be
                // commented on.
                if (shown.new_line == line) return true;
            }
        }
    }
    return false;
}

/// The comment a line makes, trying each ":DIGITS:" in turn, since a path
/// may hold colons of its own.
std::optional<InlineComment> comment(std::string_view line, const Diff& diff) {
    for (std::size_t colon = line.find(':'); colon != std::string_view::npos;
         colon = line.find(':', colon + 1)) {
        std::size_t digits = colon + 1;
        std::size_t end = digits;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
        if (end == digits || end == line.size() || line[end] != ':' || line[digits] == '0') continue;
        Result<std::uint64_t> number = parse_u64(line.substr(digits, end - digits));
        std::string_view path = line.substr(0, colon);
        if (!number || path.empty() || !shows_line(diff, path, *number)) continue;
        std::string_view text = line.substr(end + 1);
        if (text.starts_with(' ')) text.remove_prefix(1);
        return InlineComment{std::string(path), *number, std::string(text)};
    }
    return std::nullopt;
}

}  // namespace

Review split_note(std::string_view note, const Diff& diff) {
    Review review;
    review.note = std::string(note);
    std::vector<std::string_view> lines = split(note, '\n');
    bool first = true;
    for (std::string_view line : lines) {
        std::string_view bare = line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
        if (std::optional<InlineComment> found = comment(bare, diff)) {
            review.comments.push_back(std::move(*found));
            continue;
        }
        // The flag, not an empty text, decides on the separator, so a blank first line survives.
        if (!first) review.text += '\n';
        review.text.append(line);
        first = false;
    }
    return review;
}

}  // namespace quill::view
