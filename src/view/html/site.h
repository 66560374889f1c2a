#pragma once

// The site's folder on disk. A run holds the folder's lock from before it
// observes the repository until its manifest is written, so two runs at
// once (two pushes' hooks) take turns and the later one renders the newer
// state. Every file is written under a temporary name beside it and renamed
// into place: a reader sees the old page or the new one, never half a page.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "git/process.h"
#include "support/error.h"
#include "view/html/manifest.h"

namespace quill::html {

inline constexpr std::string_view kLockFile = "quill-site.lock";
/// "REF TIP\n": the base branch and its tip that the last run took the open
/// versions' bases with.
inline constexpr std::string_view kBaseFile = "quill-site.base";
/// What the last run read of lifecycle heads and latest tags (kept_objects.h).
inline constexpr std::string_view kKeptFile = "quill-site.objects";

class Site {
public:
    /// Creates DIR when missing, waits for its lock and reads the last run's
    /// manifest. Without one, DIR must be empty (but for the lock) and gets
    /// an empty manifest at once. A manifest that does not parse, or files
    /// without one, are an error: the folder holds something else, and
    /// nothing is touched.
    static Result<Site> open(const std::filesystem::path& dir);

    const Manifest& last() const { return last_; }
    /// The tips before landings that the last run's manifest kept.
    const TipsBefore& tips_before() const { return tips_; }
    /// "REF TIP" of the last run; empty when unknown.
    const std::string& last_base() const { return last_base_; }

    /// Whether PAGE (a site path) is on disk. A page of the last manifest
    /// whose folder has not changed since that manifest was written is
    /// taken as there without a look of its own: the last run left every
    /// page of its manifest on disk, and a page removed since has changed
    /// its folder.
    bool exists(std::string_view page) const;

    /// Puts CONTENT at PAGE; a page already holding exactly these bytes is
    /// left as it is. Returns whether the file changed.
    Result<bool> write(std::string_view page, std::string_view content);

    /// Removes PAGE and the series folder it leaves empty; a page already gone
    /// is no error.
    Result<> remove(std::string_view page);

    /// A file of the site's own beside the manifest (NAME one of the
    /// "quill-site." names), absent when missing; and writing one.
    std::optional<std::string> own_file(std::string_view name) const;
    Result<> keep_own_file(std::string_view name, std::string_view content);

    /// Records NEXT and TIPS as the manifest of this run (last of all its
    /// writes but the base's); the file is left as it is when they are the
    /// last run's.
    Result<> finish(const Manifest& next, const TipsBefore& tips = {});
    /// Records BASE ("REF TIP") after the manifest: a run that dies before
    /// leaves the older base, and the next run redoes more, never less.
    Result<> finish_base(std::string_view base);

private:
    Site(std::filesystem::path dir, proc::FileLock lock, Manifest last)
        : dir_(std::move(dir)), lock_(std::move(lock)), last_(std::move(last)) {}
    Result<> put(const std::filesystem::path& file, std::string_view content);

    std::filesystem::path dir_;
    proc::FileLock lock_;
    Manifest last_;
    TipsBefore tips_;
    std::string last_base_;
    bool read_ = false;  ///< last_ and tips_ are the manifest on disk
    /// When the last manifest was written; unknown without one.
    std::optional<std::filesystem::file_time_type> written_;
    /// Folder (a site path, "" for the top) to whether it is unchanged
    /// since then, asked once per run.
    mutable std::map<std::string, bool, std::less<>> settled_;
};

}  // namespace quill::html
