#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "review/commands.h"
#include "support/text.h"

namespace quill {
namespace {

/// Brings the local notes reference up to origin's tip without ever dropping
/// a local commit: created, kept when it already contains origin's tip,
/// fast-forwarded when behind, refused when the two have diverged.
Result<> reconcile(const std::string& notes_ref, const std::optional<std::string>& local_tip,
                   const std::string& origin_tip) {
    std::string type = TRY(git({"cat-file", "-t", origin_tip}));
    if (type != "commit") return fail("invalid origin notes tip");
    if (!local_tip) return update(notes_ref, origin_tip);
    if (*local_tip == origin_tip) return {};
    // Ahead: notes of an earlier reply whose push did not get through.
    if (TRY(ancestor(origin_tip, *local_tip))) return {};
    if (TRY(ancestor(*local_tip, origin_tip))) return update(notes_ref, origin_tip, *local_tip);
    return fail(fill("divergent {}; reconcile notes before replying", {notes_ref}));
}

}  // namespace

Result<> reply(std::string_view version, std::string_view reviewer, const MessageArgs& message) {
    TRY(component(reviewer));
    std::string tag_ref = TRY(review_ref(version));
    std::string notes_ref = std::string(kNotesRefPrefix) + std::string(reviewer);
    auto [tag_id, origin_tip] = TRY(fetch<2>({tag_ref, notes_ref}));
    std::string tag = TRY(pin_review(tag_ref, tag_id));
    std::optional<std::string> local_tip = TRY(local(notes_ref));
    if (origin_tip) TRY(reconcile(notes_ref, local_tip, *origin_tip));

    Args append = {"notes", "--ref=" + notes_ref, "append"};
    append.insert(append.end(), message.begin(), message.end());
    append.push_back(tag);
    TRY(git_with_message(append, message));
    return push(notes_ref);
}

}  // namespace quill
