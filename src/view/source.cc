#include "view/source.h"

#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "support/text.h"

namespace quill::view {

Result<std::string> OriginSource::references(const Wanted& wanted) {
    Args args = {"ls-remote", "--symref", "origin", "HEAD",
                 std::string(kSeriesRefPrefix) + wanted.series,
                 fill("{}{}/v*", {kReviewTagPrefix, wanted.series})};
    if (wanted.notes) args.push_back(std::string(kNotesRefPrefix) + "*");
    if (wanted.branch) args.push_back(*wanted.branch);
    return git(args);
}

Result<> OriginSource::make_present(const std::vector<std::string_view>& ids) {
    return fetch_oids_at_once(ids);
}

Result<std::optional<std::string>> Source::tip_before(std::string_view, std::string_view) {
    return std::nullopt;
}

namespace {

constexpr std::string_view kSymref = "ref: ";

std::optional<HeadBranch> head_of(const std::vector<AdvertisedRef>& refs) {
    std::optional<HeadBranch> head;
    for (const auto& [id, ref] : refs) {
        if (ref != "HEAD") continue;
        if (id.starts_with(kSymref)) {
            if (!head) head = HeadBranch{std::string(id.substr(kSymref.size())), std::nullopt};
        } else if (head && !head->tip) {
            head->tip = std::string(id);
        }
    }
    return head;
}

}  // namespace

std::optional<HeadBranch> head_branch(std::string_view listing) {
    return head_of(advertised_refs(listing));
}

std::optional<std::string_view> Listing::id(std::string_view ref) const {
    auto found = ids.find(ref);
    if (found == ids.end()) return std::nullopt;
    return found->second;
}

Listing parse_listing(std::string_view listing) {
    std::vector<AdvertisedRef> refs = advertised_refs(listing);
    Listing out;
    out.head = head_of(refs);
    for (const auto& [id, ref] : refs) out.ids.try_emplace(ref, id);
    out.notes = notes_list(refs);
    out.series = catalog(std::move(refs));
    return out;
}

}  // namespace quill::view
