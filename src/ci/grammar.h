#pragma once

// The command line of git-quill-ci. Pure: no git, no output.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::ci {

/// The usage text, no line feed after the last line.
inline constexpr std::string_view kUsage =
    "usage: git quill-ci --as BOT [--once | --every SECONDS] [--timeout DURATION] -- COMMAND [ARGS...]\n"
    "\n"
    "Runs COMMAND in a worktree of every open series' latest version that has no\n"
    "verdict of BOT yet, and replies \"Verdict: pass\" or \"Verdict: fail\" as BOT with\n"
    "the last lines of its output. --once (the default) makes one pass, --every\n"
    "one pass every SECONDS until interrupted. --timeout ends COMMAND after\n"
    "DURATION (numbers with ms, s, m or h, such as 1m30s; seconds without a unit;\n"
    "30m by default).";

struct CiArgs {
    std::string bot;
    std::optional<std::chrono::seconds> every;  ///< absent: one pass
    std::chrono::milliseconds timeout{30 * 60 * 1000};
    std::vector<std::string> command;  ///< the program and its arguments
};

/// Matches the arguments (without the program name); absent when they do
/// not fit. "-h" and "--help" alone give a CiArgs with an empty command.
std::optional<CiArgs> parse_ci(const std::vector<std::string>& args);

/// "90" (seconds), "90s", "15m", "2h", "500ms", "1m30s": a positive
/// duration of at most a year; absent otherwise.
std::optional<std::chrono::milliseconds> parse_duration(std::string_view text);

/// A duration as it reads best: "30m", "90s", "2h", "1m30s", "500ms".
std::string duration_text(std::chrono::milliseconds duration);

}  // namespace quill::ci
