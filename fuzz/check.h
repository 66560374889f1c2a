#pragma once

// What every fuzz target shares: the input as text, and a check that turns a
// broken promise into a crash libFuzzer records.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quill::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
    std::abort();
}

}  // namespace quill::fuzz

#define QUILL_CHECK(...) \
    ((__VA_ARGS__) ? (void)0 : ::quill::fuzz::broken(#__VA_ARGS__, __FILE__, __LINE__))
