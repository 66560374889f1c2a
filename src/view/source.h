#pragma once

// Where git-quill-view observes the review references: origin over its
// transport (one ls-remote, objects fetched by ID), or a repository's own
// references. The loader sees only this seam.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lifecycle/catalog.h"
#include "review/verdict.h"
#include "support/error.h"

namespace quill::view {

/// What the loader asks a source to list.
struct Wanted {
    std::string series = "*";           ///< one series name, or "*" for all
    bool notes = true;                  ///< the reviewers' notes references too
    std::optional<std::string> branch;  ///< a full branch reference name to list too
};

class Source {
public:
    virtual ~Source() = default;

    /// One listing in the form of "git ls-remote --symref": "ID\tREF" lines of
    /// refs/quill/series/, refs/tags/review/ (an annotated tag followed by its
    /// "REF^{}" line), refs/notes/reviews/ when wanted, the wanted branch, and
    /// HEAD, preceded by "ref: TARGET\tHEAD" when it is symbolic.
    virtual Result<std::string> references(const Wanted& wanted) = 0;

    /// Makes the objects present in the local object store.
    virtual Result<> make_present(const std::vector<std::string_view>& ids) = 0;

    /// The tip that BRANCH (a full reference name) had just before a push
    /// moved it to `landed`, where the source keeps it (a reflog, the site's
    /// manifest); absent when it cannot tell.
    virtual Result<std::optional<std::string>> tip_before(std::string_view branch,
                                                          std::string_view landed);

    /// Whether the references are the repository's own, so that its
    /// configuration is origin's (its landing rules).
    virtual bool own_repository() const { return false; }
};

/// Origin: one "git ls-remote --symref origin ..." and fetch_oids_at_once.
class OriginSource final : public Source {
public:
    Result<std::string> references(const Wanted& wanted) override;
    Result<> make_present(const std::vector<std::string_view>& ids) override;
};

/// The branch that a listing's "ref: TARGET\tHEAD" line names, and the tip
/// the listing gives for it; absent when HEAD is not symbolic or unlisted.
struct HeadBranch {
    std::string ref;
    std::optional<std::string> tip;
};
std::optional<HeadBranch> head_branch(std::string_view listing);

/// A listing split once into what the loader asks of it. Borrows from the
/// listing's text, which must outlive it.
struct Listing {
    std::string_view text;  ///< the whole listing
    Catalog series;
    std::vector<NotesTip> notes;  ///< in the listing's order
    std::optional<HeadBranch> head;
    /// Every kept reference name (peeled "REF^{}" lines too) to its ID;
    /// hashed, for the thousands of lookups of a site's run.
    std::unordered_map<std::string_view, std::string_view> ids;

    std::optional<std::string_view> id(std::string_view ref) const;
};

/// Splits a listing, keeping of the series and review tag namespaces only
/// the references of SERIES ("*": all of them), so that what one series
/// costs does not grow with the origin.
Listing parse_listing(std::string_view listing, std::string_view series = "*");

/// The commits that the review tags of every series but EXCEPT name, from
/// their peeled lines. Borrows from the listing.
std::vector<std::string_view> tagged_commits(std::string_view listing, std::string_view except);

}  // namespace quill::view
