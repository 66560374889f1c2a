/*
 * Tests names and verdicts against one rule per function, and folds names for comparison. Most of
 * the work runs through every_code_point, which takes a predicate from the visible, NFC and
 * verdict tests and a collector from case_folded. The Windows test looks at bytes instead, as the
 * characters it forbids are ASCII. No state is shared, and a caller that wants several rules must
 * ask for each.
 */
#include "lifecycle/name_rules.h"

#include "support/text.h"
#include "support/utf16.h"
#include "support/unicode.h"

namespace quill {
namespace {

/// Calls EACH on every code point of TEXT, ill-formed bytes as U+FFFD; stops
/// at the first false.
template <class Each>
bool every_code_point(std::string_view text, Each each) {
    // Empty text never reaches EACH and yields true, so single_verdict accepts an empty verdict.
    // The loop ends only because each code point has a length of at least 1.
    while (!text.empty()) {
        CodePoint c = first_code_point(text);
        if (!each(c.value)) return false;
        text.remove_prefix(c.length);
    }
    return true;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

/// A device name: Windows opens the device for it, whatever follows its
/// first "." and however it is spelt in case.
bool device_name(std::string_view name) {
    // "con.txt" gives "con"; without a "." the whole name is taken. Spaces before the "." go too,
    // so "nul .txt" is still "nul".
    std::string_view base = name.substr(0, name.find('.'));
    while (base.ends_with(' ')) base.remove_suffix(1);
    for (std::string_view device : {"con", "prn", "aux", "nul"}) {
        if (equals_ignoring_ascii_case(base, device)) return true;
    }
    if (base.size() < 4) return false;
    std::string_view stem = base.substr(0, 3);
    if (!equals_ignoring_ascii_case(stem, "com") && !equals_ignoring_ascii_case(stem, "lpt")) {
        return false;
    }
    // The whole rest must match: "com1" leaves "1" and is a device, "com10" leaves "10" and is
    // not. A superscript digit takes two bytes in UTF-8 and so gets past the size test.
    std::string_view digit = base.substr(3);
    if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
    // Windows takes the superscripts one, two and three for digits here.
    return digit == "\u00b9" || digit == "\u00b2" || digit == "\u00b3";
}

}  // namespace

bool visible_name(std::string_view name) {
    // The UTF-8 test is needed first: every_code_point would show ill-formed bytes as U+FFFD and
    // judge that instead.
    return is_utf8(name) &&
           every_code_point(name, [](char32_t c) { return !unicode::is_non_printable(c); });
}

bool nfc_name(std::string_view name) {
    return is_utf8(name) &&
           every_code_point(name, [](char32_t c) { return unicode::nfc_quick_check_yes(c); });
}

std::string case_folded(std::string_view name) {
    std::u32string folded;
    // Folds into code points first, since one character can become several ("ß" becomes "ss").
    // Returning true each time keeps the walk going to the end.
    every_code_point(name, [&](char32_t c) {
        unicode::append_case_folded(c, folded);
        return true;
    });
    std::string out;
    for (char32_t c : folded) append_utf8(out, c);
    return out;
}

bool windows_name(std::string_view name) {
    if (name.empty() || name.ends_with('.') || name.ends_with(' ') || device_name(name)) {
        return false;
    }
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would count
        // as below 0x20 and refuse every non-ASCII name.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool single_verdict(std::string_view verdict) {
    return every_code_point(verdict, [](char32_t c) {
        if (c == ';') return false;
        // Must come before the separator test, as U+0020 is a separator too.
        if (c == ' ') return true;
        if (unicode::is_separator(c) || unicode::is_control_or_format(c)) return false;
        return c < 0x80 || !unicode::is_punctuation(c);
    });
}

}  // namespace quill
