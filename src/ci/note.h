#pragma once

// The reply a check writes on a version: what ran, how it ended, the last
// lines of its output, and the verdict on the last line, where it counts
// whatever the output holds. Pure.

#include <string>
#include <vector>

namespace quill::ci {

/// How the command ended.
struct Outcome {
    bool passed = false;
    std::string how;     ///< "exit code: 0", "timed out after 30m", "cannot start: program not found"
    std::string output;  ///< the last bytes of its output, as collected
};

/// At most this many of the output's last lines, and bytes of them, go into
/// a reply.
inline constexpr std::size_t kReplyLines = 20;
inline constexpr std::size_t kReplyBytes = 4000;

/// The last lines of OUTPUT, as UTF-8 without NUL or carriage returns, at
/// most `lines` of them and `bytes` bytes (a line cut at its start).
std::string last_lines(std::string_view output, std::size_t lines, std::size_t bytes);

/// The whole reply: "Ran: COMMAND\nResult: HOW\n", the last lines indented by
/// four spaces (so that none reads as a verdict or a comment), then
/// "Verdict: pass" or "Verdict: fail".
std::string reply_text(const std::vector<std::string>& command, const Outcome& outcome);

}  // namespace quill::ci
