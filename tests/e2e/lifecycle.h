#pragma once

// Series built on origin by hand, the way git-quill itself never would
// (terminal records, disagreeing heads, thousands of series).

#include <string>
#include <vector>

#include "sandbox.h"

namespace quill::test {

/// One command per line, arguments quoted, for failure messages.
std::string shown(const std::vector<Args>& commands);

/// Creates the annotated tag review/TEXT (TEXT being SERIES/vN) on `target`
/// in `dir`, pushes it to origin and returns the tag object's ID.
std::string push_tag(const Sandbox& sandbox, const fs::path& dir, const std::string& text,
                     const std::string& target = "HEAD");

/// Writes a state commit with the tree of the first parent and the message
/// `message`, force-pushes it to origin's refs/quill/series/SERIES and
/// returns its ID.
std::string push_state(const Sandbox& sandbox, const fs::path& dir, const std::string& series,
                       const std::string& message, const std::vector<std::string>& parents);

/// The lifecycle heads on origin, in byte-wise order of their names.
std::vector<std::string> origin_heads(const Sandbox& sandbox);

/// Adds COUNT open series PREFIX00000, PREFIX00001, ... to origin, each
/// published once with a lifecycle head (bench/make-origin.sh).
void make_series(const Sandbox& sandbox, int count, const std::string& prefix = "s");

}  // namespace quill::test
