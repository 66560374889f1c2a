// The "cat-file --batch" response framing: arbitrary byte streams served in
// arbitrary chunks, and well-formed responses whose bodies must come back.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "check.h"
#include "git/batch_protocol.h"
#include "support/text.h"

namespace quill::fuzz {
namespace {

/// Serves `bytes` at most `chunk` at a time, like a pipe.
ByteSource pipe_of(std::string bytes, std::size_t chunk) {
    return [bytes = std::move(bytes), chunk, at = std::size_t{0}](
               char* buffer, std::size_t size) mutable -> Result<std::size_t> {
        std::size_t n = std::min({size, chunk, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    };
}

std::string_view pick_type(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return "commit";
        case 1: return "blob";
        case 2: return "tree";
        default: return "tag";
    }
}

void check_body(const Result<std::string>& got) {
    if (!got) return;
    QUILL_CHECK(is_utf8(*got));
    QUILL_CHECK(got->empty() || got->back() != '\n');
}

}  // namespace
}  // namespace quill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    FuzzedDataProvider in(data, size);
    std::size_t chunk = in.ConsumeIntegralInRange<std::size_t>(1, 300);
    std::size_t capacity = in.ConsumeIntegralInRange<std::size_t>(1, 100);
    std::string oid = in.ConsumeRandomLengthString(70);

    if (in.ConsumeBool()) {
        // Whatever arrives: the reader never fails to return.
        std::string_view expected = fuzz::pick_type(in);
        BufferedReader reader(fuzz::pipe_of(in.ConsumeRemainingBytesAsString(), chunk), capacity);
        for (int i = 0; i < 4; ++i) fuzz::check_body(read_response(reader, oid, expected));
        return 0;
    }

    // Two well-formed responses in a row: each body comes back, or the type
    // error when the type differs, and the second is read from the right place.
    if (oid.empty() || oid.find_first_of(" \n\t\r\v\f") != std::string::npos || !is_utf8(oid))
        return 0;
    std::string_view first_type = fuzz::pick_type(in);
    std::string_view second_type = fuzz::pick_type(in);
    std::string_view expected = fuzz::pick_type(in);
    std::string first = in.ConsumeRandomLengthString(2000);
    std::string second = in.ConsumeRemainingBytesAsString();
    std::string stream;
    for (auto [type, body] : {std::pair{first_type, std::string_view(first)},
                              std::pair{second_type, std::string_view(second)}}) {
        stream += oid + " " + std::string(type) + " " + std::to_string(body.size()) + "\n";
        stream += std::string(body) + "\n";
    }
    BufferedReader reader(fuzz::pipe_of(std::move(stream), chunk), capacity);
    for (auto [type, body] : {std::pair{first_type, std::string_view(first)},
                              std::pair{second_type, std::string_view(second)}}) {
        Result<std::string> got = read_response(reader, oid, expected);
        if (type == expected) {
            QUILL_CHECK(got && *got == trim_trailing_newlines(decode_lossy(body)));
        } else {
            QUILL_CHECK(!got && got.error().message() == (expected == "commit"
                                                              ? "invalid series head type"
                                                              : "invalid note type"));
        }
    }
    Result<std::string> after = read_response(reader, oid, expected);
    QUILL_CHECK(!after && after.error().message() == "cannot read Git object " + oid);
    return 0;
}
