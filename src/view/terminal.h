#pragma once

// Colour and paging, decided once per run the way git show decides them:
// --color/--no-color, else git's colour setting for a terminal (color.ui as
// fallback), a pager only when standard output is a terminal; no colour
// where the output cannot show it (a Windows console without virtual-terminal
// processing, which is turned on first).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/process.h"
#include "support/error.h"
#include "view/grammar.h"
#include "view/text.h"

namespace quill::view {

struct Terminal {
    bool color = false;
    std::optional<std::string> pager;  ///< the command git would page with
};

/// `setting` is the colour setting that decides "auto" ("color.diff" for
/// show, "color.ui" for the inbox).
Result<Terminal> terminal(std::optional<ColorWhen> when, std::string_view setting);

/// git's colours for the output (color.diff.*, color.quill-view.comment);
/// all empty without colour.
Result<Palette> palette(const Terminal& terminal);

/// Writes the output through the pager, or to standard output.
Result<> show_output(std::string_view text, const Terminal& terminal);

/// Whether git would run a pager or editor command through the shell: it
/// holds one of the shell's special characters.
bool needs_shell(std::string_view command);

/// A pager or editor command as git starts it with `args`: the program
/// itself, or "sh -c 'COMMAND \"$@\"' COMMAND ARGS..." when it needs the
/// shell, the arguments kept out of the shell's text.
proc::Command user_command(const std::string& command, const std::vector<std::string>& args = {});

}  // namespace quill::view
