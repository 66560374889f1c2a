#include "view/html/queue.h"

#include <fstream>
#include <system_error>

#include "support/text.h"

namespace quill::html {
namespace fs = std::filesystem;
namespace {

Result<> mark(const fs::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.close();
    if (!out) return fail("cannot write " + file.string());
    return {};
}

/// Takes the mark away; whether there was one.
Result<bool> take_mark(const fs::path& file) {
    std::error_code code;
    bool was = fs::remove(file, code);
    if (code) return fail("cannot remove " + file.string() + ": " + code.message());
    return was;
}

bool marked(const fs::path& file) {
    std::error_code code;
    return fs::exists(file, code);
}

/// Moves a log past the limit to the old log's name, replacing that one;
/// only while no builder writes to it.
Result<> rotate_log(const fs::path& dir) {
    std::error_code code;
    std::uintmax_t size = fs::file_size(dir / kLogFile, code);
    if (code || size <= kLogLimit) return {};
    fs::remove(dir / kOldLogFile, code);
    if (!code) fs::rename(dir / kLogFile, dir / kOldLogFile, code);
    if (code) return fail("cannot move " + (dir / kLogFile).string() + ": " + code.message());
    return {};
}

}  // namespace

Result<> request_build(const fs::path& dir, const proc::Command& builder) {
    std::error_code code;
    fs::create_directories(dir, code);
    if (code) return fail("cannot create " + dir.string() + ": " + code.message());
    // The mark before the look at the lock: a builder that lets go of its
    // lock after this look finds the mark when it looks again.
    TRY(mark(dir / kWantedFile));
    std::optional<proc::FileLock> free = TRY(proc::FileLock::try_acquire((dir / kBuilderLock).string()));
    if (!free) return {};
    TRY(rotate_log(dir));
    free.reset();
    return proc::start_detached(builder, (dir / kLogFile).string());
}

Result<> serve_builds(const fs::path& dir, const std::function<Result<>()>& build) {
    for (;;) {
        std::optional<proc::FileLock> held =
            TRY(proc::FileLock::try_acquire((dir / kBuilderLock).string()));
        if (!held) return {};  // that builder sees the mark
        while (TRY(take_mark(dir / kWantedFile))) {
            Result<> built = build();
            if (!built) TRY(proc::write_stderr("git-quill-view: " + built.error().message() + "\n"));
        }
        held.reset();
        // A mark made while the lock was still held, by a hook that then
        // found it taken: this builder does that build too.
        if (!marked(dir / kWantedFile)) return {};
    }
}

}  // namespace quill::html
