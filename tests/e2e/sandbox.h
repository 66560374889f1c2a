#pragma once

// A hermetic world for one test: a bare origin, named clones, its own HOME
// and configuration, and a logging git wrapper first on PATH for the runs of
// git-quill. Removed when the test ends, whatever happened.

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "git/process.h"

namespace quill::test {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;

/// What a finished process left.
struct Outcome {
    int status = -1;  ///< exit code, or 128 + signal
    std::string out;
    std::string err;
    bool timed_out = false;  ///< killed at the sandbox's time limit
};

/// One git child started by git-quill, as the wrapper recorded it.
struct GitCall {
    std::string no_replace_objects;  ///< value of GIT_NO_REPLACE_OBJECTS
    std::string graft_file;          ///< value of GIT_GRAFT_FILE
    Args args;                       ///< all arguments, leading "-c" pair included
    /// The arguments after the leading "-c advice.graftFileDeprecated=false".
    Args command() const;
};

class Sandbox {
public:
    struct Options {
        std::string object_format = "sha1";
    };
    Sandbox() : Sandbox(Options{}) {}
    explicit Sandbox(Options options);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    /// From now on every run of this sandbox is killed, with all its
    /// children, after `seconds` (0: no limit) and reports `timed_out`.
    void set_time_limit(int seconds) { time_limit_ = seconds; }

    const fs::path& root() const { return root_; }
    const fs::path& origin() const { return origin_; }

    /// Clones origin into root/NAME (origin must have a commit unless `empty_ok`).
    fs::path clone(const std::string& name);
    /// Clones `url` into root/NAME (a served origin, see servers.h).
    fs::path clone_from(const std::string& url, const std::string& name);

    /// Installs git-quill-guard as the pre-receive and reference-transaction
    /// hooks of the bare repository `repo` (symbolic links to the built
    /// program). With QUILL_TEST_GUARD=1 in the environment every sandbox's
    /// origin gets them.
    static void guard_origin(const fs::path& repo);
    /// Whether this run guards every origin (QUILL_TEST_GUARD=1).
    static bool guarded();
    /// Runs MAKE with the guard's hooks of the bare repository `repo` taken
    /// away and puts back those it had: what git-quill pushes meanwhile
    /// stands for what an origin held from before its guard (texts the guard
    /// now refuses, for the readers to meet).
    static void before_the_guard(const fs::path& repo, const std::function<void()>& make);

    /// Creates origin's first commit on main (through a scratch clone).
    void seed();

    /// Real git in `dir`, not logged. In the guarded mode a push to a path,
    /// and any command in a guarded repository, passes origin's hooks by:
    /// the tests build by hand what git-quill never pushes.
    Outcome git(const fs::path& dir, const Args& args, const Env& env = {}) const;
    /// Real git with ARGS beginning with "push", through origin's hooks
    /// even when `git` would pass them by.
    Outcome push(const fs::path& dir, const Args& args, const Env& env = {}) const;
    /// Real git that must succeed; its stdout without trailing line feeds.
    std::string git_ok(const fs::path& dir, const Args& args, const Env& env = {}) const;
    /// The object ID that REF names in `dir`; empty when it names nothing.
    std::string object_id(const fs::path& dir, const std::string& ref) const;
    /// The same in origin.
    std::string origin_id(const std::string& ref) const { return object_id(origin_, ref); }

    /// SCRIPT run by sh in `dir`, with the sandbox's environment and `env`.
    Outcome shell(const fs::path& dir, const std::string& script, const Env& env = {}) const;

    /// The built git-quill in `dir`, with every git child logged.
    Outcome quill(const fs::path& dir, const Args& args, const Env& env = {}) const;

    /// The built git-quill-view in `dir`, likewise.
    Outcome view(const fs::path& dir, const Args& args, const Env& env = {}) const;

    /// The built git-quill-ci in `dir`, likewise; the git-quill it runs as
    /// "git quill" is the built one.
    Outcome ci(const fs::path& dir, const Args& args, const Env& env = {}) const;
    /// The same run as a command to start and stop by hand.
    proc::Command ci_command(const fs::path& dir, const Args& args) const;

    /// Like quill(), with standard input read from the file `input`.
    Outcome quill_from(const fs::path& input, const fs::path& dir, const Args& args,
                       const Env& env = {}) const;

    /// Real git, not logged and never passing hooks by, with standard input
    /// read from the file `input`.
    Outcome git_from(const fs::path& input, const fs::path& dir, const Args& args,
                     const Env& env = {}) const;

    /// Like quill, but standard output is a pipe whose read end is already
    /// closed, and SIGPIPE has its default action in the child.
    Outcome quill_closed_stdout(const fs::path& dir, const Args& args) const;

    /// Like quill, but in a session of its own whose controlling terminal is
    /// a new pseudo-terminal, its three standard streams: what a user at a
    /// terminal runs. `out` holds everything written to the terminal (with
    /// its "\r\n" line ends), `err` stays empty. Killed after 60 seconds.
    Outcome quill_in_terminal(const fs::path& dir, const Args& args, const Env& env = {}) const;
    /// The same for the built git-quill-view.
    Outcome view_in_terminal(const fs::path& dir, const Args& args, const Env& env = {}) const;

    /// Writes a file, commits it and returns the new commit ID.
    std::string commit(const fs::path& dir, const std::string& file, const std::string& content,
                       const std::string& message = "change") const;

    /// The git children of git-quill runs since the last clear_log().
    std::vector<GitCall> calls() const;
    /// Their commands, without the leading "-c" pair.
    std::vector<Args> commands() const;
    void clear_log() const;

    /// The environment every process of this sandbox gets.
    Env environment() const;
    /// Adds variables to that environment from now on (a transport's
    /// client settings, such as GIT_SSH_COMMAND).
    void add_environment(const Env& env);

    fs::path log_file() const { return root_ / "git.log"; }
    const std::string& real_git() const { return real_git_; }

    /// What a run of git-quill gets on top of environment(): the wrapper
    /// first on PATH, logging, then `env`.
    Env quill_environment(const Env& env) const;

private:
    /// Whether a "push" command line goes to a path or file:// URL, where
    /// the remote side's command can be chosen.
    bool pushes_to_path(const fs::path& dir, const Args& push) const;
    Outcome run(const std::string& program, const fs::path& dir, const Args& args,
                const Env& env) const;
    Outcome in_terminal(const char* program, const fs::path& dir, const Args& args,
                        const Env& env) const;

    fs::path root_;
    fs::path origin_;
    std::string real_git_;
    std::string object_format_;
    int time_limit_ = 0;
    Env added_;
};

/// A script for QUILL_GIT_HOOK that, once, right before the next push of a
/// run, runs git-quill with QUILL_ARGS (shell words) in `dir`, unlogged and
/// its output dropped: another clone that gets to origin first.
fs::path quill_before_push(const Sandbox& sandbox, const fs::path& dir,
                           const std::string& quill_args);

/// Writes a text file (parents created); a link in its place is replaced,
/// never written through.
void write_file(const fs::path& path, const std::string& content);
/// Reads a whole file.
std::string read_file(const fs::path& path);
/// Writes an executable shell script.
void write_script(const fs::path& path, const std::string& body);

/// Waits (up to 30 s) until the site in SITE has no build wanted and no
/// detached builder holding its lock; whether it came to that.
bool site_settled(const fs::path& site);

}  // namespace quill::test
