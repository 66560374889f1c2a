#pragma once

// Every git child starts here: the program "git" from PATH, the inherited
// environment plus GIT_NO_REPLACE_OBJECTS=1 and GIT_GRAFT_FILE=<null device>,
// and the leading "-c advice.graftFileDeprecated=false".

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/process.h"
#include "support/error.h"

namespace quill {

using Args = std::vector<std::string>;

/// The prepared, not yet started git command; callers append their arguments.
proc::Command git_command();

/// Runs git with `args` (stdin and stderr inherited, stdout captured) to the
/// end. Returns stdout decoded as lossy UTF-8 without trailing line feeds;
/// "git {first arg} failed ({exit status})" on a non-zero exit; the start
/// failure ("program not found", ...) when git cannot start.
Result<std::string> git(const Args& args);

/// Runs git with `args` and all three standard streams inherited, for the
/// one child that may start the user's editor: an editor needs the terminal
/// on standard output too. Nothing is read; errors as for `git`.
Result<> git_at_terminal(const Args& args);

/// The same without the automatic maintenance that git starts after some
/// commands (fetch): cut off by an interrupt, it leaves its lock
/// (objects/maintenance.lock) behind, and it packs references, which only
/// shielded children change. The user's own git runs it as before.
Result<std::string> git_without_maintenance(const Args& args);

/// The same for a command that changes a reference (or origin): out of the
/// terminal's reach while it runs, and not started once the run was
/// interrupted (see proc::Command::shielded).
Result<std::string> git_changing(const Args& args);

/// The same for a quick local command that must finish even when the run was
/// interrupted before it starts (a rollback).
Result<std::string> git_shielded(const Args& args);

/// Runs git with `args` and `input` on its standard input, for a command
/// that reads all of its input before it writes anything (rev-list --stdin);
/// otherwise as `git`.
Result<std::string> git_reading_all_input(const Args& args, std::string_view input);

/// Runs git with `args` and `input` on its standard input, which must be far
/// below what a pipe holds (it is written whole before any output is read),
/// and gives EACH every line of its output as it comes, without its line
/// feed; the first error of EACH is returned once git has ended.
Result<> git_each_line(const Args& args, std::string_view input,
                       const std::function<Result<>(std::string_view line)>& each);

/// What git printed, at most a limit of it.
struct CappedOutput {
    std::string text;  ///< as `git` returns it
    /// Git had more to say: `text` is what it printed up to the last whole
    /// line within the limit.
    bool cut = false;
};

/// Runs git with `args` as `git` does, keeping at most `limit` bytes of its
/// output. Past them the pipe is closed, which ends git (its next write
/// fails), and that end counts as no failure: a hostile object's output
/// costs neither the memory nor the time of all of it.
Result<CappedOutput> git_capped(const Args& args, std::size_t limit);

/// One git command of git_all: `args`, the input of one that reads all of
/// it before it writes (as for git_reading_all_input) when given, and the
/// most of its output to keep (as for git_capped) when given.
struct GitJob {
    Args args;
    std::optional<std::string> input;
    std::optional<std::size_t> limit = std::nullopt;
};

/// Runs the commands with at most AT_ONCE git children alive at a time; each
/// one's result as `git` (git_reading_all_input with an input, git_capped
/// with a limit) gives it, never cut without a limit.
std::vector<Result<CappedOutput>> git_all(const std::vector<GitJob>& jobs, std::size_t at_once);

/// Whether `older` is an ancestor of (or equal to) `newer`;
/// "cannot prove commit ancestry" when git cannot tell.
Result<bool> ancestor(std::string_view older, std::string_view newer);

/// "update-ref --no-deref NAME NEW OLD": moves NAME only if it holds OLD, or
/// creates it only if it does not exist when OLD is absent (as git_changing).
Result<> update(std::string_view name, std::string_view new_id,
                std::optional<std::string_view> old_id = std::nullopt);

/// The object ID of the local reference NAME, absent when there is none;
/// "not a direct ref: NAME" for a symbolic reference.
Result<std::optional<std::string>> local(std::string_view name);

/// The part of `local` after git: reads the "for-each-ref" lines (refname,
/// object ID, symbolic target, tab-separated); the first line naming NAME
/// decides, other lines are skipped.
Result<std::optional<std::string>> parse_local_listing(std::string_view listing,
                                                       std::string_view name);

/// Pushes NAME to the same name on origin, without force or other tags
/// (as git_changing).
Result<> push(std::string_view name);

}  // namespace quill
