#pragma once

#include <string>
#include <vector>

namespace quill::view {

/// Runs one git-quill-view command line (arguments without the program name)
/// and returns the exit status: 0 on success or help, 2 after a wrong
/// argument (the usage on standard error), 1 after any other failure, which
/// it reports once as "git-quill-view: {}" on standard error.
int run(const std::vector<std::string>& args);

}  // namespace quill::view
