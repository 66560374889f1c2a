#pragma once

// The escaping primitives of the web pages, one per place a text can go. A
// page never writes text from the repository except through one of them.

#include <string>
#include <string_view>

namespace quill::html {

/// Appends TEXT as element text (also inside <pre>): "&", "<", ">" and both
/// quotes as character references; ill-formed UTF-8 as U+FFFD; control
/// characters other than tab and line feed, and the characters that reorder
/// text (bidirectional embeddings, overrides and isolates), shown as
/// "\u{HEX}" so that they cannot hide or reorder what is around them.
void text(std::string& out, std::string_view text);

/// Appends TEXT as the value of a double-quoted attribute: the same rules.
void attr(std::string& out, std::string_view text);

/// Appends TEXT as the path part of a relative URL: every byte outside the
/// unreserved characters and "/" percent-encoded; the result is also safe in
/// an attribute.
void url_path(std::string& out, std::string_view text);

/// Appends TEXT as one query argument: like url_path, "/" encoded too.
void url_arg(std::string& out, std::string_view text);

/// Appends TEXT as a double-quoted string of a script file (and of JSON):
/// quotes, backslashes, "<", ">", "&", control characters and the line and
/// paragraph separators as "\uXXXX"; ill-formed UTF-8 as U+FFFD.
void script_string(std::string& out, std::string_view text);

/// text() into a new string.
std::string escaped_text(std::string_view text);

}  // namespace quill::html
