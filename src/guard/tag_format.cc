/*
 * Judges a raw tag body in one forward pass: the header is cut off at the first blank line, its
 * object, type, tag and tagger lines are consumed in that fixed order, and the tagger's identity,
 * time and zone are then checked, while the message stays unread.
 */
#include "guard/tag_format.h"

#include <cstdint>
#include <optional>

#include "support/text.h"

namespace quill::guard {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

/// An identity as git's object checks read one, after "tagger ".
bool identity(std::string_view line) {
    if (line.starts_with('<')) return false;
    std::size_t open = line.find_first_of("<>");
    // The order matters: a line starting with '<' has already returned and one starting with '>'
    // fails the second test, so open is at least 1 when line[open - 1] is read.
    if (open == std::string_view::npos || line[open] != '<' || line[open - 1] != ' ') return false;
    std::size_t close = line.find_first_of("<>", open + 1);
    if (close == std::string_view::npos || line[close] != '>') return false;
    std::string_view rest = line.substr(close + 1);
    if (!rest.starts_with(' ')) return false;
    rest.remove_prefix(1);
    std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos || rest[digits] != ' ') return false;
    std::string_view seconds = rest.substr(0, digits);
    // Without leading zeros, 19-digit strings compare as text in numeric order, which the limit
    // below relies on; a lone "0" passes.
    if (seconds.size() > 1 && seconds.front() == '0') return false;
    // git refuses a date it cannot hold as a signed 64-bit time.
    if (seconds.size() > 19 || (seconds.size() == 19 && seconds >= "9223372036854775807")) {
        return false;
    }
    std::string_view zone = rest.substr(digits + 1);
    return zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') && digit(zone[1]) &&
           digit(zone[2]) && digit(zone[3]) && digit(zone[4]);
}

}  // namespace

bool mktag_accepts(std::string_view body) {
    std::size_t blank = body.find("\n\n");
    if (blank == std::string_view::npos) return false;
    // Keeps the line feed ending the last header line: "tag v1\n\n" gives "tag v1\n".
    std::string_view header = body.substr(0, blank + 1);
    if (header.find('\0') != std::string_view::npos) return false;
    std::optional<std::string_view> object = take_line(header, "object ");
    if (!object || !is_object_id(*object, HexCase::Lower)) return false;
    std::optional<std::string_view> type = take_line(header, "type ");
    if (!type || (*type != "commit" && *type != "tree" && *type != "blob" && *type != "tag")) {
        return false;
    }
    std::optional<std::string_view> name = take_line(header, "tag ");
    if (!name || name->empty()) return false;
    std::optional<std::string_view> tagger = take_line(header, "tagger ");
    // A further header line after the tagger leaves header non-empty and is refused.
    return tagger && identity(*tagger) && header.empty();
}

}  // namespace quill::guard
