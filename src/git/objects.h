#pragma once
// Placeholder interface; replaced by the reader's own header on merge.
#include <string>
#include <string_view>

#include "support/error.h"

namespace quill {
class Objects {
public:
    static Result<Objects> open();
    Result<std::string> read(std::string_view oid, std::string_view type);
};
}  // namespace quill
