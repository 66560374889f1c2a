#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quill {

/// Decodes bytes as UTF-8, replacing each maximal invalid subpart by U+FFFD
/// (the Unicode standard's recommended practice).
std::string decode_lossy(std::string_view bytes);

/// decode_lossy of an owned byte string, which is handed back as it is when
/// it is already well-formed (no copy).
std::string decode_lossy_owned(std::string bytes);

/// True when the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

/// The standard description of the first UTF-8 fault in `bytes` ("invalid
/// utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte sequence
/// from index I"); absent for well-formed text.
std::optional<std::string> utf8_error(std::string_view bytes);

/// Removes every line feed at the end; nothing else.
std::string_view trim_trailing_newlines(std::string_view text);

/// When TEXT opens with PREFIX on a line ended by a line feed: the rest of
/// that line, and TEXT then starts after it. Absent otherwise, TEXT untouched.
std::optional<std::string_view> take_line(std::string_view& text, std::string_view prefix);

/// Splits at line feeds; a carriage return right before a line feed goes with
/// it. A last line without a line feed counts; an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

/// Splits at every occurrence of the separator (an empty text gives one field).
std::vector<std::string_view> split(std::string_view text, char separator);

/// Parses an unsigned 64-bit decimal number: digits only, one optional leading
/// "+". Errors carry the classic integer-parse texts.
Result<std::uint64_t> parse_u64(std::string_view text);

/// Removes Unicode White_Space at the end; an ill-formed byte stops it.
std::string_view trim_white_space_end(std::string_view text);

/// Removes Unicode White_Space at both ends; an ill-formed byte stops it.
std::string_view trim_white_space(std::string_view text);

/// One decoded character and the number of bytes it took.
struct CodePoint {
    char32_t value;
    std::size_t length;
};

/// Decodes the first character of a non-empty text; an ill-formed sequence
/// gives U+FFFD and the length of its maximal subpart.
CodePoint first_code_point(std::string_view text);

/// "\u{HEX}": the code point in lower-case hexadecimal without leading zeros.
std::string escaped(char32_t c);

/// Characters that change the order in which the text around them is shown
/// (bidirectional embeddings, overrides, isolates and marks).
bool reorders(char32_t c);

/// The text as it may be shown on a terminal: every control character other
/// than tab and line feed (and a carriage return right before a line feed)
/// written as escaped() does, so that text from origin cannot drive the
/// terminal. Ill-formed bytes become U+FFFD.
std::string printable(std::string_view text);

/// Fills each "{}" of the template, in order, with the next argument; a "{}"
/// beyond the last argument stays as it is.
std::string fill(std::string_view templ, std::initializer_list<std::string_view> args);

/// True when every character is an ASCII hexadecimal digit of either case.
bool is_hex(std::string_view text);

/// The digits a full object ID may have: git reads either case, prints lower.
enum class HexCase { Either, Lower };

/// A full object ID: 40 or 64 hexadecimal digits of the case allowed.
bool is_object_id(std::string_view id, HexCase digits = HexCase::Either);

/// Decimal text of a number.
std::string decimal(std::uint64_t value);

/// FNV-1a, 64 bits, of TEXT, going on from HASH: fingerprints that follow
/// what they are made of (no defence against a chosen collision).
std::uint64_t fnv(std::string_view text, std::uint64_t hash = 14695981039346656037ull);

/// VALUE as 16 lower-case hexadecimal digits.
std::string hex64(std::uint64_t value);

/// Joins the parts with the separator between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace quill
