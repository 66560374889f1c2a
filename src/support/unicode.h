#pragma once

#include <cstdint>

namespace quill::unicode {

/// Unicode White_Space property.
bool is_white_space(char32_t c);

/// Grapheme_Extend property (combining marks and the like).
bool is_grapheme_extend(char32_t c);

/// General category Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs, except U+0020.
bool is_non_printable(char32_t c);

}  // namespace quill::unicode
