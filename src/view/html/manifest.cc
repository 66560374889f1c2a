#include "view/html/manifest.h"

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
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::string_view("-_.~:=,+").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

Result<Manifest> parse_manifest(std::string_view text, TipsBefore* tips) {
    std::vector<std::string_view> lines = split_lines(text);
    if (lines.empty() || lines.front() != kHeader) return fail("bad site manifest line 1");
    // A last line without its line feed: a manifest cut short.
    if (!text.ends_with('\n')) return fail("bad site manifest line " + decimal(lines.size()));
    Manifest manifest;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.starts_with(kTipBefore)) {
            if (!tip_line(line.substr(kTipBefore.size()), tips))
                return fail("bad site manifest line " + decimal(i + 1));
            continue;
        }
        std::size_t space = line.find(' ');
        std::string_view page = line.substr(0, space);
        std::string_view print =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (space == std::string_view::npos || !site_path(page) || !fingerprint_text(print) ||
            !manifest.emplace(page, print).second)
            return fail("bad site manifest line " + decimal(i + 1));
    }
    return manifest;
}

std::string format_manifest(const Manifest& manifest, const TipsBefore& tips) {
    std::string out(kHeader);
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
    for (const auto& [page, print] : next) {
        auto old = last.find(page);
        if (print.empty() || old == last.end() || old->second != print)
            result.render.push_back(page);
    }
    for (const auto& [page, print] : last)
        if (!next.contains(page)) result.remove.push_back(page);
    return result;
}

}  // namespace quill::html
