#include "cli/entry.h"

#include "git/process.h"
#include "support/text.h"

namespace quill::cli {

Result<> utf8_arguments(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!is_utf8(args[i])) {
            return fail("argument " + decimal(i + 1) + " is not valid UTF-8");
        }
    }
    return {};
}

int report(const Result<>& outcome, std::string_view program) {
    if (outcome) return 0;
    // Nothing is left to report to when standard error itself is gone.
    (void)proc::write_stderr(printable(fill("{}: {}\n", {program, outcome.error().message()})));
    return 1;
}

}  // namespace quill::cli
