/*
 * Turns arbitrary bytes into text that cannot break out of the place it is written to: HTML text
 * and attributes, URLs, or script strings. Each public function appends to the caller's string,
 * apart from escaped_text, which returns a new one. The HTML and script writers take ASCII byte by
 * byte and decode the rest one code point at a time, whereas the URL writers work on bytes alone.
 */
#include "view/html/escape.h"

#include "support/text.h"

namespace quill::html {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

/// Code points that are no text; U+FFFE and U+FFFF are not even allowed in
/// XML, and one of them in a note would make every feed it reaches unreadable.
bool noncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

void markup_safe(std::string& out, std::string_view s) {
    // There is no increment here because each branch advances by what it consumed: one ASCII byte,
    // or the length of the decoded code point.
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            switch (b) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                case '\t':
                case '\n': out += static_cast<char>(b); break;
                case '\r':
                    // Only the carriage return is dropped; the line feed is written on the next
                    // round, so "a\r\nb" becomes "a\nb". A lone carriage return falls through and
                    // is shown escaped.
                    if (i + 1 < s.size() && s[i + 1] == '\n') break;  // a CRLF ends a line
                    [[fallthrough]];
                default:
                    if (control(b)) out += escaped(b);
                    else out += static_cast<char>(b);
            }
            ++i;
            continue;
        }
        CodePoint c = first_code_point(s.substr(i));
        // Tested before the plain copy below, which passes the original bytes on. U+FFFD has its
        // own branch since it can also stand for ill-formed bytes, which must not be copied.
        if (control(c.value) || reorders(c.value) || noncharacter(c.value))
            out += escaped(c.value);
        else if (c.value == 0xFFFD) out += kReplacement;
        else out.append(s.substr(i, c.length));
        i += c.length;
    }
}

bool unreserved(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
           b == '-' || b == '.' || b == '_' || b == '~';
}

// Works on bytes, so a two-byte character gives two escapes: C3 A9 becomes "%C3%A9". A "%" is
// encoded as well, so input that is already encoded would be encoded twice.
void percent(std::string& out, std::string_view s, bool keep_slash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : s) {
        // Without the cast, a byte above 0x7F could be negative where char is signed, and the
        // shift below would index outside kHex.
        unsigned char b = static_cast<unsigned char>(ch);
        if (unreserved(b) || (keep_slash && b == '/')) {
            out += ch;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
}

void unicode_escape(std::string& out, char32_t c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
}

}  // namespace

void script_string(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            // Escaping "<" keeps a "</script>" in the data from ending the element around it. A
            // parser turns these escapes back into the same characters, unlike the visible ones
            // markup_safe writes.
            if (b < 0x20 || b == 0x7F || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&')
                unicode_escape(out, b);
            else out += static_cast<char>(b);
            ++i;
            continue;
        }
        CodePoint c = first_code_point(s.substr(i));
        if (c.value == 0x2028 || c.value == 0x2029 || (c.value >= 0x80 && c.value <= 0x9F))
            unicode_escape(out, c.value);
        else if (c.value == 0xFFFD) out += kReplacement;
        else out.append(s.substr(i, c.length));
        i += c.length;
    }
    out += '"';
}

void text(std::string& out, std::string_view s) { markup_safe(out, s); }

void attr(std::string& out, std::string_view s) { markup_safe(out, s); }

void url_path(std::string& out, std::string_view s) { percent(out, s, true); }

void url_arg(std::string& out, std::string_view s) { percent(out, s, false); }

std::string escaped_text(std::string_view s) {
    std::string out;
    // Enough when nothing needs escaping; otherwise the string grows as usual.
    out.reserve(s.size());
    text(out, s);
    return out;
}

}  // namespace quill::html
