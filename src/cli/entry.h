#pragma once

// What the entry points of git-quill and git-quill-view share: the argument
// check and the one report of a failure.

#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quill::cli {

/// Lets std::visit take one lambda per alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

/// "argument N is not valid UTF-8" for the first argument that is not.
Result<> utf8_arguments(const std::vector<std::string>& args);

#ifdef _WIN32
/// The arguments (without the program name) as Windows holds them, UTF-16,
/// in UTF-8; a lone surrogate turns into bytes that utf8_arguments rejects,
/// as invalid UTF-8 is elsewhere.
std::vector<std::string> windows_arguments(int argc, wchar_t** argv);
#endif

/// 0 for success; otherwise reports the error once as "PROGRAM: {}" on
/// standard error, control characters escaped, and returns 1.
int report(const Result<>& outcome, std::string_view program);

}  // namespace quill::cli
