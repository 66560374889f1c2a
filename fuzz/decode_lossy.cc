// Lossy UTF-8 decoding and the helpers that walk UTF-8 text: validation, its
// error text, code points, and the white-space trims.

#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "support/text.h"
#include "support/unicode.h"

// Runs arbitrary bytes through the decoder, the validator and the trims, and checks them against
// each other and against a walk with first_code_point.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    std::string_view bytes = fuzz::text(data, size);

    std::string decoded = decode_lossy(bytes);
    QUILL_CHECK(is_utf8(decoded));
    // The replacement character is valid UTF-8, so a second pass must change nothing.
    QUILL_CHECK(decode_lossy(decoded) == decoded);
    bool valid = is_utf8(bytes);
    QUILL_CHECK(valid == !utf8_error(bytes).has_value());
    if (valid) QUILL_CHECK(decoded == bytes);

    // Decoding character by character gives the same text.
    std::string rebuilt;
    std::size_t replaced = 0;
    for (std::string_view rest = bytes; !rest.empty();) {
        CodePoint c = first_code_point(rest);
        // A length of at least 1 is what lets the loop end, and one within the rest keeps
        // remove_prefix in bounds.
        QUILL_CHECK(c.length >= 1 && c.length <= 4 && c.length <= rest.size());
        QUILL_CHECK(c.value <= 0x10FFFF && (c.value < 0xD800 || c.value > 0xDFFF));
        std::string_view taken = rest.substr(0, c.length);
        // The value alone can't tell the cases apart: a real U+FFFD in the input is well-formed
        // and is copied, not counted as replaced.
        if (is_utf8(taken)) {
            rebuilt += taken;
        } else {
            QUILL_CHECK(c.value == 0xFFFD);
            rebuilt += "\xEF\xBF\xBD";
            ++replaced;
        }
        rest.remove_prefix(c.length);
    }
    QUILL_CHECK(rebuilt == decoded);
    QUILL_CHECK(valid == (replaced == 0));

    // The trims read from the end; decoding from the start must agree on
    // what the white space at either end is.
    std::vector<std::pair<CodePoint, bool>> units;  // character, well-formed
    for (std::string_view rest = bytes; !rest.empty();) {
        CodePoint c = first_code_point(rest);
        units.push_back({c, is_utf8(rest.substr(0, c.length))});
        rest.remove_prefix(c.length);
    }
    // A malformed unit is never blank, so trimming stops at it.
    auto blank = [](const std::pair<CodePoint, bool>& u) {
        return u.second && unicode::is_white_space(u.first.value);
    };
    // For " a \n" the walk back takes end from 4 to 2 and last to 2, then start becomes 1, which
    // leaves "a".
    std::size_t end = bytes.size(), last = units.size();
    while (last > 0 && blank(units[last - 1])) end -= units[--last].first.length;
    std::size_t start = 0;
    // Stopping at last keeps start from passing end: in all-blank text both stay 0 and the result
    // is empty.
    for (std::size_t i = 0; i < last && blank(units[i]); ++i) start += units[i].first.length;

    std::string_view end_trimmed = trim_white_space_end(bytes);
    QUILL_CHECK(end_trimmed == bytes.substr(0, end));
    QUILL_CHECK(trim_white_space(bytes) == bytes.substr(start, end - start));
    QUILL_CHECK(bytes.starts_with(end_trimmed));
    QUILL_CHECK(trim_white_space_end(end_trimmed) == end_trimmed);
    std::string_view trimmed = trim_white_space(bytes);
    QUILL_CHECK(end_trimmed.ends_with(trimmed));
    QUILL_CHECK(trim_white_space(trimmed) == trimmed);
    if (valid && !trimmed.empty()) {
        QUILL_CHECK(!unicode::is_white_space(first_code_point(trimmed).value));
    }

    // This trim removes line feeds alone, so it must hold for malformed bytes too.
    std::string_view no_lf = trim_trailing_newlines(bytes);
    QUILL_CHECK(bytes.starts_with(no_lf) && (no_lf.empty() || no_lf.back() != '\n'));
    return 0;
}
