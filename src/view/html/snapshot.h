#pragma once

// One observation of the source for a whole run of the site: every page is
// made from the same listing, and each object is asked for once.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "git/objects.h"
#include "view/html/manifest.h"
#include "view/source.h"

namespace quill::html {

class Snapshot final : public view::Source {
public:
    /// LISTING: what SOURCE listed for every series, with notes.
    Snapshot(view::Source& source, std::string listing);

    /// The lines of the wanted series (all for "*"), the notes references
    /// when wanted, and every line outside the review namespaces (HEAD, the
    /// branches).
    Result<std::string> references(const view::Wanted& wanted) override;
    /// Passes on only the IDs not asked for before, and not already in the
    /// object store when there is a reader to ask (`ask_first`).
    Result<> make_present(const std::vector<std::string_view>& ids) override;
    /// The reader that tells which objects are there already; it must
    /// outlive the snapshot.
    void ask_first(Objects& reader) { reader_ = &reader; }
    bool own_repository() const override { return source_.own_repository(); }
    /// What a push showed of the branch before the landing (the site's own
    /// record), else what the source kept (origin's reflog).
    Result<std::optional<std::string>> tip_before(std::string_view branch,
                                                  std::string_view landed) override;
    /// The site's record of pushes, which must outlive the snapshot.
    void keep_tips(const TipsBefore* tips) { tips_ = tips; }

    const std::string& listing() const { return listing_; }

private:
    view::Source& source_;
    std::string listing_;
    std::set<std::string, std::less<>> present_;
    const TipsBefore* tips_ = nullptr;
    Objects* reader_ = nullptr;
};

/// The series a listed reference belongs to: the name of a lifecycle
/// reference or of a review tag (peeled or not); absent for other references.
std::optional<std::string_view> listed_series(std::string_view ref);

}  // namespace quill::html
