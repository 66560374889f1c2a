#include "lifecycle/catalog.h"

#include <algorithm>
#include <vector>

#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "support/text.h"

namespace quill {
namespace {

/// The lines of both namespaces, sorted by name, the last of repeated names
/// kept. Borrows from the advertisement.
std::vector<AdvertisedRef> reference_map(std::string_view advertisement) {
    std::vector<AdvertisedRef> refs = advertised_refs(advertisement);
    std::erase_if(refs, [](const AdvertisedRef& r) {
        return !r.ref.starts_with(kSeriesRefPrefix) && !r.ref.starts_with(kReviewTagPrefix);
    });
    std::stable_sort(refs.begin(), refs.end(),
                     [](const AdvertisedRef& a, const AdvertisedRef& b) { return a.ref < b.ref; });
    std::vector<AdvertisedRef> unique;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (i + 1 < refs.size() && refs[i + 1].ref == refs[i].ref) continue;
        unique.push_back(refs[i]);
    }
    return unique;
}

bool contains(const std::vector<AdvertisedRef>& refs, std::string_view ref) {
    auto it = std::lower_bound(refs.begin(), refs.end(), ref,
                               [](const AdvertisedRef& a, std::string_view r) { return a.ref < r; });
    return it != refs.end() && it->ref == ref;
}

Series& entry(Catalog& catalog, std::string_view name) {
    auto it = catalog.find(name);
    if (it == catalog.end()) it = catalog.emplace(std::string(name), Series{}).first;
    return it->second;
}

}  // namespace

Result<std::string> advertised(std::string_view pattern, bool notes) {
    Args args = {"ls-remote", "origin", std::string(kSeriesRefPrefix) + std::string(pattern),
                 fill("{}{}/v*", {kReviewTagPrefix, pattern})};
    if (notes) args.emplace_back("refs/notes/reviews/*");
    return git(args);
}

Catalog catalog(std::string_view advertisement) {
    Catalog catalog;
    std::vector<AdvertisedRef> refs = reference_map(advertisement);
    std::string peeled;
    for (const auto& [id, ref] : refs) {
        if (ref.starts_with(kSeriesRefPrefix)) {
            std::string_view name = ref.substr(kSeriesRefPrefix.size());
            if (name.find('/') == std::string_view::npos) entry(catalog, name).head = id;
            continue;
        }
        std::optional<VersionText> parts = split_version(ref.substr(kReviewTagPrefix.size()));
        if (!parts || parts->series.find('/') != std::string_view::npos ||
            !version(parts->number)) {
            continue;
        }
        peeled.assign(ref);
        peeled += "^{}";
        if (!contains(refs, peeled)) continue;
        Series& series = entry(catalog, parts->series);
        Result<std::uint64_t> number = parse_u64(parts->number);
        if (number) series.versions[*number] = id;
        else series.version_overflow = true;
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
