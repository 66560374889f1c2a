#include "view/notify/command.h"

#include "git/process.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "view/notify/config.h"
#include "view/notify/deliver.h"
#include "view/notify/push.h"
#include "view/notify/spool.h"

namespace quill::notify {
namespace {

bool tells(const RefChange& change) {
    return change.ref.starts_with(kReviewTagPrefix) || change.ref.starts_with(kSeriesRefPrefix) ||
           change.ref.starts_with(kNotesRefPrefix);
}

}  // namespace

std::optional<NotifyArgs> parse_notify(const std::vector<std::string>& args) {
    if (args.empty()) return NotifyArgs{};
    if (args.size() == 1 && args[0] == "--deliver") return NotifyArgs{true};
    return std::nullopt;
}

Result<> notify(const NotifyArgs& args) {
    // git hands the hook all of its input: read it whole before anything
    // can fail, so that git never writes into a closed pipe.
    std::string input = args.deliver ? "" : TRY(proc::read_stdin());
    std::string git_dir = TRY(git({"rev-parse", "--absolute-git-dir"}));
    Settings settings = TRY(read_settings());
    if (args.deliver) return deliver(settings, git_dir);
    std::vector<RefChange> changes = TRY(parse_push(input));
    if (!settings.any_channel()) return {};
    std::erase_if(changes, [](const RefChange& change) { return !tells(change); });
    Spool spool = TRY(Spool::open(spool_dir(settings, git_dir)));
    if (!changes.empty()) TRY(spool.add_push(format_push(changes)));
    // The pusher waits for the hook, not for the deliverer, whose own
    // messages (git's, say) go to the spool's log.
    std::string self = TRY(proc::self_program());
    return proc::start_detached({self, {"notify", "--deliver"}, {}, {}, false},
                                (spool.dir() / kLogFile).string());
}

}  // namespace quill::notify
