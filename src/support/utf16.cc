/*
 * Converts between UTF-8 and UTF-16 without state or failure results. Surrogate pairs are joined
 * or split by arithmetic around 0x10000; reading UTF-8 is left to first_code_point, which also
 * settles how ill-formed bytes are replaced.
 */
#include "support/utf16.h"

#include "support/text.h"

namespace quill {
namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (c < 0x80) {
        out += byte(c);
    } else if (c < 0x800) {
        // U+00E9 gives C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
        out += byte(0xC0 | (c >> 6));
        out += byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += byte(0xE0 | (c >> 12));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    } else {
        // No upper limit is checked: C must be at most 0x10FFFF.
        out += byte(0xF0 | (c >> 18));
        out += byte(0x80 | ((c >> 12) & 0x3F));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    }
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
            char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                         (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            append_utf8(out, c);
            ++i;
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string utf16_from_utf8(std::string_view bytes) {
    std::u16string out;
    // Enough without growing, as each unit written uses up at least one byte.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        CodePoint c = first_code_point(bytes);
        if (c.value >= 0x10000) {
            char32_t v = c.value - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            // Not a surrogate: a lone one written by utf8_from_utf16 as ED A0 80 comes back as
            // three U+FFFD.
            out += static_cast<char16_t>(c.value);
        }
        bytes.remove_prefix(c.length);
    }
    return out;
}

}  // namespace quill
