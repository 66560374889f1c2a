#pragma once

// The fixed grammar of git-quill-view. Pure: no git, no output.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/error.h"
#include "view/loader.h"
#include "view/review.h"

namespace quill::view {

/// The usage text, no line feed after the last line.
inline constexpr std::string_view kUsage =
    "usage: git quill-view show SERIES[/vN] [--since vM] [--for NAME] [--base BRANCH] [--line-numbers] [--json]\n"
    "       git quill-view inbox [--reviewer NAME] [--tagger NAME] [--all] [--json]\n"
    "       git quill-view review SERIES[/vN] --as NAME\n"
    "       git quill-view html DIR [--here] [--base BRANCH] [--detach]\n"
    "       git quill-view notify [--deliver]\n"
    "\n"
    "show prints a version of a series as origin holds it: its state, cover letter,\n"
    "base, commits and diff, the range-diff from the previous version (or from vM,\n"
    "or from the last version NAME replied to), every reviewer's notes and the\n"
    "discussion in time. inbox lists the open series, newest first. review\n"
    "opens the version quoted in your editor and replies, as NAME, with what you\n"
    "write under its lines. html writes a static web site of every series into DIR\n"
    "(--here: of the repository's own references, as in origin's post-receive hook; --detach: in the background).\n"
    "notify, run by origin's post-receive hook, tells of the push by mail, webhooks\n"
    "and an event log (quill.notify.*), delivering detached (--deliver: in the\n"
    "foreground).\n"
    "show and inbox take --color[=WHEN] and --no-color, and page their output, as\n"
    "git show does.";

/// --color as typed: absent leaves it to git's configuration.
enum class ColorWhen { Auto, Always, Never };

struct Output {
    bool json = false;
    std::optional<ColorWhen> color;
};

struct Help {};
struct ShowOf {
    ShowRequest request;
    Output output;
    bool line_numbers = false;
};
struct InboxOf {
    std::optional<std::string> reviewer;
    std::optional<std::string> tagger;
    bool all = false;
    Output output;
};

using Invocation = std::variant<Help, ShowOf, InboxOf, ReviewOf>;

/// Matches the arguments (without the program name). Options follow the
/// command in any order, each at most once. Error: the usage text.
Result<Invocation> parse(const std::vector<std::string>& args);

/// The number of "vN" (N by the version rule); absent otherwise.
std::optional<std::uint64_t> version_word(std::string_view text);

}  // namespace quill::view
