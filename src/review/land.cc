#include "review/commands.h"

namespace quill {

Result<> land(std::string_view, std::string_view, const LandMode&) {
    return fail("land is not available yet");
}

}  // namespace quill
