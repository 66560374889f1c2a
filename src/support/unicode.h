#pragma once

#include <cstdint>
#include <string>

namespace quill::unicode {

/// Unicode White_Space property.
bool is_white_space(char32_t c);

/// Grapheme_Extend property (combining marks and the like).
bool is_grapheme_extend(char32_t c);

/// General category Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs, except U+0020.
bool is_non_printable(char32_t c);

/// General category P (Pc, Pd, Ps, Pe, Pi, Pf, Po).
bool is_punctuation(char32_t c);

/// General category Z (Zs, Zl, Zp), U+0020 included.
bool is_separator(char32_t c);

/// General category Cc or Cf.
bool is_control_or_format(char32_t c);

/// NFC_Quick_Check is Yes: the character may stand in a text in NFC.
bool nfc_quick_check_yes(char32_t c);

/// Appends the full case folding of C (CaseFolding.txt, statuses C and F).
void append_case_folded(char32_t c, std::u32string& out);

}  // namespace quill::unicode
