// The "for-each-ref" line parser of local: the object ID of one exact name,
// or the error for a symbolic or malformed line.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "check.h"
#include "git/runner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    FuzzedDataProvider in(data, size);
    std::string name = in.ConsumeRandomLengthString(80);
    std::string listing = in.ConsumeRemainingBytesAsString();

    Result<std::optional<std::string>> got = parse_local_listing(listing, name);
    // A listing in which no line begins with NAME says nothing of it.
    bool named = listing.starts_with(name) || listing.find("\n" + name) != std::string::npos;
    if (!named) QUILL_CHECK(got && !*got);
    if (!got) {
        QUILL_CHECK(got.error().message() == "not a direct ref: " + name);
    } else if (*got) {
        const std::string& id = **got;
        QUILL_CHECK(id.find('\t') == std::string::npos && id.find('\n') == std::string::npos);
        QUILL_CHECK(listing.find(name + "\t" + id + "\t") != std::string::npos);
    }
    if (name.find('\t') != std::string::npos || name.find('\n') != std::string::npos) {
        QUILL_CHECK(got && !*got);
    }
    return 0;
}
