#include "ci/version_run.h"

#include <filesystem>
#include <thread>

#include "ci/note.h"
#include "git/objects.h"
#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "review/verdict.h"
#include "support/text.h"

namespace quill::ci {
namespace {

namespace fs = std::filesystem;

/// At most this much of the command's output is kept while it runs.
constexpr std::size_t kKeptOutput = 64 * 1024;

/// "git quill ARGS", the real command, its output kept for an error.
Result<> quill(const Args& args) {
    proc::Command command = git_command();
    command.args.push_back("quill");
    command.args.insert(command.args.end(), args.begin(), args.end());
    proc::Completed done =
        TRY(proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe));
    if (done.status.success()) return {};
    std::string said(trim_white_space_end(decode_lossy(done.err)));
    if (said.empty()) said = fill("git quill {} failed ({})", {args.front(), done.status.describe()});
    return fail(said.substr(said.rfind('\n') + 1));
}

/// Takes a worktree of an earlier run away: git's record of it and its files.
/// Runs even after an interrupt, as the way out of one.
void remove_worktree(const std::string& path) {
    std::error_code ignored;
    if (!fs::exists(path, ignored)) return;
    (void)git_shielded({"worktree", "remove", "--force", "--force", "--", path});
    if (fs::exists(path, ignored)) {
        fs::remove_all(path, ignored);
        (void)git_shielded({"worktree", "prune"});
    }
}

/// The worktree of one run, removed when the run ends, however it ends.
class Worktree {
public:
    explicit Worktree(std::string path) : path_(std::move(path)) {}
    ~Worktree() { remove_worktree(path_); }
    Worktree(const Worktree&) = delete;
    Worktree& operator=(const Worktree&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// Whether BOT's note on TAG, as origin holds it now, states a verdict.
Result<bool> judged(std::string_view bot, std::string_view tag) {
    std::string listing = TRY(git({"ls-remote", "origin", std::string(kNotesRefPrefix) + std::string(bot)}));
    std::vector<NotesTip> notes = notes_list(listing);
    if (notes.empty()) return false;
    TRY(fetch_oids({notes.front().tip}));
    Objects reader = TRY(Objects::open());
    NotesByTag on = TRY(notes_on({tag}, notes, reader));
    for (const TagNote& note : on.find(tag)->second) {
        if (note_verdict(note.text)) return true;
    }
    return false;
}

/// The lock at PATH once this process holds it.
Result<proc::HeldLock> wait_for(const std::string& path) {
    for (;;) {
        if (std::optional<proc::HeldLock> lock = TRY(proc::HeldLock::try_acquire(path)))
            return std::move(*lock);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

Outcome outcome_of(const Result<proc::Bounded>& ran, std::chrono::milliseconds limit) {
    if (!ran) return {false, "cannot start: " + ran.error().message(), ""};
    if (ran->timed_out) return {false, "timed out after " + duration_text(limit), ran->output};
    return {ran->status.success(), ran->status.describe(), ran->output};
}

}  // namespace

Result<Ran> run_version(const CiArgs& args, const Pending& pending, const std::string& dir,
                        const proc::InterruptGuard& interrupts) {
    std::string base = (fs::path(dir) / pending.tag).string();
    std::optional<proc::HeldLock> lock = TRY(proc::HeldLock::try_acquire(base + ".lock"));
    if (!lock) return Ran{Ran::Elsewhere, ""};
    // A runner that held the lock before may have replied since the listing.
    if (TRY(judged(args.bot, pending.tag))) return Ran{Ran::Elsewhere, ""};
    // A run that died left its worktree.
    remove_worktree(base);
    std::string version = fill("{}/v{}", {pending.series, decimal(pending.version)});
    Worktree worktree(base);
    TRY(quill({"open", version, worktree.path()}));

    proc::Command command;
    command.program = args.command.front();
    command.args.assign(args.command.begin() + 1, args.command.end());
    command.cwd = worktree.path();
    Result<proc::Bounded> ran = proc::run_bounded(command, args.timeout, kKeptOutput);
    if (interrupts.interrupted() || (ran && ran->interrupted)) return fail("interrupted");
    Outcome outcome = outcome_of(ran, args.timeout);
    // Runners in one repository share the bot's local notes reference: one
    // reply at a time.
    proc::HeldLock replying = TRY(wait_for((fs::path(dir) / "reply.lock").string()));
    TRY(quill({"reply", version, "--as", args.bot, "-m", reply_text(args.command, outcome)}));
    return Ran{outcome.passed ? Ran::Passed : Ran::Failed, outcome.how};
}

}  // namespace quill::ci
