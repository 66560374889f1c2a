#include "cli/run.h"

#include "cli/grammar.h"
#include "cli/usage.h"
#include "git/process.h"
#include "support/text.h"

namespace quill::cli {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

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
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!is_utf8(args[i])) {
            return fail("argument " + decimal(i + 1) + " is not valid UTF-8");
        }
    }
    Invocation invocation = TRY(parse(args));
    return dispatch(invocation);
}

}  // namespace

int run(const std::vector<std::string>& args) {
    proc::init();
    Result<> outcome = run_checked(args);
    if (outcome) return 0;
    // Nothing is left to report to when standard error itself is gone.
    (void)proc::write_stderr(printable("git-quill: " + outcome.error().message() + "\n"));
    return 1;
}

}  // namespace quill::cli
