/*
 * Turns the manifest into text and back, and compares two of them to find the work of a run.
 * parse_manifest refuses the whole text at the first line that does not fit, so a caller never
 * gets half a manifest. The functions work on values alone; reading and storing the file is left
 * to the caller.
 */
#include "view/html/manifest.h"

#include "support/text.h"
#include "view/html/paths.h"

namespace quill::html {
namespace {

constexpr std::string_view kHeader = "quill-site 1";

}  // namespace

// Neither space nor line feed is accepted, so a fingerprint cannot break the line format. Empty
// text passes, as the always-rendered pages need.
bool fingerprint_text(std::string_view text) {
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::string_view("-_.~:=,+").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

Result<Manifest> parse_manifest(std::string_view text) {
    std::vector<std::string_view> lines = split_lines(text);
    if (lines.empty() || lines.front() != kHeader) return fail("bad site manifest line 1");
    // A last line without its line feed: a manifest cut short.
    if (!text.ends_with('\n')) return fail("bad site manifest line " + decimal(lines.size()));
    Manifest manifest;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Splits at the first space. A page followed by a space and nothing else has an empty
        // fingerprint and is valid; a line without a space is an error.
        std::size_t space = line.find(' ');
        std::string_view page = line.substr(0, space);
        std::string_view print =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        // emplace comes last, so only a checked line is stored; it fails when the page is already
        // there.
        if (space == std::string_view::npos || !site_path(page) || !fingerprint_text(print) ||
            !manifest.emplace(page, print).second)
            return fail("bad site manifest line " + decimal(i + 1));
    }
    return manifest;
}

std::string format_manifest(const Manifest& manifest) {
    std::string out(kHeader);
    out += '\n';
    for (const auto& [page, print] : manifest) {
        out += page;
        out += ' ';
        out += print;
        out += '\n';
    }
    return out;
}

Plan plan(const Manifest& last, const Manifest& next) {
    Plan result;
    for (const auto& [page, print] : next) {
        auto old = last.find(page);
        // build_site stores "failed" for an old page it could not remake. No result of
        // fingerprint() equals that, so the page is rendered again next run.
        if (print.empty() || old == last.end() || old->second != print)
            result.render.push_back(page);
    }
    for (const auto& [page, print] : last)
        if (!next.contains(page)) result.remove.push_back(page);
    return result;
}

}  // namespace quill::html
