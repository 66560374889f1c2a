/*
 * Converts the record between its text lines and the three maps of Told. A line counts whole or
 * not at all, and when the same kind of line names the same series or reviewer twice, the later
 * one wins.
 */
#include "view/notify/told.h"

#include "support/text.h"

namespace quill::notify {

Told parse_told(std::string_view text) {
    Told told;
    for (std::string_view line : split_lines(text)) {
        std::vector<std::string_view> words = split(line, ' ');
        if (words.size() < 3 || words[1].empty()) continue;
        std::string name(words[1]);
        if (words[0] == "version" && words.size() == 3) {
            if (Result<std::uint64_t> n = parse_u64(words[2])) told.versions[name] = *n;
        } else if (words[0] == "head" && words.size() == 3 && is_object_id(words[2])) {
            told.heads[name] = std::string(words[2]);
        } else if (words[0] == "notes") {
            std::vector<std::string> tips;
            for (std::size_t i = 2; i < words.size(); ++i) {
                if (is_object_id(words[i])) tips.emplace_back(words[i]);
            }
            // Fewer tips than words means that one was no object id; the whole line is dropped
            // then, rather than a shorter list kept.
            if (tips.size() == words.size() - 2) told.notes[name] = std::move(tips);
        }
    }
    return told;
}

std::string format_told(const Told& told) {
    std::string out;
    for (const auto& [series, n] : told.versions) out += fill("version {} {}\n", {series, decimal(n)});
    for (const auto& [series, head] : told.heads) out += fill("head {} {}\n", {series, head});
    for (const auto& [reviewer, tips] : told.notes) {
        // Without tips the line would be one that parse_told drops.
        if (tips.empty()) continue;
        out += fill("notes {} {}\n", {reviewer, join(tips, " ")});
    }
    return out;
}

}  // namespace quill::notify
