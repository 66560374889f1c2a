/*
 * Takes one command line through the UTF-8 check, the grammar and the matching command. The first
 * failure skips the remaining steps and goes to report, which yields the exit status.
 */
#include "cli/run.h"

#include "cli/entry.h"
#include "cli/grammar.h"
#include "cli/usage.h"
#include "git/process.h"
#include "support/text.h"

namespace quill::cli {
namespace {

// The visitor must accept every alternative of Invocation, so a new one without a lambda here does
// not compile.
Result<> dispatch(const Invocation& invocation) {
    return std::visit(
        Overloaded{
            [](const Help&) { return emit(std::string(kUsage) + "\n"); },
            [](const ListOpen&) { return list(); },
            [](const StatusOf& c) { return status(c.series); },
            [](const PublishOf& c) { return publish(c.series, c.message); },
            [](const OpenOf& c) { return open_version(c.version, c.path); },
            [](const ReplyTo& c) { return reply(c.version, c.reviewer, c.message); },
            [](const LandOf& c) { return land(c.version, c.branch, c.mode); },
            [](const CloseOf& c) { return close(c.version, c.reason); },
        },
        invocation);
}

Result<> run_checked(const std::vector<std::string>& args) {
    // This precedes parsing, so the names and messages copied into the invocation have already
    // passed the check.
    TRY(utf8_arguments(args));
    Invocation invocation = TRY(parse(args));
    return dispatch(invocation);
}

}  // namespace

int run(const std::vector<std::string>& args) {
    proc::init();
    return report(run_checked(args), "git-quill");
}

}  // namespace quill::cli
