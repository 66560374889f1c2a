/*
 * Reads and writes the "OLD NEW REF" lines of a push. parse_push checks each line and format_push
 * writes the same form again, so its output can be parsed later.
 */
#include "view/notify/push.h"

#include "support/text.h"

namespace quill::notify {

bool is_null_id(std::string_view id) {
    return is_object_id(id) && id.find_first_not_of('0') == std::string_view::npos;
}

Result<std::vector<RefChange>> parse_push(std::string_view input) {
    std::vector<RefChange> out;
    for (std::string_view line : split_lines(input)) {
        if (line.empty()) continue;
        std::vector<std::string_view> fields = split(line, ' ');
        // Both IDs must be of the same length, and a single bad line fails the whole input, with
        // no partial result.
        if (fields.size() != 3 || !is_object_id(fields[0]) || !is_object_id(fields[1]) ||
            fields[0].size() != fields[1].size() || !fields[2].starts_with("refs/")) {
            return fail("invalid push line: " + printable(line));
        }
        out.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
    }
    return out;
}

std::string format_push(const std::vector<RefChange>& changes) {
    std::string out;
    for (const RefChange& change : changes) {
        out += fill("{} {} {}\n", {change.old_id, change.new_id, change.ref});
    }
    return out;
}

}  // namespace quill::notify
