#include "review/commands.h"

namespace quill {

Result<> close(std::string_view, std::string_view) {
    return fail("close is not available yet");
}

}  // namespace quill
