/*
 * Checks and decodes UTF-8 and offers small helpers for lines, fields, numbers, hexadecimal text
 * and hashes. sequence_length judges well-formedness for the rest: a positive result is a length
 * to decode or step over, a negative one the length of a fault, so lossy decoding, error texts,
 * trimming and terminal output agree on where a fault ends. ascii_end runs ahead of it over plain
 * text. The helpers that return views cut them from the caller's text, which must outlive them.
 */
#include "support/text.h"

#include <cstring>

#include "support/unicode.h"

namespace quill {
namespace {

// U+FFFD in UTF-8. It takes three bytes, so one stray byte makes the decoded text longer than its
// source.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// Length of the well-formed sequence at the start of `s`, or the length of
/// its maximal subpart (at least 1) negated when it is ill-formed.
int sequence_length(std::string_view s) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Read unchecked, so `s` must not be empty.
    unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // Four leads narrow the range of the second byte: E0 80 80 would be a longer spelling of
        // U+0000, ED A0 80 the surrogate U+D800, F0 80 80 80 again U+0000, and F4 90 80 80 would
        // pass U+10FFFF.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A continuation byte, C0, C1, or F5 and above starts no sequence: a fault of one byte.
        return -1;
    }
    for (int i = 1; i <= need; ++i) {
        // Cut off by the end: E2 82 gives -2, both bytes being one fault.
        if (static_cast<std::size_t>(i) >= s.size()) return -i;
        unsigned char b = byte(i);
        // The byte that breaks the sequence is not counted and is judged again as a start: E2 41
        // gives -1, so the letter A survives.
        if (b < lo || b > hi) return -i;
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

/// The first position from `i` on that holds a byte of 0x80 or more, or the
/// size. Text from git is mostly ASCII: eight bytes are tested at a time.
std::size_t ascii_end(std::string_view s, std::size_t i) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
        // Copied, not read through a cast pointer, as the position may be unaligned. Byte order
        // does not matter: the test asks whether some byte has its top bit set, and the loop below
        // finds which.
        std::memcpy(&word, s.data() + i, 8);
        if (word & high_bits) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

/// The position of the first ill-formed sequence, or the size.
std::size_t valid_prefix(std::string_view s) {
    std::size_t i = 0;
    while ((i = ascii_end(s, i)) < s.size()) {
        int len = sequence_length(s.substr(i));
        if (len < 0) break;
        i += static_cast<std::size_t>(len);
    }
    return i;
}

/// Decodes the well-formed sequence of `len` bytes at the start of `s`.
char32_t code_point(std::string_view s, int len) {
    auto b = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    // LEN must be a positive result of sequence_length. E2 82 AC gives 0x2000 | 0x80 | 0x2C, which
    // is U+20AC.
    switch (len) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                   (b(3) & 0x3F);
    }
}

/// Start of the last UTF-8 sequence before `end` (valid text assumed).
std::size_t last_sequence_start(std::string_view text, std::size_t end) {
    // END must be at least 1, or this wraps round.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return start;
}

}  // namespace

std::string decode_lossy(std::string_view bytes) {
    std::size_t i = valid_prefix(bytes);
    std::string out(bytes.substr(0, i));
    while (i < bytes.size()) {
        // `i` stands on a fault here, so the negated length below is positive and the loop moves
        // on. With 61 FF 62 the valid prefix is 1, FF becomes U+FFFD, and the run copied next is
        // the one byte 62.
        out.append(kReplacement);
        i += static_cast<std::size_t>(-sequence_length(bytes.substr(i)));
        std::size_t run = i;  // well-formed up to the next fault
        for (int len; run < bytes.size() && (len = sequence_length(bytes.substr(run))) > 0;) {
            run = ascii_end(bytes, run + static_cast<std::size_t>(len));
        }
        out.append(bytes.substr(i, run - i));
        i = run;
    }
    return out;
}

std::string decode_lossy_owned(std::string bytes) {
    if (valid_prefix(bytes) == bytes.size()) return bytes;
    return decode_lossy(bytes);
}

std::optional<std::string> utf8_error(std::string_view bytes) {
    std::size_t i = 0;
    while ((i = ascii_end(bytes, i)) < bytes.size()) {
        int len = sequence_length(bytes.substr(i));
        if (len < 0) {
            // 61 E2 82 has its fault at 1 with length 2, which reaches the end after a valid lead:
            // incomplete. 61 FF reaches the end too, but FF starts no sequence: invalid.
            auto bad = static_cast<std::size_t>(-len);
            auto lead = static_cast<unsigned char>(bytes[i]);
            // A valid start cut off by the end of the input.
            if (i + bad == bytes.size() && lead >= 0xC2 && lead <= 0xF4) {
                return "incomplete utf-8 byte sequence from index " + decimal(i);
            }
            return "invalid utf-8 sequence of " + decimal(bad) + " bytes from index " + decimal(i);
        }
        i += static_cast<std::size_t>(len);
    }
    return std::nullopt;
}

