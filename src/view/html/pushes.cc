/*
 * Stores branch moves as text lines in one file and reads them back as a map. Both directions go
 * through moves_in, so the same filter applies on the way in and on the way out. Append, read and
 * drop each take the lock for themselves, and the byte count from take_pushes ties a later
 * drop_pushes to the text that was read.
 */
#include "view/html/pushes.h"

#include "git/process.h"
#include "support/files.h"
#include "support/text.h"
#include "view/notify/push.h"

namespace quill::html {
namespace fs = std::filesystem;
namespace {

// A null old ID means the branch is being created, a null new ID that it is being deleted; neither
// has two tips to record.
bool branch_move(const notify::RefChange& change) {
    return change.ref.starts_with("refs/heads/") && !notify::is_null_id(change.old_id) &&
           !notify::is_null_id(change.new_id);
}

/// The moves in TEXT, each line on its own: one that does not parse is left
/// out, not the push.
std::vector<notify::RefChange> moves_in(std::string_view text) {
    std::vector<notify::RefChange> out;
    for (std::string_view line : split_lines(text)) {
        Result<std::vector<notify::RefChange>> parsed = notify::parse_push(line);
        if (!parsed) continue;
        for (notify::RefChange& change : *parsed)
            if (branch_move(change)) out.push_back(std::move(change));
    }
    return out;
}

Result<proc::FileLock> lock(const fs::path& dir) {
    return proc::FileLock::acquire((dir / kPushesLock).string());
}

}  // namespace

Result<> keep_pushes(const fs::path& dir, std::string_view input) {
    std::string lines = notify::format_push(moves_in(input));
    // A push of tags alone ends here, before the lock is taken.
    if (lines.empty()) return {};
    proc::FileLock held = TRY(lock(dir));
    return proc::append_file((dir / kPushesFile).string(), lines);
}

Result<Pushes> take_pushes(const fs::path& dir) {
    Pushes out;
    if (!fs::exists(dir / kPushesFile)) return out;
    proc::FileLock held = TRY(lock(dir));
    std::string text = read_bytes(dir / kPushesFile).value_or("");
    // Raw bytes, lines that moves_in leaves out included, so a drop clears those too.
    out.taken = text.size();
    // The first move to a tip wins: after A to B and later C to B on one branch, the tip before B
    // stays A.
    for (notify::RefChange& change : moves_in(text))
        out.moves.try_emplace({std::move(change.ref), std::move(change.new_id)}, std::move(change.old_id));
    return out;
}

Result<> drop_pushes(const fs::path& dir, std::size_t taken) {
    if (taken == 0) return {};
    proc::FileLock held = TRY(lock(dir));
    std::string text = read_bytes(dir / kPushesFile).value_or("");
    if (text.size() <= taken) {
        std::error_code code;
        fs::remove(dir / kPushesFile, code);
        if (code) return fail("cannot remove " + (dir / kPushesFile).string() + ": " + code.message());
        return {};
    }
    // With 300 bytes taken and 450 in the file, the last 150 are kept.
    return write_replacing(dir / kPushesFile, std::string_view(text).substr(taken));
}

}  // namespace quill::html
