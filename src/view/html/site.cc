#include "view/html/site.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "support/files.h"
#include "view/html/events_memo.h"
#include "view/html/paths.h"
#include "view/html/pushes.h"
#include "view/html/queue.h"

namespace quill::html {
namespace fs = std::filesystem;
namespace {

/// Refuses a symbolic link among the folders of PAGE below DIR: a write
/// through one would land outside the site.
Result<> no_link_above(const fs::path& dir, std::string_view page) {
    fs::path folder = dir;
    fs::path parent = fs::path(page).parent_path();
    for (const fs::path& part : parent) {
        folder /= part;
        std::error_code code;
        if (fs::is_symlink(fs::symlink_status(folder, code)))
            return fail("cannot write " + (dir / page).string() + ": " + folder.string() +
                        " is a symbolic link");
    }
    return {};
}

/// The folder of PAGE as a site path, "" for the top.
std::string_view folder_of(std::string_view page) {
    std::size_t slash = page.rfind('/');
    return page.substr(0, slash == std::string_view::npos ? 0 : slash);
}

}  // namespace

Result<Site> Site::open(const fs::path& dir) {
    std::error_code code;
    fs::create_directories(dir, code);
    if (code) return fail("cannot create " + dir.string() + ": " + code.message());
    proc::FileLock lock = TRY(proc::FileLock::acquire((dir / kLockFile).string()));
    Manifest last;
    if (std::optional<std::string> text = read_bytes(dir / kManifestFile)) {
        TipsBefore tips;
        Result<Manifest> parsed = parse_manifest(*text, &tips);
        if (!parsed)
            return fail((dir / kManifestFile).string() + ": " + parsed.error().message());
        last = std::move(*parsed);
        Site site(dir, std::move(lock), std::move(last));
        site.tips_ = std::move(tips);
        site.read_ = true;
        if (fs::file_time_type at = fs::last_write_time(dir / kManifestFile, code); !code)
            site.written_ = at;
        if (std::optional<std::string> base = read_bytes(dir / kBaseFile))
            site.last_base_ = base->substr(0, base->find('\n'));
        return site;
    }
    // A folder of other files is no site to write into: its index.html is
    // someone else's.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, code)) {
        std::string name = entry.path().filename().string();
        if (name != kLockFile && name != kWantedFile && name != kBuilderLock && name != kLogFile &&
            name != kOldLogFile && name != kBaseFile && name != kPushesFile && name != kPushesLock &&
            name != kEventsFile && name != kEventsFolder && name != kKeptFile)
            return fail(dir.string() + " holds files but no site of git quill-view");
    }
    if (code) return fail("cannot read " + dir.string() + ": " + code.message());
    Site site(dir, std::move(lock), std::move(last));
    // From now on the folder is a site, even if this run does not finish.
    TRY(site.finish(site.last_));
    return site;
}

bool Site::exists(std::string_view page) const {
    std::error_code code;
    if (written_ && last_.contains(page)) {
        std::string_view folder = folder_of(page);
        auto known = settled_.find(folder);
        if (known == settled_.end()) {
            // Strictly older: a change in the same tick of a coarse clock
            // as the manifest's write may have come after it.
            fs::file_time_type at = fs::last_write_time(folder.empty() ? dir_ : dir_ / folder, code);
            known = settled_.emplace(std::string(folder), !code && at < *written_).first;
        }
        if (known->second) return true;
    }
    return fs::is_regular_file(dir_ / page, code);
}

Result<> Site::put(const fs::path& file, std::string_view content) {
    return write_replacing(file, content);
}

Result<bool> Site::write(std::string_view page, std::string_view content) {
    if (!site_path(page)) return fail("not a page of the site: " + std::string(page));
    TRY(no_link_above(dir_, page));
    fs::path file = dir_ / page;
    if (holds(file, content)) return false;
    TRY(put(file, content));
    return true;
}

Result<> Site::remove(std::string_view page) {
    if (!site_path(page)) return fail("not a page of the site: " + std::string(page));
    TRY(no_link_above(dir_, page));
    fs::path file = dir_ / page;
    settled_.insert_or_assign(std::string(folder_of(page)), false);
    std::error_code code;
    fs::remove(file, code);
    if (code) return fail("cannot remove " + file.string() + ": " + code.message());
    if (page.starts_with("series/")) {
        fs::path folder = file.parent_path();
        if (fs::is_empty(folder, code) && !code) fs::remove(folder, code);
    }
    return {};
}

std::optional<std::string> Site::own_file(std::string_view name) const {
    return read_bytes(dir_ / name);
}

Result<> Site::keep_own_file(std::string_view name, std::string_view content) {
    return put(dir_ / name, content);
}

Result<> Site::finish(const Manifest& next, const TipsBefore& tips) {
    // Unchanged, it keeps its time too: exists() counts a folder older than
    // it as settled, which an older time leaves true.
    if (read_ && next == last_ && tips == tips_) return {};
    return put(dir_ / kManifestFile, format_manifest(next, tips));
}

Result<> Site::finish_base(std::string_view base) {
    return put(dir_ / kBaseFile, std::string(base) + "\n");
}

}  // namespace quill::html
