#pragma once

// The checks on origin's configuration that every lifecycle change makes
// before it writes anything. Pure, over git's output texts.

#include <string_view>

#include "support/error.h"

namespace quill {

/// Fails unless the push URLs equal the fetch URLs byte for byte.
Result<> check_same_origin(std::string_view push_urls, std::string_view fetch_urls);

/// Fails when a configured fetch refspec's destination can reach refs/heads/.
Result<> check_fetch_refspecs(std::string_view refspecs);

}  // namespace quill
