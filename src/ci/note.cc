/*
 * Builds the text of a reply from the command and its outcome. reply_text() has last_lines() cut
 * the output first by lines, then by bytes, and puts the verdict after it.
 */
#include "ci/note.h"

#include "support/text.h"

namespace quill::ci {

std::string last_lines(std::string_view output, std::size_t lines, std::size_t bytes) {
    std::string text;
    // Decoding comes first, so replacement characters count towards the byte limit and the cut
    // below can rely on valid UTF-8.
    for (char c : decode_lossy(output)) {
        if (c != '\0' && c != '\r') text += c;
    }
    std::vector<std::string_view> all = split(trim_trailing_newlines(text), '\n');
    std::size_t from = all.size() > lines ? all.size() - lines : 0;
    std::string tail;
    for (std::size_t i = from; i < all.size(); ++i) {
        if (i > from) tail += '\n';
        tail += all[i];
    }
    if (tail.size() <= bytes) return tail;
    std::size_t start = tail.size() - bytes;
    // Never half a character, nor half a line.
    while (start < tail.size() && (static_cast<unsigned char>(tail[start]) & 0xC0) == 0x80) ++start;
    std::size_t newline = tail.find('\n', start);
    // Starts after the next line feed, dropping the line the cut fell in. A single overlong line
    // has none and keeps its end.
    if (newline != std::string::npos) start = newline + 1;
    return tail.substr(start);
}

std::string reply_text(const std::vector<std::string>& command, const Outcome& outcome) {
    std::string text = "Ran: " + join(command, " ") + "\nResult: " + outcome.how + "\n";
    std::string tail = last_lines(outcome.output, kReplyLines, kReplyBytes);
    if (!tail.empty()) {
        text += "\n";
        for (std::string_view line : split(tail, '\n'))
            text += (line.empty() ? "" : "    ") + std::string(line) + "\n";
    }
    return text + "\nVerdict: " + (outcome.passed ? "pass" : "fail");
}

}  // namespace quill::ci
