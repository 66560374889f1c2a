#include "view/quote.h"

#include <algorithm>
#include <unordered_map>

#include "support/text.h"
#include "view/inline.h"
#include "view/text.h"

namespace quill::view {
namespace {

/// What continues a comment block on the lines after its first.
constexpr std::string_view kContinued = "  ";

void add(Quoted& quoted, std::string text, std::optional<InlineComment> place = std::nullopt) {
    quoted.lines.push_back({std::move(text), std::move(place)});
}

void add_text(Quoted& quoted, std::string_view text) {
    for (std::string_view line : split(text, '\n')) add(quoted, shown_text(line));
}

std::optional<InlineComment> place_of(const FileDiff& file, const DiffLine& line) {
    bool removed = line.kind == DiffLine::Removed;
    std::optional<std::uint64_t> number = removed ? line.old_line : line.new_line;
    if (!number || line.kind == DiffLine::NoNewline) return std::nullopt;
    return InlineComment{std::string(file_name(file)), *number, "", removed};
}

/// A quoted line as the reviewer's edit is compared with it: without the
/// quotation mark, its one space, and white space at the end (which editors
/// like to take away).
std::optional<std::string_view> quotation(std::string_view line) {
    if (line == ">" || line.starts_with("> ")) return trim_white_space_end(line.substr(line.size() > 1 ? 2 : 1));
    if (trim_white_space_end(line) == ">") return std::string_view();
    return std::nullopt;
}

bool blank(std::string_view line) { return trim_white_space(line).empty(); }

/// The reviewer's lines under one quoted line.
struct Written {
    const QuotedLine* under = nullptr;
    std::vector<std::string_view> lines;
};

/// Lines without the blank ones at either end.
std::vector<std::string_view> trimmed(std::vector<std::string_view> lines) {
    while (!lines.empty() && blank(lines.back())) lines.pop_back();
    std::size_t start = 0;
    while (start < lines.size() && blank(lines[start])) ++start;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(start));
    return lines;
}

/// The comment blocks of text under a diff line: one per paragraph, with a
/// verdict line left out of them, as plain text of its own.
void comments(const InlineComment& place, const std::vector<std::string_view>& lines,
              std::vector<std::string>& parts) {
    std::string block;
    auto flush = [&] {
        if (!block.empty()) parts.push_back(std::move(block));
        block.clear();
    };
    for (std::string_view line : lines) {
        if (blank(line)) {
            flush();
        } else if (line.starts_with("Verdict:")) {
            flush();
            parts.emplace_back(line);
        } else if (block.empty()) {
            block = comment_address(place) + " " + std::string(line);
        } else {
            block += "\n" + std::string(kContinued) + std::string(line);
        }
    }
    flush();
}

}  // namespace

std::string comment_address(const InlineComment& comment) {
    return comment.path + (comment.removed ? ":-" : ":") + decimal(comment.line) + ":";
}

Quoted quote_version(const VersionView& view) {
    Quoted quoted;
    add(quoted, fill("tag review/{}/v{}", {shown_field(view.series), decimal(view.version)}));
    add(quoted, "Tagger: " + shown_field(view.tag.tagger.name) + " <" + shown_field(view.tag.tagger.email) + ">");
    add(quoted, "Date:   " + view.tag.date.iso);
    if (!view.tag.message.empty()) {
        add(quoted, "");
        add_text(quoted, view.tag.message);
    }
    add(quoted, "");
    add(quoted, fill("Commits ({}):", {decimal(view.commits.size())}));
    for (const Commit& c : view.commits) add(quoted, "  " + c.id.substr(0, 12) + " " + shown_field(c.subject));
    if (!view.diff.stat.empty()) {
        add(quoted, "");
        add_text(quoted, trim_trailing_newlines(view.diff.stat));
    }
    for (const FileDiff& file : view.diff.files) {
        if (&file == &view.diff.files.front()) add(quoted, "");
        for (const std::string& line : file.header) add(quoted, shown_text(line));
        for (const Hunk& hunk : file.hunks) {
            add(quoted, shown_text(hunk.header));
            for (const DiffLine& line : hunk.lines) {
                static constexpr const char* kMark[] = {" ", "+", "-", "\\"};
                add(quoted, kMark[line.kind] + shown_text(line.text), place_of(file, line));
            }
        }
    }
    return quoted;
}

std::string quoted_file(const Quoted& quoted) {
    std::string out;
    for (const QuotedLine& line : quoted.lines) out += "> " + line.text + "\n";
    return out;
}

std::string reply_of(std::string_view edited, const Quoted& quoted) {
    // Where each quoted text stands, so that finding the next one is no scan.
    std::unordered_map<std::string_view, std::vector<std::size_t>> at;
    for (std::size_t i = 0; i < quoted.lines.size(); ++i) at[trim_white_space_end(quoted.lines[i].text)].push_back(i);
    std::vector<Written> written(1);
    std::size_t next = 0;  // quoted lines before it are behind the reader
    for (std::string_view line : split_lines(edited)) {
        std::optional<std::string_view> quote = quotation(line);
        if (!quote) {
            written.back().lines.push_back(line);
            continue;
        }
        // A quoted line the reviewer changed, or one from further up, is no anchor.
        auto found = at.find(*quote);
        if (found != at.end()) {
            auto later = std::lower_bound(found->second.begin(), found->second.end(), next);
            if (later != found->second.end()) {
                next = *later + 1;
                written.push_back({&quoted.lines[*later], {}});
            }
        }
        if (!written.back().lines.empty()) written.push_back({written.back().under, {}});
    }
    std::vector<std::string> parts;
    for (const Written& w : written) {
        std::vector<std::string_view> lines = trimmed(w.lines);
        if (lines.empty()) continue;
        if (w.under && w.under->place) {
            comments(*w.under->place, lines, parts);
            continue;
        }
        std::string text;
        for (std::string_view line : lines) text += std::string(line) + "\n";
        text.pop_back();
        parts.push_back(std::move(text));
    }
    return join(parts, "\n\n");
}

}  // namespace quill::view
