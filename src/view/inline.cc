#include "view/inline.h"

#include "support/text.h"

namespace quill::view {
namespace {

bool shown(const Diff& diff, const InlineComment& comment) {
    for (const FileDiff& file : diff.files) {
        if (file_name(file) != comment.path) continue;
        for (const Hunk& hunk : file.hunks) {
            for (const DiffLine& line : hunk.lines) {
                if (sits_on(comment, file, line)) return true;
            }
        }
    }
    return false;
}

/// The comment a line makes, trying each ":LINE:" in turn, since a path may
/// hold colons of its own: the first that names a line the diff shows, else
/// the first of the form at all.
std::optional<InlineComment> comment(std::string_view line, const Diff& diff) {
    std::optional<InlineComment> first;
    for (std::size_t colon = line.find(':'); colon != std::string_view::npos;
         colon = line.find(':', colon + 1)) {
        bool removed = colon + 1 < line.size() && line[colon + 1] == '-';
        std::size_t digits = colon + 1 + removed;
        std::size_t end = digits;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
        if (end == digits || end == line.size() || line[end] != ':' || line[digits] == '0') continue;
        Result<std::uint64_t> number = parse_u64(line.substr(digits, end - digits));
        std::string_view path = line.substr(0, colon);
        if (!number || path.empty() || path.front() == ' ' || path.front() == '\t') continue;
        std::string_view text = line.substr(end + 1);
        if (text.starts_with(' ')) text.remove_prefix(1);
        InlineComment found{std::string(path), *number, std::string(text), removed};
        if (shown(diff, found)) return found;
        if (!first) first = std::move(found);
    }
    return first;
}

}  // namespace

std::string_view file_name(const FileDiff& file) {
    if (file.new_path) return *file.new_path;
    if (file.old_path) return *file.old_path;
    return "";
}

bool sits_on(const InlineComment& comment, const FileDiff& file, const DiffLine& line) {
    if (file_name(file) != comment.path) return false;
    if (comment.removed) return line.kind == DiffLine::Removed && line.old_line == comment.line;
    return line.kind != DiffLine::Removed && line.new_line == comment.line;
}

Review split_note(std::string_view note, const Diff& diff) {
    Review review;
    review.note = std::string(note);
    std::vector<std::string_view> lines = split(note, '\n');
    // The blank lines that only kept comments apart go with them.
    std::size_t blanks = 0;
    for (std::string_view line : lines) {
        std::string_view bare = line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
        if (std::optional<InlineComment> found = comment(bare, diff)) {
            bool placed = shown(diff, *found);
            (placed ? review.comments : review.elsewhere).push_back(std::move(*found));
            continue;
        }
        if (trim_white_space(bare).empty()) {
            ++blanks;
            continue;
        }
        if (!review.text.empty()) review.text += blanks ? "\n\n" : "\n";
        blanks = 0;
        review.text.append(line);
    }
    return review;
}

}  // namespace quill::view
