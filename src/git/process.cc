/*
 * Words how a child ended, and moves descriptors and children so that each keeps a single owner.
 */
#include "git/process.h"

#include <charconv>

#include "support/text.h"

namespace quill::proc {

std::string ExitStatus::describe() const {
    if (!code) return "signal: " + decimal(static_cast<std::uint64_t>(signal));
    if (*code & 0x80000000u) {
        // A 32-bit code needs at most 8 digits: 0xC0000005 gives "exit code: 0xc0000005".
        char hex[16];
        auto end = std::to_chars(hex, hex + sizeof hex, *code, 16).ptr;
        return "exit code: 0x" + std::string(hex, end);
    }
    return "exit code: " + decimal(*code);
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

// Clearing the source's ID and shielded flag keeps its destructor from waiting for the child or
// counting it off a second time.
Child::Child(Child&& other) noexcept
    : stdin_pipe(std::move(other.stdin_pipe)),
      stdout_pipe(std::move(other.stdout_pipe)),
      stderr_pipe(std::move(other.stderr_pipe)),
      id_(std::exchange(other.id_, -1)),
      job_(std::exchange(other.job_, -1)),
      status_(other.status_),
      shielded_(std::exchange(other.shielded_, false)) {}

}  // namespace quill::proc
