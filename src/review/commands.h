#pragma once

// The seven commands, each called with the argument texts as typed. Each
// prints its own output and returns success or the one error that ended it.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/error.h"

namespace quill {

/// Extra git arguments from an optional "-m MESSAGE": empty, or "-m", MESSAGE.
using MessageArgs = std::vector<std::string>;

/// When a command that takes a message may start.
enum class Start { BeforeInterrupt, EvenAfterInterrupt };

/// Runs the git command ARGS, which changes a reference and takes MESSAGE
/// (already among ARGS), shielded (see git_changing, and git_shielded for
/// EvenAfterInterrupt). With no message git asks the user's editor, which
/// needs the terminal: only that child gets this process's standard output,
/// and it cannot be shielded.
Result<> git_with_message(const std::vector<std::string>& args, const MessageArgs& message,
                          Start start = Start::BeforeInterrupt);

/// How land treats the destination.
struct Integrate {};
struct RecordOnly {};
struct Attested {
    std::string full_sha;  ///< as typed, validated by land
};
using LandMode = std::variant<Integrate, RecordOnly, Attested>;

Result<> publish(std::string_view series, const MessageArgs& message);
Result<> open_version(std::string_view version, std::string_view path);
Result<> reply(std::string_view version, std::string_view reviewer, const MessageArgs& message);
Result<> list();
Result<> status(std::string_view series);
Result<> land(std::string_view version, std::string_view branch, const LandMode& mode);
Result<> close(std::string_view version, std::string_view reason);

/// Writes one computed line (or more) to standard output at once, control
/// characters other than tab and line feed shown escaped (see printable).
Result<> emit(std::string_view text);

}  // namespace quill
