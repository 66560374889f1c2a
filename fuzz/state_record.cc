// The state record reader: arbitrary commit texts against arbitrary
// versions, and records written by state_record read back.

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <string>

#include "check.h"
#include "lifecycle/series.h"
#include "support/text.h"

namespace quill::fuzz {
namespace {

// Tests read_disposition in two ways. When the write flag is set and there is a version,
// check_round_trip builds a commit text around state_record and predicts the exact result or
// error. Otherwise the remaining input is read as it is, and an accepted result must be a trimmed
// piece of it that begins with a known word.
constexpr std::string_view kDisagrees =
    ": lifecycle head disagrees with latest published tag; reconcile before continuing";

// The match is exact, so callers strip a carriage return from the line end first.
bool is_word(std::string_view line) {
    return line == "open" || line == "landed" || line == "closed";
}

/// What reading back a record with this disposition must give.
void check_round_trip(std::string_view name, std::uint64_t number, std::string_view tag,
                      std::string_view disposition) {
    // With a single entry, the version written is also the latest one, so the reader has no other
    // to disagree with.
    std::map<std::uint64_t, std::string> versions = {{number, std::string(tag)}};
    std::string raw = "tree 0\nauthor a\n\n" + state_record(name, number, tag, disposition);
    Result<std::string> got = read_disposition(trim_trailing_newlines(raw), name, versions);

    // The raw text loses its trailing line feeds before it is read, so the expected value has to
    // lose them as well.
    std::string_view rest = trim_trailing_newlines(disposition);
    if (rest.empty()) {
        // The tag line lost its line feed with the trailing ones.
        QUILL_CHECK(!got && got.error().message() == std::string(name) + std::string(kDisagrees));
        return;
    }
    std::string_view first = rest.substr(0, rest.find('\n'));
    // The carriage return goes only if a line feed followed it: "open\r\nx" begins with the word
    // "open", but "open\r" alone keeps its last byte and is unknown.
    if (first.size() < rest.size() && first.ends_with('\r')) first.remove_suffix(1);
    if (!is_word(first)) {
        QUILL_CHECK(!got && got.error().message() == "unknown series disposition");
        return;
    }
    QUILL_CHECK(got && *got == trim_white_space_end(rest));
}

}  // namespace
}  // namespace quill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    FuzzedDataProvider in(data, size);
    std::string name = in.ConsumeRandomLengthString(64);
    std::map<std::uint64_t, std::string> versions;
    for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
        // A number drawn twice overwrites the earlier tag, so the map may end up smaller than the
        // count drawn.
        versions[in.ConsumeIntegral<std::uint64_t>()] = in.ConsumeRandomLengthString(70);
    }
    bool write = in.ConsumeBool();
    std::string body = in.ConsumeRemainingBytesAsString();

    if (write && !versions.empty()) {
        // The map is ordered, so this is the version with the lowest number.
        const auto& [number, tag] = *versions.begin();
        fuzz::check_round_trip(name, number, tag, body);
        return 0;
    }
    Result<std::string> got = read_disposition(body, name, versions);
    if (got) {
        // Without any version, no text may be accepted.
        QUILL_CHECK(!versions.empty());
        QUILL_CHECK(trim_white_space_end(*got) == *got);
        QUILL_CHECK(body.find(*got) != std::string::npos);
        std::string_view first = std::string_view(*got).substr(0, got->find('\n'));
        // No test for a following line feed is needed here: the result has no white space at its
        // end, so a carriage return at the end of its first line means that more text follows.
        if (first.ends_with('\r')) first.remove_suffix(1);
        QUILL_CHECK(fuzz::is_word(first));
    }
    return 0;
}
