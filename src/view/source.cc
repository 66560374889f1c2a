/*
 * Asks origin for its review references in one git ls-remote call and turns the text into lookups.
 * references returns the raw listing; parse_listing goes through it line by line, drops the
 * references of other series and fills a Listing; make_present fetches objects by ID. The views in
 * a Listing, and those tagged_commits returns, point into the listing's text.
 */
#include "view/source.h"

#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "support/text.h"

namespace quill::view {

Result<std::string> OriginSource::references(const Wanted& wanted) {
    // The default series "*" goes into both patterns unchanged, so the same call lists every
    // series.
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

// OriginSource inherits this, so for origin the earlier tip is absent rather than an error.
Result<std::optional<std::string>> Source::tip_before(std::string_view, std::string_view) {
    return std::nullopt;
}

namespace {

constexpr std::string_view kSymref = "ref: ";

// Needs HEAD's "ref: refs/heads/main" line before the line with its ID. An ID that comes first is
// skipped, so a detached HEAD gives nothing.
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

namespace {

/// Calls F with every line of a listing that has a tab, as advertised_refs
/// splits them, without holding all of them.
template <class F>
void each_ref(std::string_view listing, F f) {
    while (!listing.empty()) {
        std::size_t nl = listing.find('\n');
        std::string_view line = listing.substr(0, nl);
        // Without the npos test, nl + 1 would wrap to 0 on a last line without a newline, and the
        // loop would never end.
        listing.remove_prefix(nl == std::string_view::npos ? listing.size() : nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::size_t tab = line.find('\t');
        if (tab != std::string_view::npos) f(AdvertisedRef{line.substr(0, tab), line.substr(tab + 1)});
    }
}

/// Whether REF is of SERIES, or outside the series and review tag
/// namespaces altogether.
bool kept(std::string_view ref, std::string_view series) {
    if (series == "*") return true;
    if (ref.starts_with(kSeriesRefPrefix)) return ref.substr(kSeriesRefPrefix.size()) == series;
    if (!ref.starts_with(kReviewTagPrefix)) return true;
    ref.remove_prefix(kReviewTagPrefix.size());
    // The slash keeps series "fix" from taking the tags of "fixup".
    return ref.starts_with(series) && ref.substr(series.size()).starts_with('/');
}

}  // namespace

std::vector<std::string_view> tagged_commits(std::string_view listing, std::string_view except) {
    std::vector<std::string_view> out;
    each_ref(listing, [&](const AdvertisedRef& line) {
        std::string_view ref = line.ref;
        // An annotated tag's own line has the ID of the tag object; the peeled line has the
        // commit's.
        if (!ref.ends_with("^{}")) return;
        ref.remove_suffix(3);
        std::optional<ReviewTagRef> parts = review_tag_parts(ref);
        if (parts && parts->number && parts->series != except) out.push_back(line.id);
    });
    return out;
}

Listing parse_listing(std::string_view listing, std::string_view series) {
    std::vector<AdvertisedRef> refs;
    each_ref(listing, [&](const AdvertisedRef& line) {
        if (kept(line.ref, series)) refs.push_back(line);
    });
    Listing out;
    out.text = listing;
    out.head = head_of(refs);
    out.ids.reserve(refs.size());
    // The first line of a repeated name wins.
    for (const auto& [id, ref] : refs) out.ids.try_emplace(ref, id);
    out.notes = notes_list(refs);
    // Comes last because it moves refs, which the steps above read.
    out.series = catalog(std::move(refs));
    return out;
}

}  // namespace quill::view
