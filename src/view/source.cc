/*
 * Lists origin's review references with one ls-remote, has objects fetched by ID, and finds the
 * default branch in such a listing.
 */
#include "view/source.h"

#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "support/text.h"

namespace quill::view {

Result<std::string> OriginSource::references(const Wanted& wanted) {
    // With the series "*" the same two patterns match every series.
    Args args = {"ls-remote", "--symref", "origin", "HEAD",
                 std::string(kSeriesRefPrefix) + wanted.series,
                 fill("{}{}/v*", {kReviewTagPrefix, wanted.series})};
    if (wanted.notes) args.push_back(std::string(kNotesRefPrefix) + "*");
    if (wanted.branch) args.push_back(*wanted.branch);
    return git(args);
}

Result<> OriginSource::make_present(const std::vector<std::string_view>& ids) {
    return fetch_oids(ids);
}

std::optional<HeadBranch> head_branch(std::string_view listing) {
    constexpr std::string_view kSymref = "ref: ";
    std::optional<HeadBranch> head;
    for (const auto& [id, ref] : advertised_refs(listing)) {
        if (ref != "HEAD") continue;
        if (id.starts_with(kSymref)) {
            // The first symbolic HEAD counts, and a tip is accepted only after it, so this relies
            // on the "ref:" line coming before the one with the ID.
            if (!head) head = HeadBranch{std::string(id.substr(kSymref.size())), std::nullopt};
        } else if (head && !head->tip) {
            head->tip = std::string(id);
        }
    }
    return head;
}

}  // namespace quill::view
