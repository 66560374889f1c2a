// Placeholder; replaced by the reader on merge.
#include "git/objects.h"

namespace quill {
Result<Objects> Objects::open() { return fail("object reader not available yet"); }
Result<std::string> Objects::read(std::string_view, std::string_view) {
    return fail("object reader not available yet");
}
}  // namespace quill
