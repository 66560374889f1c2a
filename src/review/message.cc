/*
 * An empty message goes to the terminal whatever start says; otherwise start picks the shielded
 * runner.
 */
#include "git/runner.h"
#include "review/commands.h"

namespace quill {

Result<> git_with_message(const Args& args, const MessageArgs& message, Start start) {
    if (message.empty()) return git_at_terminal(args);
    TRY(start == Start::EvenAfterInterrupt ? git_shielded(args) : git_changing(args));
    return {};
}

}  // namespace quill
