#pragma once

// Conversions between UTF-8 and UTF-16, for systems whose interfaces speak
// UTF-16. Pure functions: they work (and are tested) everywhere.

#include <string>
#include <string_view>

namespace quill {

/// UTF-16 to UTF-8. A lone surrogate becomes its own three-byte form (ED A0 80
/// for U+D800), which is not UTF-8: `is_utf8` rejects the result, so the fault
/// is reported where invalid UTF-8 would be rather than hidden by a U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

/// Appends the UTF-8 form of a code point; surrogates are encoded like any
/// other three-byte value.
void append_utf8(std::string& out, char32_t c);

/// UTF-8 to UTF-16; each maximal ill-formed subpart becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view bytes);

}  // namespace quill
