/*
 * Downloads objects from origin by ID, finds the IDs in ls-remote listings and pins annotated tags
 * locally. fetch_names joins the first two: it lists, picks the ID of each name, then downloads
 * those IDs. pin_review inspects the object with local git commands, so it belongs after such a
 * download. Parsed listings are views into the text, which must outlive them.
 */
#include "git/origin.h"

#include "support/text.h"

namespace quill {
namespace {

// The IDs travel as arguments, so this bounds the command line: 256 IDs of 64 digits with a
// separator each take 16,640 bytes.
constexpr std::size_t kFetchBatch = 256;

}  // namespace

Result<> fetch_oids(const std::vector<std::string_view>& oids) {
    for (std::size_t start = 0; start < oids.size(); start += kFetchBatch) {
        Args args = {"fetch", "--no-tags", "--no-prune", "--no-write-fetch-head",
                     "--no-recurse-submodules", "--refmap=", "origin"};
        std::size_t end = std::min(oids.size(), start + kFetchBatch);
        for (std::size_t i = start; i < end; ++i) {
            // Checked batch by batch: a bad ID at index 300 fails after the first 256 were
            // downloaded, whereas fetch_oids_at_once checks the whole list before it starts git.
            if (!is_object_id(oids[i])) return fail("invalid advertised object ID");
            args.emplace_back(oids[i]);
        }
        TRY(git_without_maintenance(args));
    }
    return {};
}

Result<> fetch_oids_at_once(const std::vector<std::string_view>& oids) {
    if (oids.empty()) return {};
    std::string input;
    for (std::string_view id : oids) {
        if (!is_object_id(id)) return fail("invalid advertised object ID");
        input.append(id);
        input += '\n';
    }
    TRY(git_reading_all_input({"fetch", "--quiet", "--no-progress", "--no-tags", "--no-prune",
                               "--no-write-fetch-head", "--no-recurse-submodules", "--refmap=",
                               "--stdin", "origin"},
                              input));
    return {};
}

std::vector<AdvertisedRef> advertised_refs(std::string_view listing) {
    std::vector<AdvertisedRef> refs;
    std::vector<std::string_view> lines = split_lines(listing);
    // The runner took the last line's line feed; its carriage return stays.
    if (!lines.empty() && !listing.ends_with('\n') && lines.back().ends_with('\r'))
        lines.back().remove_suffix(1);
    for (std::string_view line : lines) {
        std::size_t tab = line.find('\t');
        if (tab != std::string_view::npos) refs.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return refs;
}

std::optional<std::string_view> advertised_id(std::string_view listing, std::string_view name) {
    for (const AdvertisedRef& line : advertised_refs(listing)) {
        // The whole name must match, since ls-remote also lists references that merely end in the
        // path asked for.
        if (line.ref == name) return line.id;
    }
    return std::nullopt;
}

namespace detail {

Result<std::vector<std::optional<std::string>>> fetch_names(const std::vector<std::string>& names) {
    Args args = {"ls-remote", "--refs", "origin"};
    args.insert(args.end(), names.begin(), names.end());
    std::string listing = TRY(git(args));
    std::vector<std::optional<std::string>> found;
    std::vector<std::string_view> present;
    for (const std::string& name : names) {
        std::optional<std::string_view> id = advertised_id(listing, name);
        // Copied, because the listing that the view points into ends with this function.
        found.emplace_back(id ? std::optional<std::string>(*id) : std::nullopt);
        if (id) present.push_back(*id);
    }
    TRY(fetch_oids(present));
    return found;
}

}  // namespace detail

Result<std::string> pin_review(std::string_view ref, const std::optional<std::string>& id) {
    if (!id) return fail(fill("origin lacks {}", {ref}));
    std::string type = TRY(git({"cat-file", "-t", *id}));
    if (type != "tag") return fail(fill("not an annotated tag: {}", {ref}));
    // An annotated tag may also name a tree or a blob; peeling it to a commit fails for those.
    TRY(git({"rev-parse", "--verify", *id + "^{commit}"}));
    std::optional<std::string> existing = TRY(local(ref));
    // An absent reference is created, one already at this ID is left alone, and one at another ID
    // is an error rather than moved.
    if (!existing) {
        TRY(update(ref, *id));
    } else if (*existing != *id) {
        return fail(fill("local {} differs from origin", {ref}));
    }
    return *id;
}

}  // namespace quill
