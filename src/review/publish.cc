#include "review/commands.h"

namespace quill {

Result<> publish(std::string_view, const MessageArgs&) {
    return fail("publish is not available yet");
}

}  // namespace quill
