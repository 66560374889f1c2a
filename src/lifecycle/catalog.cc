#include "lifecycle/catalog.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "support/text.h"

namespace quill {
namespace {

/// One reference of the two namespaces, as the catalog takes it.
struct Reference {
    std::string_view id;
    std::string_view ref;
    bool annotated;  ///< origin also lists REF^{}
};

bool peels(std::string_view peeled, std::string_view ref) {
    return peeled.size() == ref.size() + 3 && peeled.starts_with(ref) && peeled.ends_with("^{}");
}

/// The general case: sorted by name, the last of repeated names kept.
std::vector<Reference> sorted_references(std::vector<AdvertisedRef> refs) {
    auto by_name = [](const AdvertisedRef& a, const AdvertisedRef& b) { return a.ref < b.ref; };
    std::stable_sort(refs.begin(), refs.end(), by_name);
    std::vector<AdvertisedRef> unique;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (i + 1 == refs.size() || refs[i + 1].ref != refs[i].ref) unique.push_back(refs[i]);
    }
    std::vector<Reference> out;
    std::string peeled;
    for (const auto& [id, ref] : unique) {
        peeled.assign(ref);
        peeled += "^{}";
        out.push_back({id, ref, std::binary_search(unique.begin(), unique.end(),
                                                   AdvertisedRef{{}, peeled}, by_name)});
    }
    return out;
}

/// The references of both namespaces, each name once (its last line counts)
/// and whether it is peeled. Borrows from the advertisement. Git lists names
/// in ascending order, each peeled line right after its tag; that form is
/// taken in one pass, as sorting a hundred thousand names would cost more
/// than the whole rest of the catalog. Anything else is sorted.
std::vector<Reference> references(std::vector<AdvertisedRef> refs) {
    std::erase_if(refs, [](const AdvertisedRef& r) {
        return !r.ref.starts_with(kSeriesRefPrefix) && !r.ref.starts_with(kReviewTagPrefix);
    });
    std::vector<Reference> out;
    out.reserve(refs.size());
    std::string_view previous;  // the last name that is not a peeled line
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const auto& [id, ref] = refs[i];
        if (!out.empty() && out.back().ref == previous && peels(ref, previous)) {
            out.back().annotated = true;
        } else if (ref.ends_with("^{}") || (!out.empty() && ref <= previous)) {
            return sorted_references(std::move(refs));
        } else {
            previous = ref;
        }
        out.push_back({id, ref, false});
    }
    return out;
}

/// The entry NAME, created when missing. Origin lists references in order,
/// so the entry wanted is mostly the last one used, the one after it, or a
/// new one at the end; only other names cost a search.
Series& entry(Catalog& catalog, Catalog::iterator& cursor, std::string_view name) {
    if (cursor != catalog.end()) {
        if (cursor->first == name) return cursor->second;
        if (auto next = std::next(cursor); next != catalog.end() && next->first == name) {
            return (cursor = next)->second;
        }
    }
    if (catalog.empty() || catalog.rbegin()->first < name) {
        cursor = catalog.emplace_hint(catalog.end(), std::string(name), Series{});
    } else {
        cursor = catalog.try_emplace(std::string(name)).first;
    }
    return cursor->second;
}

}  // namespace

Result<std::string> advertised(std::string_view pattern, bool notes) {
    Args args = {"ls-remote", "origin", std::string(kSeriesRefPrefix) + std::string(pattern),
                 fill("{}{}/v*", {kReviewTagPrefix, pattern})};
    if (notes) args.emplace_back("refs/notes/reviews/*");
    return git(args);
}

Catalog catalog(std::string_view advertisement) { return catalog(advertised_refs(advertisement)); }

Catalog catalog(std::vector<AdvertisedRef> refs) {
    Catalog catalog;
    Catalog::iterator cursor = catalog.end();
    for (const auto& [id, ref, annotated] : references(std::move(refs))) {
        if (ref.starts_with(kSeriesRefPrefix)) {
            std::string_view name = ref.substr(kSeriesRefPrefix.size());
            if (name.find('/') == std::string_view::npos) entry(catalog, cursor, name).head = id;
            continue;
        }
        std::optional<ReviewTagRef> parts = review_tag_parts(ref);
        if (!parts || !annotated) continue;
        entry(catalog, cursor, parts->series).add_version(*parts, id);
    }
    return catalog;
}

Result<Series> series(std::string_view name) {
    TRY(component(name));
    std::string advertisement = TRY(advertised(name, false));
    Catalog all = catalog(advertisement);
    auto it = all.find(name);
    Series found = it == all.end() ? Series{} : std::move(it->second);
    return Series::load(std::move(found), name, nullptr);
}

}  // namespace quill
