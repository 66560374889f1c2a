/*
 * Answers a run's questions about the source from one stored listing and passes on what the
 * listing, the pushed tips or the object store cannot settle. references filters the listing by
 * line, with listed_series deciding which series a reference belongs to. make_present narrows a
 * request in two steps, first by the IDs already seen in this run and then by what the reader
 * finds.
 */
#include "view/html/snapshot.h"

#include "lifecycle/names.h"
#include "support/text.h"

namespace quill::html {

Snapshot::Snapshot(view::Source& source, std::string listing)
    : source_(source), listing_(std::move(listing)) {}

std::optional<std::string_view> listed_series(std::string_view ref) {
    if (ref.starts_with(kSeriesRefPrefix)) return ref.substr(kSeriesRefPrefix.size());
    if (!ref.starts_with(kReviewTagPrefix)) return std::nullopt;
    // A peeled tag is listed with "^{}" after its name; without those three characters it parses
    // like the tag itself.
    if (ref.ends_with("^{}")) ref.remove_suffix(3);
    std::optional<ReviewTagRef> parts = review_tag_parts(ref);
    if (!parts) return std::nullopt;
    return parts->series;
}

Result<std::string> Snapshot::references(const view::Wanted& wanted) {
    if (wanted.series == "*" && wanted.notes) return listing_;
    std::string out;
    for (std::string_view line : split_lines(listing_)) {
        std::size_t tab = line.find('\t');
        // A line is an ID, a tab and the reference; one without a tab is taken as a reference
        // whole.
        std::string_view ref = tab == std::string_view::npos ? line : line.substr(tab + 1);
        bool keep;
        if (ref.starts_with(kNotesRefPrefix)) keep = wanted.notes;
        else if (std::optional<std::string_view> series = listed_series(ref))
            keep = wanted.series == "*" || *series == wanted.series;
        else keep = !ref.starts_with(kSeriesRefPrefix) && !ref.starts_with(kReviewTagPrefix);
        if (!keep) continue;
        out += line;
        out += '\n';
    }
    return out;
}

Result<> Snapshot::make_present(const std::vector<std::string_view>& ids) {
    std::vector<std::string_view> missing;
    // The emplace both tests and records, so an ID given twice in one call goes out once.
    for (std::string_view id : ids)
        if (present_.emplace(id).second) missing.push_back(id);
    if (missing.empty() || source_.own_repository()) return source_.make_present(missing);
    // What an earlier run fetched is there with all it reaches: a fetch
    // brings an object's closure.
    if (reader_) {
        // Answers are matched to IDs by position. Asked for A, B and C, with A seen before and B
        // in the store, the source gets C alone.
        std::vector<std::optional<ObjectInfo>> found = TRY(reader_->info_many(missing));
        std::vector<std::string_view> absent;
        for (std::size_t i = 0; i < missing.size(); ++i)
            if (!found[i]) absent.push_back(missing[i]);
        missing = std::move(absent);
    }
    if (missing.empty()) return {};
    return source_.make_present(missing);
}

Result<std::optional<std::string>> Snapshot::tip_before(std::string_view branch,
                                                        std::string_view landed) {
    // The key is the exact pair of branch and landed commit; a miss on either falls through to the
    // source.
    if (tips_)
        if (auto kept = tips_->find(std::pair(std::string(branch), std::string(landed))); kept != tips_->end())
            return kept->second;
    return source_.tip_before(branch, landed);
}

}  // namespace quill::html
