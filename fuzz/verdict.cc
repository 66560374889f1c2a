// The verdict of a review note: the last counting "Verdict:" line.

#include <string>

#include "check.h"
#include "review/verdict.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    // The outcome is worked out a second time from the note alone, so a verdict that is wrongly
    // missing shows up as well as one that is wrongly found.
    std::string_view note = fuzz::text(data, size);
    std::optional<std::string_view> verdict = note_verdict(note);
    bool any = false;
    for (std::string_view line : split_lines(note)) {
        // 8 is the length of "Verdict:", so a line with nothing but white space after the colon
        // does not count.
        if (line.starts_with("Verdict:") && !trim_white_space(line.substr(8)).empty()) any = true;
    }
    QUILL_CHECK(verdict.has_value() == any);
    if (!verdict) return 0;
    QUILL_CHECK(!verdict->empty());
    QUILL_CHECK(trim_white_space(*verdict) == *verdict);
    QUILL_CHECK(verdict->find('\n') == std::string_view::npos);
    QUILL_CHECK(note.find(*verdict) != std::string_view::npos);
    // No later line counts.
    std::size_t after = verdict->data() - note.data() + verdict->size();
    for (std::string_view line : split_lines(note.substr(after))) {
        // The cut falls inside the verdict's own line, so the first piece is that line's tail.
        // Comparing addresses skips only this piece, even if a later line has the same text.
        if (line.data() == note.data() + after) continue;  // the rest of its own line
        QUILL_CHECK(!line.starts_with("Verdict:") || trim_white_space(line.substr(8)).empty());
    }
    return 0;
}
