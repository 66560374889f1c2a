#pragma once

// What every fuzz target shares: the input as text, and a check that turns a
// broken promise into a crash libFuzzer records.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace quill::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

/// The lines of an "ls-remote" text as the parsers must see them: split at
/// line feeds, one carriage return at the end of each line removed (the
/// last line's too, whose line feed the runner took).
inline std::vector<std::string_view> listing_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

[[noreturn]] inline void broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
    std::abort();
}

}  // namespace quill::fuzz

#define QUILL_CHECK(...) \
    ((__VA_ARGS__) ? (void)0 : ::quill::fuzz::broken(#__VA_ARGS__, __FILE__, __LINE__))
