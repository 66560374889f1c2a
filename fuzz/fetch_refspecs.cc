// The check of origin's configured fetch refspecs before a lifecycle change.

#include <string>

#include "check.h"
#include "lifecycle/advance.h"
#include "support/text.h"

// Works out separately whether some refspec's destination can fall under refs/heads/, and expects
// check_fetch_refspecs to fail in exactly that case.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    std::string_view refspecs = fuzz::text(data, size);
    constexpr std::string_view heads = "refs/heads/";
    bool reaches = false;
    for (std::string_view line : split_lines(refspecs)) {
        std::size_t colon = line.find(':');
        // With no colon, or nothing after it, the line names no destination to update.
        if (colon == std::string_view::npos || colon + 1 == line.size()) continue;
        std::string_view fixed = line.substr(colon + 1);
        // Without a star, find returns npos and the whole destination is kept.
        fixed = fixed.substr(0, fixed.find('*'));
        // The fixed part and refs/heads/ agree on their common length.
        std::size_t common = std::min(fixed.size(), heads.size());
        if (fixed.substr(0, common) == heads.substr(0, common)) reaches = true;
    }
    Result<> got = check_fetch_refspecs(refspecs);
    QUILL_CHECK(got.has_value() == !reaches);
    if (!got) {
        QUILL_CHECK(got.error().message() ==
                    "remote.origin.fetch can update local branches; use a checkout with "
                    "remote-tracking refs");
    }
    return 0;
}
