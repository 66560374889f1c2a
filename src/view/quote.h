#pragma once

// A version quoted as mail reviewers know it, and the reply a reviewer's
// edit of that quotation asks for. Pure: the command around it starts the
// editor and the reply.
//
// Reading an edit: a line that is ">" or begins with "> " is quotation and
// goes; the reviewer's lines belong to the last quoted line above them that
// is still as it was quoted. Under a line of the diff they become comments
// on that line ("PATH:LINE: text", "PATH:-LINE: text" for a removed line),
// one per paragraph, its further lines indented; elsewhere, and for a
// "Verdict:" line anywhere, they stay plain text. What was written under
// different quoted lines is kept apart by a blank line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/model.h"

namespace quill::view {

/// One quoted line, and the place a comment under it takes, if any.
struct QuotedLine {
    std::string text;                    ///< the line as shown, before "> " is put in front
    std::optional<InlineComment> place;  ///< for a line of the diff; its text empty
};

struct Quoted {
    std::vector<QuotedLine> lines;
};

/// The tag, cover letter, commits, stat and diff of `view`, each text from
/// origin made printable as the terminal shows it.
Quoted quote_version(const VersionView& view);

/// The file the reviewer edits: every line as "> " and the line.
std::string quoted_file(const Quoted& quoted);

/// The reply `edited` asks for; empty when the reviewer wrote nothing.
std::string reply_of(std::string_view edited, const Quoted& quoted);

/// "PATH:LINE:", or "PATH:-LINE:" for a removed line.
std::string comment_address(const InlineComment& comment);

}  // namespace quill::view
