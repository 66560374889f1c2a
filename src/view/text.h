#pragma once

// The terminal renderer: the model as text for people, coloured by a palette
// that the caller chose. Every text from origin goes through one of the
// escaping helpers below. Pure: reads nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "view/model.h"

namespace quill::view {

/// SGR sequences per part of the output; all empty without colour.
struct Palette {
    std::string reset;
    std::string commit;   ///< the heading line, series/vN in the inbox
    std::string meta;     ///< diff headers
    std::string frag;     ///< hunk headers
    std::string func;     ///< the context after a hunk header
    std::string context;  ///< unchanged lines
    std::string old_line;
    std::string new_line;
    std::string comment;  ///< inline comments under their line
};

/// Text from others as a terminal may show it: controls other than line feed
/// and tab, and the characters that reorder text, escaped (see printable).
std::string shown_text(std::string_view text);

/// The same for a text that must stay on one line: line feed and tab escaped too.
std::string shown_field(std::string_view text);

/// "N seconds ago" ... "N years ago", as git's relative dates count.
std::string relative_age(std::int64_t now, std::int64_t then);

/// `line_numbers`: both sides' line numbers before each diff line.
std::string render_show(const VersionView& view, const Palette& palette, bool line_numbers = false);
std::string render_inbox(const Inbox& inbox, const Palette& palette);

}  // namespace quill::view
