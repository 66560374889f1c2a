// The "ls-remote --refs" line parser of fetch: which object ID a listing
// gives one exact name.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "check.h"
#include "git/origin.h"

// Splits the input into a name of at most 80 bytes and a listing, then holds advertised_id to a
// plain scan: the first line whose text after its first tab equals the name wins, and no such line
// must give no ID.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    FuzzedDataProvider in(data, size);
    std::string name = in.ConsumeRandomLengthString(80);
    std::string listing = in.ConsumeRemainingBytesAsString();

    std::optional<std::string_view> id = advertised_id(listing, name);
    std::optional<std::string_view> expected;
    for (std::string_view line : fuzz::listing_lines(listing)) {
        std::size_t tab = line.find('\t');
        if (tab != std::string_view::npos && line.substr(tab + 1) == name) {
            expected = line.substr(0, tab);
            break;
        }
    }
    QUILL_CHECK(id == expected);
    // The listing is split at line feeds, so no line can hold such a name.
    if (name.find('\n') != std::string::npos) QUILL_CHECK(!id);
    if (id) {
        QUILL_CHECK(id->find('\t') == std::string_view::npos);
        QUILL_CHECK(listing.find(std::string(*id) + "\t" + name) != std::string::npos);
    }
    return 0;
}
