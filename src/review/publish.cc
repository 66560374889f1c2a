#include <limits>

#include "git/process.h"
#include "git/runner.h"
#include "lifecycle/catalog.h"
#include "lifecycle/names.h"
#include "review/commands.h"
#include "support/text.h"

namespace quill {

Result<> publish(std::string_view series_name, const MessageArgs& message) {
    TRY(component(series_name));
    Series loaded = TRY(series(series_name));
    TRY(loaded.require_open());
    if (loaded.latest() == std::numeric_limits<std::uint64_t>::max()) {
        return fail("version overflow");
    }
    std::uint64_t next = loaded.latest() + 1;
    std::string tag_name = fill("review/{}/v{}", {series_name, decimal(next)});

    Args tag = {"tag", "-a"};
    tag.insert(tag.end(), message.begin(), message.end());
    tag.insert(tag.end(), {"--", tag_name, "HEAD"});
    // From the tag to the push's answer an interrupt must not leave the tag
    // behind: the children that change references (the tag, the push) and
    // what must finish (reading the tag's ID, the rollback) are shielded from
    // it and run to their end; it stops the run at the next other child. A
    // push that went through stands. An interrupt that ends `git tag` at the
    // terminal (the editor's) leaves nothing to roll back that is surely ours.
    proc::InterruptGuard guard;
    TRY(git_with_message(tag, message, Start::EvenAfterInterrupt));
    std::string tag_ref = "refs/tags/" + tag_name;
    std::string tag_id = TRY(git_shielded({"rev-parse", "--verify", tag_ref}));

    Result<> pushed =
        loaded.advance(series_name, next, tag_id, "open", std::nullopt, RefUpdate(tag_ref, "", tag_id));
    if (!pushed) {
        std::string why = guard.interrupted() ? "interrupted" : pushed.error().message();
        // Only the tag made above goes: a tag changed meanwhile is kept.
        TRY(git_shielded({"update-ref", "--no-deref", "-d", tag_ref, tag_id}));
        return fail(fill("publish not confirmed: {}; check origin before retrying", {why}));
    }
    return emit(tag_name + "\n");
}

}  // namespace quill
