#include "review/commands.h"

namespace quill {

Result<> list() {
    return fail("list is not available yet");
}

}  // namespace quill
