#include "git/process.h"
#include "review/commands.h"

namespace quill {

Result<> emit(std::string_view text) {
    Result<> written = proc::write_stdout(text);
    if (!written) return fail("cannot write to standard output: " + written.error().message());
    return {};
}

}  // namespace quill
