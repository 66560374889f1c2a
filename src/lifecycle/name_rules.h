#pragma once

// What a guarded origin takes as a new series or reviewer name, and as a
// verdict: names that read as one name to every reader and that every clone
// can hold as references, verdicts that cannot read as someone else's. The
// guard applies these to what a push adds; git-quill's commands do not, so
// that what they accept stays as it was.

#include <string>
#include <string_view>

namespace quill {

/// UTF-8 without anything a reader would show escaped (a zero-width space,
/// say), so that the name reads as the bytes it is.
bool visible_name(std::string_view name);

/// In NFC by the quick check: no character whose NFC_Quick_Check is No or
/// Maybe, so one name has one spelling (never "café" twice, composed and
/// decomposed). Text that is not UTF-8 fails.
bool nfc_name(std::string_view name);

/// The full case folding of a UTF-8 name, as UTF-8: names equal under it
/// collide in the references of a clone on a case-insensitive file system.
std::string case_folded(std::string_view name);

/// A reference component that a Windows clone can hold as a file name: not
/// named like a device (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, the
/// last two also with a superscript digit; in any case, with or without an
/// extension), not ending in "." or " ", and without a character Windows
/// forbids in file names (< > : " / \ | ? * and controls).
bool windows_name(std::string_view name);

/// A verdict that cannot pass for several: without ";", punctuation outside
/// ASCII, spaces other than U+0020, line or paragraph separators, control
/// and format characters. Letters of any script, digits, symbols and the
/// rest of ASCII's punctuation pass. Text that is not UTF-8 is read with
/// U+FFFD, as status reads it.
bool single_verdict(std::string_view verdict);

}  // namespace quill
