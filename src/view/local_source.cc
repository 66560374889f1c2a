#include "view/local_source.h"

#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "support/text.h"

namespace quill::view {

Result<std::string> LocalSource::references(const Wanted& wanted) {
    // An unborn or detached HEAD prints nothing and fails quietly: then there
    // is no default branch, as with a remote whose HEAD is not symbolic.
    std::string head = git({"symbolic-ref", "--quiet", "HEAD"}).value_or("");
    // Each ref, and an annotated tag's peeled commit on a "REF^{}" line, as
    // ls-remote shows them.
    Args args = {"for-each-ref",
                 "--format=%(objectname)\t%(refname)%(if)%(*objectname)%(then)\n"
                 "%(*objectname)\t%(refname)^{}%(end)",
                 std::string(kSeriesRefPrefix) + wanted.series,
                 fill("{}{}/v*", {kReviewTagPrefix, wanted.series})};
    if (wanted.notes) args.push_back(std::string(kNotesRefPrefix));
    if (wanted.branch) args.push_back(*wanted.branch);
    if (!head.empty() && head != wanted.branch) args.push_back(head);
    return local_listing(head, TRY(git(args)));
}

Result<> LocalSource::make_present(const std::vector<std::string_view>&) { return {}; }

Result<std::optional<std::string>> LocalSource::tip_before(std::string_view branch,
                                                       std::string_view landed) {
    // Without a reflog there is nothing to read; "exists" fails quietly.
    if (!git({"reflog", "exists", std::string(branch)})) return std::nullopt;
    std::string log = TRY(git({"log", "--walk-reflogs", "--format=%H", "--no-color",
                               std::string(branch), "--"}));
    ReflogBefore before = tip_before_in(log, landed);
    if (before.tip || !before.older) return before.tip;
    // A reflog begun by the landing (the setting turned on later): its one
    // entry still holds the old value. A created branch has none; git fails.
    Result<std::string> old = git({"rev-parse", "--verify", "--quiet", "--end-of-options",
                                   std::string(branch) + "@{" + decimal(before.older) + "}"});
    if (!old || !is_object_id(*old)) return std::nullopt;
    return *old;
}

ReflogBefore tip_before_in(std::string_view reflog, std::string_view landed) {
    std::vector<std::string_view> lines = split_lines(reflog);
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i] != landed) continue;
        if (i + 1 < lines.size()) {
            if (is_object_id(lines[i + 1])) return {std::string(lines[i + 1]), 0};
            return {};
        }
        return {std::nullopt, lines.size()};
    }
    return {};
}

std::string local_listing(std::string_view head_target, std::string_view refs) {
    std::string out;
    if (!head_target.empty()) {
        out += fill("ref: {}\tHEAD\n", {head_target});
        if (std::optional<std::string_view> tip = advertised_id(refs, head_target))
            out += fill("{}\tHEAD\n", {*tip});
    }
    out += refs;
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

}  // namespace quill::view
