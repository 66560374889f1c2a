#pragma once

// Files that readers may look at while they are written.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace quill {

/// Puts CONTENT into FILE (its folders created when missing) under a
/// temporary name beside it, renamed into place: a reader sees the old
/// bytes or the new ones, never half of them.
Result<> write_replacing(const std::filesystem::path& file, std::string_view content);

/// The file's bytes; absent when it cannot be read (missing, a folder).
std::optional<std::string> read_bytes(const std::filesystem::path& file);

/// Whether FILE is a file of exactly CONTENT; false when it cannot be read. Its
/// last block is compared first: where a page changes with the clock (its
/// footer), that is where it differs, and the rest is then never read.
bool holds(const std::filesystem::path& file, std::string_view content);

}  // namespace quill
