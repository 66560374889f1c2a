#pragma once

#include <string>
#include <vector>

namespace quill::cli {

/// Runs one command line (arguments without the program name, as bytes) and
/// returns the exit status: 0 on success or help, 1 after any failure, which
/// it reports once as "git-quill: {}" on standard error.
int run(const std::vector<std::string>& args);

}  // namespace quill::cli
