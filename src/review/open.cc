#include "review/commands.h"

namespace quill {

Result<> open_version(std::string_view, std::string_view) {
    return fail("open is not available yet");
}

}  // namespace quill
