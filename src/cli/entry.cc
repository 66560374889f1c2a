/*
 * Guards both ends of a run: arguments are checked before use, and the final outcome becomes one
 * message and an exit status. On Windows the arguments are first converted from UTF-16, so the
 * same check serves there too.
 */
#include "cli/entry.h"

#include "git/process.h"
#include "support/text.h"
#ifdef _WIN32
#include "support/utf16.h"
#endif

namespace quill::cli {

Result<> utf8_arguments(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!is_utf8(args[i])) {
            // The index starts at 0 but the message counts from 1: a bad args[0] is reported as
            // "argument 1".
            return fail("argument " + decimal(i + 1) + " is not valid UTF-8");
        }
    }
    return {};
}

#ifdef _WIN32
std::vector<std::string> windows_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::wstring_view arg(argv[i]);
        args.push_back(utf8_from_utf16(std::u16string(arg.begin(), arg.end())));
    }
    return args;
}
#endif

int report(const Result<>& outcome, std::string_view program) {
    if (outcome) return 0;
    // Nothing is left to report to when standard error itself is gone.
    (void)proc::write_stderr(printable(fill("{}: {}\n", {program, outcome.error().message()})));
    return 1;
}

}  // namespace quill::cli
