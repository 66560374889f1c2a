#include "review/commands.h"

namespace quill {

Result<> status(std::string_view) {
    return fail("status is not available yet");
}

}  // namespace quill