bool is_utf8(std::string_view bytes) { return valid_prefix(bytes) == bytes.size(); }

std::optional<std::string_view> take_line(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    // Searched from the start of TEXT, so PREFIX must hold no line feed, or the length below would
    // wrap.
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view value = text.substr(prefix.size(), end - prefix.size());
    text.remove_prefix(end + 1);
    return value;
}

std::string_view trim_trailing_newlines(std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A carriage return that ends a last line without a line feed is content and stays.
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    for (;;) {
        std::size_t at = text.find(separator);
        fields.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return fields;
        text.remove_prefix(at + 1);
    }
}

Result<std::uint64_t> parse_u64(std::string_view text) {
    if (text.empty()) return fail("cannot parse integer from empty string");
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    if (digits.empty()) return fail("invalid digit found in string");
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return fail("invalid digit found in string");
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as the product itself would wrap. At 1844674407370955161 a
        // further 5 still fits and gives UINT64_MAX; for a 6 the bound drops to
        // 1844674407370955160 and the number is refused.
        if (value > (UINT64_MAX - digit) / 10) return fail("number too large to fit in target type");
        value = value * 10 + digit;
    }
    return value;
}

std::string_view trim_white_space_end(std::string_view text) {
    while (!text.empty()) {
        std::size_t start = last_sequence_start(text, text.size());
        std::string_view last = text.substr(start);
        int len = sequence_length(last);
        // Stray continuation bytes are not part of a white space character.
        if (len <= 0 || static_cast<std::size_t>(len) != last.size() ||
            !unicode::is_white_space(code_point(last, len)))
            break;
        text.remove_suffix(last.size());
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    text = trim_white_space_end(text);
    while (!text.empty()) {
        int len = sequence_length(text);
        if (len <= 0 || !unicode::is_white_space(code_point(text, len))) break;
        text.remove_prefix(static_cast<std::size_t>(len));
    }
    return text;
}

CodePoint first_code_point(std::string_view text) {
    int len = sequence_length(text);
    // A U+FFFD that really stands in the text gives the same value with length 3, so the value
    // alone does not prove a fault.
    if (len <= 0) return {0xFFFD, static_cast<std::size_t>(-len)};
    return {code_point(text, len), static_cast<std::size_t>(len)};
}

std::string escaped(char32_t c) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digits;
    // Runs at least once, so that zero gives "0". For 0x1B it puts "b" down, then "1" before it.
    do {
        digits.insert(digits.begin(), kHex[c & 0xF]);
        c >>= 4;
    } while (c);
    return "\\u{" + digits + "}";
}

bool reorders(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        CodePoint c = first_code_point(text.substr(i));
        // Judged on the decoded character, not on bytes: 0x9B is a control as U+009B, but an
        // ordinary continuation byte inside other characters.
        bool control = c.value < 0x20 || (c.value >= 0x7F && c.value <= 0x9F);
        bool kept = c.value == '\t' || c.value == '\n' ||
                    (c.value == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if (control && !kept) out += escaped(c.value);
        else if (c.value == 0xFFFD) out += kReplacement;
        else out.append(text.substr(i, c.length));
        i += c.length;
    }
    return out;
}

std::string fill(std::string_view templ, std::initializer_list<std::string_view> args) {
    std::string out;
    auto arg = args.begin();
    for (;;) {
        // Once the arguments run out the search is skipped and the rest is copied as it is: "{} of
        // {}" with the one argument "1" gives "1 of {}". Arguments left over are ignored.
        std::size_t at = arg == args.end() ? std::string_view::npos : templ.find("{}");
        if (at == std::string_view::npos) {
            out.append(templ);
            return out;
        }
        out.append(templ.substr(0, at));
        out.append(*arg++);
        // Moves past the placeholder in the template, so a "{}" inside an argument is not filled
        // in turn.
        templ.remove_prefix(at + 2);
    }
}

bool is_hex(std::string_view text) {
    // An empty text passes; a caller that needs digits checks the length itself, as is_object_id
    // does.
    for (char c : text) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return false;
    }
    return true;
}

bool is_object_id(std::string_view id, HexCase digits) {
    if (id.size() != 40 && id.size() != 64) return false;
    if (digits == HexCase::Either) return is_hex(id);
    return id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }

std::uint64_t fnv(std::string_view text, std::uint64_t hash) {
    // The loop variable is unsigned so that bytes from 0x80 up are not sign-extended into the
    // hash. Multiplication wraps modulo 2^64, and hashing two pieces in turn equals hashing them
    // joined.
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::string hex64(std::uint64_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Goes from the top four bits down and keeps leading zeros, so the width is fixed.
    for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 15];
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

}  // namespace quill
