#include "review/commands.h"

namespace quill {

Result<> reply(std::string_view, std::string_view, const MessageArgs&) {
    return fail("reply is not available yet");
}

}  // namespace quill
