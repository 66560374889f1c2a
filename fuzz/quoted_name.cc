// The quoted form of a name in error messages: always well-formed UTF-8
// without raw control characters, and it reads back as the name. And the
// printable form of any text shown on a terminal.

#include <string>

#include "check.h"
#include "lifecycle/names.h"
#include "support/text.h"

namespace quill::fuzz {
namespace {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// Reads a quoted form back; crashes on anything quoted_name must not write.
std::string unquote(std::string_view quoted) {
    // The length check keeps a lone quote from serving as both ends and the subtraction below from
    // wrapping around.
    QUILL_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
    std::string_view body = quoted.substr(1, quoted.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        // An escaped quote is consumed together with its backslash further down, so one seen here
        // is bare.
        QUILL_CHECK(c != '"');
        QUILL_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        if (c != '\\') {
            out += c;
            continue;
        }
        // This check also moves i on to the character after the backslash, so it is a working step
        // of the loop. A backslash at the end of the body fails here.
        QUILL_CHECK(++i < body.size());
        switch (body[i]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case '0': out += '\0'; break;
            case 'u': {
                QUILL_CHECK(i + 1 < body.size() && body[i + 1] == '{');
                std::size_t close = body.find('}', i);
                QUILL_CHECK(close != std::string_view::npos && close > i + 2);
                std::string_view hex = body.substr(i + 2, close - i - 2);
                // Six digits are enough for 10ffff and cannot overflow the value. Leading zeros
                // are refused so that each character has one spelling, and NUL uses \0 instead.
                QUILL_CHECK(hex.size() <= 6 && hex.front() != '0');
                char32_t value = 0;
                for (char h : hex) {
                    bool digit = h >= '0' && h <= '9', letter = h >= 'a' && h <= 'f';
                    QUILL_CHECK(digit || letter);
                    value = value * 16 + static_cast<char32_t>(digit ? h - '0' : h - 'a' + 10);
                }
                append_utf8(out, value);
                // The loop's own increment then steps past the closing brace.
                i = close;
                break;
            }
            default: broken("a known escape", __FILE__, __LINE__);
        }
    }
    return out;
}

}  // namespace
}  // namespace quill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    std::string_view name = fuzz::text(data, size);
    std::string quoted = quoted_name(name);
    QUILL_CHECK(is_utf8(quoted));
    QUILL_CHECK(fuzz::unquote(quoted) == decode_lossy(name));

    std::string shown = printable(name);
    QUILL_CHECK(is_utf8(shown));
    // Text that is already printable must pass through unchanged, so applying it twice does no
    // harm.
    QUILL_CHECK(printable(shown) == shown);
    bool controls = false;
    for (std::size_t i = 0; i < shown.size();) {
        CodePoint c = first_code_point(std::string_view(shown).substr(i));
        // The range from 0x7F to 0x9F covers DEL and the C1 controls. Those take two bytes in
        // UTF-8, so the scan has to go by code point.
        bool control = c.value < 0x20 || (c.value >= 0x7F && c.value <= 0x9F);
        // A carriage return is accepted only right before a line feed.
        bool crlf = c.value == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n';
        QUILL_CHECK(!control || c.value == '\t' || c.value == '\n' || crlf);
        i += c.length;
    }
    for (std::string_view rest = name; !rest.empty();) {
        CodePoint c = first_code_point(rest);
        // This looks at the input, as the output may already have had its controls replaced. Tabs
        // and line feeds count too, so equality is demanded only of text without any control
        // character.
        controls = controls || c.value < 0x20 || (c.value >= 0x7F && c.value <= 0x9F);
        rest.remove_prefix(c.length);
    }
    if (!controls) QUILL_CHECK(shown == decode_lossy(name));
    return 0;
}
