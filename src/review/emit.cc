#include "git/process.h"
#include "review/commands.h"
#include "support/text.h"

namespace quill {

Result<> emit(std::string_view text) {
    // Much of what is shown comes from origin, written by anyone who can push.
    Result<> written = proc::write_stdout(printable(text));
    if (!written) return fail("cannot write to standard output: " + written.error().message());
    return {};
}

}  // namespace quill
