/*
 * Writes the excerpts of one inbox run as text and reads them back. format_kept_objects puts the
 * heads before the tags, and parse_kept_objects takes one object at a time off the front, giving
 * up everything at the first mismatch.
 */
#include "view/kept_objects.h"

#include "support/text.h"

namespace quill::view {
namespace {

constexpr std::string_view kHeader = "quill-kept-objects 1\n";

void put(std::string& out, char kind, const Excerpts& excerpts) {
    for (const auto& [id, e] : excerpts) {
        out += kind;
        out += ' ';
        out += id;
        out += fill(" {} {} {}\n", {decimal(e.size), e.cut ? "1" : "0", decimal(e.text.size())});
        out += e.text;
        out += '\n';
    }
}

}  // namespace

std::string format_kept_objects(const KeptObjects& kept) {
    std::string out(kHeader);
    put(out, 'H', kept.heads);
    put(out, 'T', kept.tags);
    return out;
}

KeptObjects parse_kept_objects(std::string_view text) {
    KeptObjects kept;
    if (!text.starts_with(kHeader)) return {};
    text.remove_prefix(kHeader.size());
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return {};
        std::vector<std::string_view> fields = split(text.substr(0, end), ' ');
        text.remove_prefix(end + 1);
        if (fields.size() != 5 || (fields[0] != "H" && fields[0] != "T") || !is_object_id(fields[1]) ||
            (fields[3] != "0" && fields[3] != "1"))
            return {};
        Result<std::uint64_t> size = parse_u64(fields[2]);
        Result<std::uint64_t> length = parse_u64(fields[4]);
        // The length must be below what is left, so that the closing line feed can be checked in
        // range. Excerpts are taken by length, not searched, and may hold line feeds themselves.
        if (!size || !length || *length >= text.size() || text[*length] != '\n') return {};
        Excerpts& into = fields[0] == "H" ? kept.heads : kept.tags;
        Excerpt e{std::string(text.substr(0, *length)), *size, fields[3] == "1"};
        // An ID repeated within one kind refuses the whole text.
        if (!into.emplace(fields[1], std::move(e)).second) return {};
        text.remove_prefix(*length + 1);
    }
    return kept;
}

}  // namespace quill::view
