#include "view/html/manifest.h"

#include <algorithm>
#include <array>

#include "support/text.h"
#include "view/html/paths.h"

namespace quill::html {
namespace {

constexpr std::string_view kHeader = "quill-site 1";
constexpr std::string_view kTipBefore = "tip-before ";

/// "REF LANDED OLD" of a tip line: a branch and two object IDs.
bool tip_line(std::string_view rest, TipsBefore* tips) {
    std::vector<std::string_view> fields = split(rest, ' ');
    if (fields.size() != 3 || !fields[0].starts_with("refs/heads/") || !is_object_id(fields[1]) ||
        !is_object_id(fields[2]))
        return false;
    for (char c : fields[0])
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    if (tips) (*tips)[{std::string(fields[0]), std::string(fields[1])}] = std::string(fields[2]);
    return true;
}

}  // namespace

bool fingerprint_text(std::string_view text) {
    // A table: a site's manifest holds a megabyte of fingerprints.
    static constexpr auto kAllowed = [] {
        std::array<bool, 256> allowed{};
        for (int c = 0; c < 256; ++c)
            allowed[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         std::string_view("-_.~:=,+").find(static_cast<char>(c)) != std::string_view::npos;
        return allowed;
    }();
    for (char c : text)
        if (!kAllowed[static_cast<unsigned char>(c)]) return false;
    return true;
}

Result<Manifest> parse_manifest(std::string_view text, TipsBefore* tips) {
    // Lines as split_lines gives them, without holding them all.
    auto next_line = [](std::string_view& rest) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        return line;
    };
    std::string_view rest = text;
    if (text.empty() || next_line(rest) != kHeader) return fail("bad site manifest line 1");
    // A last line without its line feed: a manifest cut short.
    if (!text.ends_with('\n')) {
        auto feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
        return fail("bad site manifest line " + decimal(feeds + 1));
    }
    Manifest manifest;
    for (std::size_t number = 2; !rest.empty(); ++number) {
        std::string_view line = next_line(rest);
        if (line.starts_with(kTipBefore)) {
            if (!tip_line(line.substr(kTipBefore.size()), tips))
                return fail("bad site manifest line " + decimal(number));
            continue;
        }
        std::size_t space = line.find(' ');
        std::string_view page = line.substr(0, space);
        std::string_view print =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        // Written in order, each page goes at the end: only one out of order
        // can be there twice.
        bool in_order = manifest.empty() || manifest.rbegin()->first < page;
        if (space == std::string_view::npos || !site_path(page) || !fingerprint_text(print) ||
            (!in_order && manifest.contains(page)))
            return fail("bad site manifest line " + decimal(number));
        manifest.emplace_hint(manifest.end(), page, print);
    }
    return manifest;
}

std::string format_manifest(const Manifest& manifest, const TipsBefore& tips) {
    // Sized first: a megabyte grown by doubling is copied twice over.
    std::size_t size = kHeader.size() + 1;
    for (const auto& [page, print] : manifest) size += page.size() + print.size() + 2;
    std::string out;
    out.reserve(size);
    out += kHeader;
    out += '\n';
    for (const auto& [page, print] : manifest) {
        out += page;
        out += ' ';
        out += print;
        out += '\n';
    }
    for (const auto& [moved, old] : tips)
        out += fill("{}{} {} {}\n", {kTipBefore, moved.first, moved.second, old});
    return out;
}

Plan plan(const Manifest& last, const Manifest& next) {
    Plan result;
    // Both in order: one walk side by side.
    auto old = last.begin();
    for (const auto& [page, print] : next) {
        for (; old != last.end() && old->first < page; ++old) result.remove.push_back(old->first);
        bool same = old != last.end() && old->first == page;
        if (print.empty() || !same || old->second != print) result.render.push_back(page);
        if (same) ++old;
    }
    for (; old != last.end(); ++old) result.remove.push_back(old->first);
    return result;
}

}  // namespace quill::html
