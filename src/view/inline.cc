/*
 * Reads review notes into comments tied to diff lines, and follows a line from one version to the
 * next. comment_blocks walks a note once: comment reads a line that opens a block, join adds the
 * indented lines below it, and the Shows callback decides which list the block goes to. split_note
 * passes shown, asked about one diff, as that callback. carry finds the file in a diff between
 * versions and leaves the line arithmetic to carried_line.
 */
#include "view/inline.h"

#include "support/text.h"

namespace quill::view {
namespace {

/// The comment a line makes, trying each ":LINE:" in turn, since a path may
/// hold colons of its own: the first that `shows` accepts, else the first of
/// the form at all.
std::optional<InlineComment> comment(std::string_view line, const Shows& shows) {
    std::optional<InlineComment> first;
    for (std::size_t colon = line.find(':'); colon != std::string_view::npos;
         colon = line.find(':', colon + 1)) {
        bool removed = colon + 1 < line.size() && line[colon + 1] == '-';
        std::size_t digits = colon + 1 + removed;
        std::size_t end = digits;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
        // In "a:12: x" the digits run from index 2 up to the colon at index 4. Without digits or a
        // closing colon, or with a leading zero, this colon is passed over for the next one.
        if (end == digits || end == line.size() || line[end] != ':' || line[digits] == '0') continue;
        Result<std::uint64_t> number = parse_u64(line.substr(digits, end - digits));
        std::string_view path = line.substr(0, colon);
        if (!number || path.empty() || path.front() == ' ' || path.front() == '\t') continue;
        std::string_view text = line.substr(end + 1);
        if (text.starts_with(' ')) text.remove_prefix(1);
        InlineComment found{std::string(path), *number, std::string(text), removed};
        if (shows(found)) return found;
        if (!first) first = std::move(found);
    }
    return first;
}

bool white(char c) { return c == ' ' || c == '\t'; }

std::string_view without_cr(std::string_view line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

/// The following lines of a block joined to its first: the white space they
/// all begin with goes.
void join(InlineComment& comment, const std::vector<std::string_view>& more) {
    std::optional<std::string_view> shared;
    for (std::string_view line : more) {
        std::size_t n = 0;
        while (n < line.size() && white(line[n])) ++n;
        // A blank line says nothing about the indent, so it must not shorten the shared lead.
        if (n == line.size()) continue;
        std::string_view lead = line.substr(0, n);
        if (!shared) {
            shared = lead;
            continue;
        }
        std::size_t same = 0;
        while (same < shared->size() && same < lead.size() && (*shared)[same] == lead[same]) ++same;
        // Leads of four and two spaces leave two; a tab against a space leaves an empty lead, and
        // then nothing is cut from any line.
        shared = shared->substr(0, same);
    }
    for (std::string_view line : more) {
        comment.text += '\n';
        std::size_t n = 0;
        while (n < line.size() && white(line[n])) ++n;
        // The shared lead is no longer than the lead of any non-blank line, so the start stays in
        // range. A blank line has added only its line feed.
        if (n < line.size()) comment.text.append(line.substr(shared ? shared->size() : 0));
    }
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
    // An absent number equals no line, so a diff line without one on this side does not match.
    return line.kind != DiffLine::Removed && line.new_line == comment.line;
}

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

Blocks comment_blocks(std::string_view note, const Shows& shows) {
    Blocks out;
    std::vector<std::string_view> lines = split(note, '\n');
    // The blank lines that only kept comments apart go with them.
    std::size_t blanks = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view bare = without_cr(lines[i]);
        if (std::optional<InlineComment> found = comment(bare, shows)) {
            std::vector<std::string_view> more;
            // Moves i past the indented lines, so even one shaped like a comment joins this block
            // instead of opening its own. An empty line ends the block.
            while (i + 1 < lines.size() && !lines[i + 1].empty() && white(lines[i + 1][0]))
                more.push_back(without_cr(lines[++i]));
            join(*found, more);
            bool placed = shows(*found);
            (placed ? out.comments : out.elsewhere).push_back(std::move(*found));
            continue;
        }
        if (trim_white_space(bare).empty()) {
            ++blanks;
            continue;
        }
        // Separators are written only when more text follows, so blank lines at either end vanish
        // and a run of them becomes one, even around a comment: "a", "", "", "b" gives "a\n\nb".
        if (!out.text.empty()) out.text += blanks ? "\n\n" : "\n";
        blanks = 0;
        out.text.append(lines[i]);
    }
    return out;
}

Review split_note(std::string_view note, const Diff& diff) {
    Blocks blocks = comment_blocks(note, [&](const InlineComment& c) { return shown(diff, c); });
    Review review;
    review.note = std::string(note);
    review.text = std::move(blocks.text);
    review.comments = std::move(blocks.comments);
    review.elsewhere = std::move(blocks.elsewhere);
    return review;
}

std::optional<std::uint64_t> carried_line(const FileDiff& file, std::uint64_t line) {
    // How far the new side stands from the old one past the hunks so far.
    std::int64_t shift = 0;
    for (const Hunk& hunk : file.hunks) {
        // A hunk that removes nothing starts after its old line a.
        std::uint64_t first = hunk.old_count == 0 ? hunk.old_start + 1 : hunk.old_start;
        // Counts on the hunks being in ascending order: the line lies before this one, so the
        // shift left by the hunk before it holds.
        if (line < first) break;
        if (line < first + hunk.old_count) {
            for (const DiffLine& shown_line : hunk.lines) {
                if (shown_line.old_line != line) continue;
                if (shown_line.kind == DiffLine::Context && shown_line.new_line) return shown_line.new_line;
                return std::nullopt;
            }
            return std::nullopt;
        }
        std::uint64_t new_first = hunk.new_count == 0 ? hunk.new_start + 1 : hunk.new_start;
        shift = static_cast<std::int64_t>(new_first + hunk.new_count) -
                static_cast<std::int64_t>(first + hunk.old_count);
    }
    std::int64_t moved = static_cast<std::int64_t>(line) + shift;
    if (moved < 1) return std::nullopt;
    return static_cast<std::uint64_t>(moved);
}

std::optional<std::pair<std::string, std::uint64_t>> carry(const Diff& between,
                                                           std::string_view path,
                                                           std::uint64_t line) {
    for (const FileDiff& file : between.files) {
        if (!file.old_path || *file.old_path != path) continue;
        if (!file.new_path) return std::nullopt;
        std::optional<std::uint64_t> moved = carried_line(file, line);
        if (!moved) return std::nullopt;
        return std::make_pair(*file.new_path, *moved);
    }
    return std::make_pair(std::string(path), line);
}

}  // namespace quill::view
