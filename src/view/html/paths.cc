#include "view/html/paths.h"

#include <algorithm>

#include "lifecycle/names.h"
#include "support/text.h"

namespace quill::html {
namespace {

// Longest component: within the 255 bytes of common file systems, with room
// for ".html" and the temporary name a page is written under.
constexpr std::size_t kMaxComponent = 200;

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

/// Whether Windows takes a file named TEXT (lower case, as component() writes
/// it) for a device: CON, PRN, AUX, NUL, COM0-9 or LPT0-9, alone or before
/// a ".", in any case. Such a file cannot be made, and opening it opens the
/// device.
bool windows_device(std::string_view text) {
    std::string_view stem = text.substr(0, text.find('.'));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
           stem[3] >= '0' && stem[3] <= '9';
}

void escape(std::string& out, unsigned char b) {
    out += '~';
    out += static_cast<char>('0' + b / 100);
    out += static_cast<char>('0' + b / 10 % 10);
    out += static_cast<char>('0' + b % 10);
}

/// Cuts "PREFIX{C}SUFFIX" and checks that C is a component.
bool shaped(std::string_view path, std::string_view prefix, std::string_view suffix) {
    if (!path.starts_with(prefix) || !path.ends_with(suffix)) return false;
    // Keeps the unsigned subtraction below from wrapping when prefix and suffix overlap in a short
    // path.
    if (path.size() < prefix.size() + suffix.size()) return false;
    return name_of(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()))
        .has_value();
}

}  // namespace

std::optional<std::string> component(std::string_view name) {
    if (name.empty()) return std::string("~");
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        unsigned char b = static_cast<unsigned char>(c);
        bool dot_kept = c == '.' && i > 0 && i + 1 < name.size() && name[i - 1] != '.';
        if (lower_or_digit(c) || c == '-' || c == '_' || dot_kept) {
            out += c;
        } else if (c >= 'A' && c <= 'Z') {
            out += '~';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            escape(out, b);
        }
        if (out.size() > kMaxComponent) return std::nullopt;
    }
    // Every page's file or folder starts with the component: a device name
    // there loses its first letter to an escape ("con" as "~099on").
    if (windows_device(out)) {
        std::string spelled;
        escape(spelled, static_cast<unsigned char>(out[0]));
        out = spelled + out.substr(1);
        if (out.size() > kMaxComponent) return std::nullopt;
    }
    return out;
}

std::optional<std::string> name_of(std::string_view text) {
    // No other name gives a lone "~": an escape has a letter or three digits after it.
    if (text == "~") return std::string();
    std::string name;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c != '~') {
            name += c;
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] >= 'a' && text[i + 1] <= 'z') {
            name += static_cast<char>(text[i + 1] - 'a' + 'A');
            i += 2;
        } else if (i + 3 < text.size() &&
                   std::all_of(text.begin() + i + 1, text.begin() + i + 4,
                               [](char d) { return d >= '0' && d <= '9'; })) {
            int value = (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
            // "~256" to "~999" have the right shape but stand for no byte.
            if (value > 255) return std::nullopt;
            name += static_cast<char>(value);
            i += 4;
        } else {
            return std::nullopt;
        }
    }
    // One spelling per name: anything that component() would not write is no
    // component (an upper-case letter, a "." first, "~046" for a kept ".").
    std::optional<std::string> again = component(name);
    if (!again || *again != text) return std::nullopt;
    return name;
}

std::optional<std::string> series_page(std::string_view series) {
    std::optional<std::string> c = component(series);
    if (!c) return std::nullopt;
    return "series/" + *c + "/index.html";
}

std::optional<std::string> version_page(std::string_view series, std::uint64_t version) {
    std::optional<std::string> c = component(series);
    if (!c) return std::nullopt;
    return "series/" + *c + "/v" + decimal(version) + ".html";
}

std::optional<std::string> reviewer_page(std::string_view reviewer) {
    std::optional<std::string> c = component(reviewer);
    if (!c) return std::nullopt;
    return "reviewers/" + *c + ".html";
}

std::optional<std::string> series_feed(std::string_view series) {
    std::optional<std::string> c = component(series);
    if (!c) return std::nullopt;
    return "series/" + *c + "/feed.atom";
}

std::optional<std::string> reviewer_feed(std::string_view reviewer) {
    std::optional<std::string> c = component(reviewer);
    if (!c) return std::nullopt;
    return "reviewers/" + *c + ".atom";
}

bool site_path(std::string_view path) {
    for (std::string_view fixed : {kIndexPage, kStylesheet, kScript, kSearchIndex, kSiteFeed})
        if (path == fixed) return true;
    if (shaped(path, "reviewers/", ".html") || shaped(path, "reviewers/", ".atom")) return true;
    if (!path.starts_with("series/")) return false;
    std::size_t slash = path.rfind('/');
    if (slash < 7) return false;
    std::string_view file = path.substr(slash + 1);
    if (!name_of(path.substr(7, slash - 7))) return false;
    if (file == "index.html" || file == "feed.atom") return true;
    if (!file.starts_with("v") || !file.ends_with(".html")) return false;
    std::string_view number = file.substr(1, file.size() - 6);
    return !number.empty() && number.size() <= 20 && version(number);
}

// One step up for each folder of FROM: "series/a/v2.html" to "style.css" gives "../../style.css",
// while from "index.html" it is just "style.css".
std::string link(std::string_view from, std::string_view to) {
    std::string out;
    for (char c : from)
        if (c == '/') out += "../";
    out += to;
    return out;
}

}  // namespace quill::html
