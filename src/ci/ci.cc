/*
 * Finds the open versions that still lack a verdict of the bot and runs the command on each in
 * turn, once or periodically. run() checks and parses the arguments and hands them to ci(), which
 * prepares the shared run folder and loops over pass(). Each pass lists afresh through
 * pending_for(), so a version judged meanwhile drops out, and run_version() does the work for one
 * version. One interrupt guard lives across all passes and is asked after each run, each pass and
 * each wait.
 */
#include "ci/ci.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "ci/grammar.h"
#include "ci/version_run.h"
#include "cli/entry.h"
#include "git/process.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "support/text.h"
#include "view/loader.h"

namespace quill::ci {
namespace {

constexpr std::string_view kProgram = "git-quill-ci";

// A check named after the bot counts only when its `verdict` is set; without one the version stays
// pending.
bool has_verdict_of(const view::InboxEntry& entry, std::string_view bot) {
    for (const view::Verdict& v : entry.verdicts)
        if (v.reviewer == bot) return true;
    for (const view::Check& c : entry.checks)
        if (c.name == bot && c.verdict) return true;
    return false;
}

/// The open series whose latest version has no verdict of BOT, oldest tag
/// first, then by name.
Result<std::vector<Pending>> pending_for(std::string_view bot) {
    view::OriginSource origin;
    view::Inbox inbox = TRY(view::load_inbox(origin, false));
    // Entries that could not be loaded are only reported, so one broken series does not keep the
    // others from being checked.
    for (const view::Problem& problem : inbox.problems) {
        TRY(proc::write_stderr(printable(fill("{}: {}\n", {problem.series, problem.message}))));
    }
    std::stable_sort(inbox.entries.begin(), inbox.entries.end(),
                     [](const view::InboxEntry& a, const view::InboxEntry& b) {
                         if (a.tag.date.seconds != b.tag.date.seconds)
                             return a.tag.date.seconds < b.tag.date.seconds;
                         return a.series < b.series;
                     });
    std::vector<Pending> out;
    for (const view::InboxEntry& entry : inbox.entries) {
        if (!has_verdict_of(entry, bot)) out.push_back({entry.series, entry.version, entry.tag.id});
    }
    return out;
}

/// One pass over what waits; the number of versions that could not be run.
Result<std::size_t> pass(const CiArgs& args, const std::string& dir,
                         const proc::InterruptGuard& interrupts) {
    // Counts runs that ended in an error, not commands that failed: a "fail" verdict is a
    // completed run and leaves the count alone.
    std::size_t failed = 0;
    for (const Pending& pending : TRY(pending_for(args.bot))) {
        std::string version = fill("{}/v{}", {pending.series, decimal(pending.version)});
        Result<Ran> ran = run_version(args, pending, dir, interrupts);
        // Asked before the error is looked at, since an interrupted run also returns an error and
        // would otherwise be counted and reported as a failed version.
        if (interrupts.interrupted()) return fail("interrupted");
        if (!ran) {
            ++failed;
            TRY(proc::write_stderr(printable(fill("{}: {}\n", {version, ran.error().message()}))));
            continue;
        }
        switch (ran->kind) {
            case Ran::Passed: TRY(proc::write_stdout(printable(version + ": pass\n"))); break;
            case Ran::Failed:
                TRY(proc::write_stdout(printable(fill("{}: fail ({})\n", {version, ran->how}))));
                break;
            case Ran::Elsewhere: break;
        }
    }
    return failed;
}

/// Waits, unless an interrupt comes first.
void pause(std::chrono::seconds period, const proc::InterruptGuard& interrupts) {
    // Sleeps in steps of 100 ms so that an interrupt ends even a long period quickly; the steady
    // clock keeps changes of the system time out of it.
    auto until = std::chrono::steady_clock::now() + period;
    while (!interrupts.interrupted() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

Result<> ci(const CiArgs& args) {
    TRY(component(args.bot));
    // The common directory is the same for all linked worktrees of a repository, so runners
    // started in different ones meet at the same lock files.
    std::string common = TRY(git({"rev-parse", "--path-format=absolute", "--git-common-dir"}));
    std::string dir = (std::filesystem::path(common) / "quill-ci").string();
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return fail(fill("cannot create {}: {}", {dir, error.message()}));
    proc::InterruptGuard interrupts;
    for (;;) {
        // Kept as a Result instead of using TRY, because an interrupt takes precedence over the
        // error and a periodic runner must outlive a failed pass.
        Result<std::size_t> failed = pass(args, dir, interrupts);
        if (interrupts.interrupted()) return fail("interrupted");
        if (!args.every) {
            if (!failed) return std::unexpected(failed.error());
            if (*failed) return fail(fill("{} version(s) could not be run", {decimal(*failed)}));
            return {};
        }
        // A runner that keeps going reports a pass that failed and goes on.
        if (!failed) {
            TRY(proc::write_stderr(printable(fill("{}: {}\n", {kProgram, failed.error().message()}))));
        }
        // The period starts after the pass has ended, so passes of one runner never overlap,
        // however long the command takes.
        pause(*args.every, interrupts);
        if (interrupts.interrupted()) return fail("interrupted");
    }
}

}  // namespace

int run(const std::vector<std::string>& args) {
    proc::init();
    if (Result<> checked = cli::utf8_arguments(args); !checked) return cli::report(checked, kProgram);
    std::optional<CiArgs> parsed = parse_ci(args);
    if (!parsed) {
        (void)proc::write_stderr(std::string(kUsage) + "\n");
        return 2;
    }
    // Only a help request gives an empty command; parse_ci() refuses a command line without one.
    if (parsed->command.empty()) return cli::report(proc::write_stdout(std::string(kUsage) + "\n"), kProgram);
    return cli::report(ci(*parsed), kProgram);
}

}  // namespace quill::ci
