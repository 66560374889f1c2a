#pragma once

// git-quill-ci: a check that runs a command on every open series' latest
// version that it has not judged yet, and replies its verdict.

#include <string>
#include <vector>

namespace quill::ci {

/// Runs the program on its arguments (without the program name): 0 when
/// every pass ran, 1 after a failure or an interrupt (reported as
/// "git-quill-ci: MESSAGE"), 2 for a wrong command line (the usage text).
int run(const std::vector<std::string>& args);

}  // namespace quill::ci
