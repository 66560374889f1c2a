// git-quill-ci's reply: whatever the command printed, the reply's verdict is
// the one the run gave, and its output's tail stays within its bounds; and
// any duration reads back as it is shown.

#include <string>

#include "check.h"
#include "ci/grammar.h"
#include "ci/note.h"
#include "review/verdict.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    std::string_view output = fuzz::text(data, size);
    bool passed = size % 2 == 0;
    std::string reply = ci::reply_text({"make", "check"}, {passed, "exit code: 0", std::string(output)});
    QUILL_CHECK(note_verdict(reply) == (passed ? "pass" : "fail"));
    std::string tail = ci::last_lines(output, ci::kReplyLines, ci::kReplyBytes);
    QUILL_CHECK(tail.size() <= ci::kReplyBytes);
    QUILL_CHECK(split(tail, '\n').size() <= ci::kReplyLines);
    QUILL_CHECK(tail.find('\0') == std::string::npos);
    if (std::optional<std::chrono::milliseconds> d = ci::parse_duration(output)) {
        QUILL_CHECK(d->count() > 0);
        QUILL_CHECK(ci::parse_duration(ci::duration_text(*d)) == d);
    }
    return 0;
}
