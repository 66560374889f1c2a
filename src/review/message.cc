/*
 * Without a message, runs git at the terminal; otherwise captures and discards its output.
 */
#include "git/runner.h"
#include "review/commands.h"

namespace quill {

Result<> git_with_message(const Args& args, const MessageArgs& message) {
    if (message.empty()) return git_at_terminal(args);
    TRY(git(args));
    return {};
}

}  // namespace quill
