/*
 * Builds a temporary directory with a bare origin, a home and a wrapper named git, and runs
 * programs in it under a fixed environment. Most runs pass through one function that merges
 * variables, applies the time limit and turns the result into an outcome; runs that need a
 * terminal or a closed pipe spawn the program themselves. Set-up commands call the real git
 * directly, while git-quill finds the wrapper first on PATH, and its log is later parsed back into
 * calls. When origin is guarded by hooks, set-up commands pass them by. Origin is empty until it
 * is seeded, so tests seed before they clone.
 */
#include "sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "git/process.h"
#include "support.h"

// The direct spawns below hand this over, so variables set for a scope in this process reach the
// child.
extern char** environ;

namespace quill::test {
namespace {

// Gives a full path, because the wrapper is later found under the same name and needs to be told
// where the real git is. The first executable entry wins, empty entries are skipped, and an unset
// PATH means /usr/bin.
std::string find_real_git() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        fs::path candidate = fs::path(dir) / "git";
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error("git not found on PATH");
}

fs::path make_temp_root() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one. mkdtemp writes the unique name over the six X
    // in place, so this has to be a string of our own.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/quill-test-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    // Symbolic links in the temporary path are resolved, so that paths built from the root match
    // those a program reports after resolving them.
    return fs::canonical(templ);
}

std::string trim_newlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

/// Sets this process's environment as the given sets say, for one scope.
std::vector<std::unique_ptr<ScopedEnv>> scoped_environment(std::initializer_list<Env> sets) {
    // The objects are held by pointer and live as long as the returned vector, so the caller has
    // to keep it in a variable. Later sets are applied after earlier ones and win for the same
    // name.
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    for (const Env& set : sets) {
        for (const auto& [name, value] : set)
            scoped.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    return scoped;
}

/// git-quill's argument vector for posix_spawn; it points into `texts`.
std::vector<char*> quill_argv(std::vector<std::string>& texts, const Args& args,
                              const char* program = QUILL_BINARY) {
    // All texts are in place before the first pointer is taken, since a growing vector would move
    // the strings and leave pointers behind. The caller keeps `texts` unchanged until the spawn is
    // done.
    texts = {program};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

Args GitCall::command() const {
    // Only this exact pair is taken off. A "-c" with another setting belongs to the command and
    // stays: "-c remote.origin.mirror=false push" is returned whole.
    if (args.size() >= 2 && args[0] == "-c" && args[1] == "advice.graftFileDeprecated=false")
        return Args(args.begin() + 2, args.end());
    return args;
}

fs::path quill_before_push(const Sandbox& sandbox, const fs::path& dir,
                           const std::string& quill_args) {
    fs::path hook = sandbox.root() / "before-push";
    // A mark left by an earlier use would keep the new script from ever acting.
    fs::remove(hook.string() + ".done");
    // The spaces around the arguments make "push" match as a whole word only, so "push.default"
    // does not count. The mark is made before git-quill starts, so a push of that inner run cannot
    // set it off again, and the inner run also has the hook and log variables removed. Its exit
    // status becomes the script's.
    write_script(hook, "case \" $* \" in *\" push \"*) ;; *) exit 0 ;; esac\n"
                       "[ -e \"$0.done\" ] && exit 0\n"
                       "touch \"$0.done\"\n"
                       "cd '" + dir.string() + "' || exit 1\n"
                       "env -u QUILL_GIT_HOOK -u QUILL_GIT_LOG '" QUILL_BINARY "' " +
                           quill_args + " >/dev/null 2>&1\n");
    return hook;
}

// Missing parent directories are created, so a test may name a nested path straight away.
void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    // A guarded origin's hook is a link to the built guard.
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << content;
}

// A file that does not exist reads as empty, which calls() relies on while nothing has been
// logged.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool site_settled(const fs::path& site) {
    // The mark first: a builder started meanwhile would find its lock taken
    // by this look and leave the build undone.
    for (int i = 0; i < 3000; ++i, ::usleep(10000)) {
        if (fs::exists(site / "quill-site.wanted")) continue;
        // An error and a lock held by someone else are treated alike: both mean looking again
        // later.
        auto free = proc::FileLock::try_acquire((site / "quill-site.builder").string());
        if (free && *free) return true;
    }
    return false;
}

void write_script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    // A newly written file is not executable, so the mode is set afterwards, here to 0750.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

Sandbox::Sandbox(Options options)
    : root_(make_temp_root()),
      origin_(root_ / "origin.git"),
      real_git_(find_real_git()),
      object_format_(options.object_format) {
    // The directories and the configuration come before the first git command, because
    // environment() already points HOME here.
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "bin");
    // The wrapper is installed under the name git, so that putting this directory first on PATH is
    // enough to catch git-quill's git calls.
    fs::copy_file(QUILL_GIT_WRAPPER, root_ / "bin" / "git");
    fs::permissions(root_ / "bin" / "git", fs::perms::owner_all);
    // The default branch is fixed because seed() pushes "main" by name, whatever the machine's own
    // setting.
    write_file(root_ / "home" / ".gitconfig",
               "[init]\n\tdefaultBranch = main\n"
               "[advice]\n\tdetachedHead = false\n"
               "[protocol \"file\"]\n\tallow = always\n");
    git_ok(root_, {"init", "--quiet", "--bare", "--object-format=" + object_format_,
                   origin_.string()});
    if (guarded()) guard_origin(origin_);
}

void Sandbox::guard_origin(const fs::path& repo) {
    for (const char* name : {"pre-receive", "reference-transaction"}) {
        fs::path hook = repo / "hooks" / name;
        fs::create_directories(hook.parent_path());
        // Creating a link fails where something exists, so the old hook goes first. This also
        // makes a second call harmless.
        fs::remove(hook);
        fs::create_symlink(QUILL_GUARD_BINARY, hook);
    }
}

void Sandbox::before_the_guard(const fs::path& repo, const std::function<void()>& make) {
    fs::path hook = repo / "hooks" / "pre-receive";
    // Judged by where the link leads and not by the test mode, so a repository with a hook script
    // of its own is left as it is. The link is read only once it is known to be one, since reading
    // anything else throws.
    bool guarded = fs::is_symlink(hook) && fs::read_symlink(hook) == QUILL_GUARD_BINARY;
    for (const char* name : {"pre-receive", "reference-transaction"}) {
        if (guarded) fs::remove(repo / "hooks" / name);
    }
    make();
    if (guarded) guard_origin(repo);
}

bool Sandbox::guarded() {
    // Only the exact text "1" turns the guard on; unset, empty or any other value leaves it off.
    const char* mode = std::getenv("QUILL_TEST_GUARD");
    return mode && std::string_view(mode) == "1";
}

Sandbox::~Sandbox() {
    // Setting the variable is enough, even to an empty value, to keep the directory for a look
    // afterwards.
    if (std::getenv("QUILL_KEEP_SANDBOX")) return;
    // With an error code, a failed removal is ignored instead of throwing out of a destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

Env Sandbox::environment() const {
    // Home, system configuration, identity, locale and time zone are fixed, so results do not
    // depend on who runs the tests. The editor ":" succeeds at once without touching the text, and
    // with prompts off git fails instead of waiting for a password.
    Env env = {{"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "home" / ".config").string()},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"LC_ALL", "C"},
            {"LANG", "C"},
            {"TZ", "UTC"},
            {"GIT_AUTHOR_NAME", "A U Thor"},
            {"GIT_AUTHOR_EMAIL", "author@example.com"},
            {"GIT_COMMITTER_NAME", "C O Mitter"},
            {"GIT_COMMITTER_EMAIL", "committer@example.com"},
            {"EDITOR", ":"},
            {"GIT_EDITOR", ":"},
            {"GIT_PAGER", "cat"},
            {"PAGER", "cat"},
            {"GIT_TERMINAL_PROMPT", "0"}};
    env.insert(env.end(), added_.begin(), added_.end());
    return env;
}

Outcome Sandbox::run(const std::string& program, const fs::path& dir, const Args& args,
                     const Env& env) const {
    proc::Command command;
    command.program = program;
    command.args = args;
    if (time_limit_ > 0) {
        // coreutils' timeout kills its whole process group: git children too.
        command.program = "timeout";
        // At the limit timeout first asks the program to end, and five seconds later it kills it.
        command.args = {"--kill-after=5", std::to_string(time_limit_), program};
        command.args.insert(command.args.end(), args.begin(), args.end());
    }
    command.env = environment();
    // A variable given by the test replaces the sandbox's value of the same
    // name instead of standing beside it.
    for (const auto& [name, value] : env) {
        // Entries are applied one by one, so when a name comes twice in `env` the later value
        // wins. quill_environment() depends on this for letting a test override PATH.
        auto same = std::find_if(command.env.begin(), command.env.end(),
                                 [&](const auto& entry) { return entry.first == name; });
        if (same != command.env.end()) same->second = value;
        else command.env.emplace_back(name, value);
    }
    command.cwd = dir.string();
    // Standard input is empty, so a program that reads it sees its end at once and does not hang.
    auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe);
    // Only a program that cannot be run throws; a non-zero exit is an ordinary outcome for the
    // test to judge.
    if (!done) throw std::runtime_error("cannot run " + program + ": " + done.error().message());
    Outcome outcome;
    // A death by signal is given as shells give it: signal 9 becomes 137.
    outcome.status = done->status.code ? static_cast<int>(*done->status.code)
                                       : 128 + done->status.signal;
    outcome.out = std::move(done->out);
    outcome.err = std::move(done->err);
    // timeout exits with 124 when the limit was reached, and 137 stands for a kill. Without a
    // limit these numbers are the program's own and mean nothing special.
    outcome.timed_out = time_limit_ > 0 && (outcome.status == 124 || outcome.status == 137);
    return outcome;
}

bool Sandbox::pushes_to_path(const fs::path& dir, const Args& push) const {
    // The first argument after "push" without a leading dash is taken as the remote: in "push
    // --quiet origin x:y" that is "origin". `push` must not be empty, which git() checks before it
    // calls.
    auto target = std::find_if(push.begin() + 1, push.end(),
                               [](const std::string& arg) { return !arg.starts_with("-"); });
    if (target == push.end()) return false;
    std::string url = *target;
    // Only "origin" is looked up in the configuration. The lookup uses run() and not git(), so it
    // passes none of the guard handling.
    if (url == "origin") url = trim_newlines(run(real_git_, dir, {"remote", "get-url", "origin"}, {}).out);
    return url.find("://") == std::string::npos || url.starts_with("file://");
}

Outcome Sandbox::git(const fs::path& dir, const Args& args, const Env& env) const {
    if (guarded() && fs::exists(dir / "hooks" / "reference-transaction")) {
        // Set-ups written straight into a guarded repository pass its hooks
        // by, as an operator's would.
        Args unguarded = {"-c", "core.hooksPath=/dev/null"};
        // Options of git itself have to stand before the subcommand, so the setting goes in front
        // of all arguments.
        unguarded.insert(unguarded.end(), args.begin(), args.end());
        return run(real_git_, dir, unguarded, env);
    }
    if (guarded() && !args.empty() && args.front() == "push" && pushes_to_path(dir, args)) {
        // Hostile records and states from before a guard: only git-quill's
        // own pushes must get through the guard.
        Args unguarded = {"push", "--receive-pack=git -c core.hooksPath=/dev/null receive-pack"};
        unguarded.insert(unguarded.end(), args.begin() + 1, args.end());
        return run(real_git_, dir, unguarded, env);
    }
    return run(real_git_, dir, args, env);
}

// Unlike git(), this leaves the hooks of a guarded origin in force. `args` is the full command,
// with the word "push" in it.
Outcome Sandbox::push(const fs::path& dir, const Args& args, const Env& env) const {
    return run(real_git_, dir, args, env);
}

std::string Sandbox::git_ok(const fs::path& dir, const Args& args, const Env& env) const {
    Outcome outcome = git(dir, args, env);
    if (outcome.status != 0) {
        std::string line;
        for (const auto& a : args) line += " " + a;
        // The failure is recorded but does not stop the test, so the caller still gets whatever
        // was printed, often an empty string.
        ADD_FAILURE() << "git" << line << " failed with " << outcome.status << ": "
                      << outcome.err;
    }
    return trim_newlines(outcome.out);
}

Env Sandbox::quill_environment(const Env& env) const {
    // The wrapper's directory goes first, so that git started by git-quill is logged; the real git
    // is passed by full path so the wrapper does not find itself.
    Env all = {{"PATH", (root_ / "bin").string() + ":" + std::string(std::getenv("PATH"))},
               {"QUILL_GIT_LOG", log_file().string()},
               {"QUILL_REAL_GIT", real_git_}};
    all.insert(all.end(), env.begin(), env.end());
    return all;
}

std::string Sandbox::object_id(const fs::path& dir, const std::string& ref) const {
    // A missing reference is an expected answer here, so this uses git() and its status; git_ok()
    // would record a test failure.
    Outcome found = git(dir, {"rev-parse", "--verify", "--quiet", ref});
    return found.status == 0 ? trim_newlines(found.out) : "";
}

// The script gets the plain sandbox environment: without the wrapper on PATH, its git calls are
// not logged.
Outcome Sandbox::shell(const fs::path& dir, const std::string& script, const Env& env) const {
    return run("sh", dir, {"-c", script}, env);
}

Outcome Sandbox::quill(const fs::path& dir, const Args& args, const Env& env) const {
    return run(QUILL_BINARY, dir, args, quill_environment(env));
}

Outcome Sandbox::view(const fs::path& dir, const Args& args, const Env& env) const {
    return run(QUILL_VIEW_BINARY, dir, args, quill_environment(env));
}

namespace {

/// Where `git quill` finds the built git-quill: after the logging wrapper.
Env with_built_quill(Env env) {
    // The set is a copy, so the caller's stays as it was. A set without PATH comes back unchanged.
    for (auto& [name, value] : env) {
        if (name == "PATH") value = fs::path(QUILL_BINARY).parent_path().string() + ":" + value;
    }
    return env;
}

}  // namespace

Outcome Sandbox::ci(const fs::path& dir, const Args& args, const Env& env) const {
    Env all = with_built_quill(quill_environment({}));
    // The test's values are added after PATH has been extended, so a PATH given by the test
    // replaces the extended one completely.
    all.insert(all.end(), env.begin(), env.end());
    return run(QUILL_CI_BINARY, dir, args, all);
}

// Returns the command without starting it, for a caller that runs the process itself. Variables
// are merged as in run(), but the time limit does not apply.
proc::Command Sandbox::ci_command(const fs::path& dir, const Args& args) const {
    proc::Command command;
    command.program = QUILL_CI_BINARY;
    command.args = args;
    command.env = environment();
    for (const auto& [name, value] : with_built_quill(quill_environment({}))) {
        auto same = std::find_if(command.env.begin(), command.env.end(),
                                 [&](const auto& entry) { return entry.first == name; });
        if (same != command.env.end()) same->second = value;
        else command.env.emplace_back(name, value);
    }
    command.cwd = dir.string();
    return command;
}

Outcome Sandbox::quill_from(const fs::path& input, const fs::path& dir, const Args& args,
                            const Env& env) const {
    Env all = quill_environment(env);
    all.emplace_back("QUILL_TEST_INPUT", input.string());
    // A shell opens the file because run() always gives an empty standard input. Program and
    // arguments arrive as $0 and "$@", and the path as a variable, so none of them needs quoting.
    // With exec the program takes the shell's place, and its exit status is the one seen.
    Args shell = {"-c", "exec \"$0\" \"$@\" <\"$QUILL_TEST_INPUT\"", QUILL_BINARY};
    shell.insert(shell.end(), args.begin(), args.end());
    return run("/bin/sh", dir, shell, all);
}

Outcome Sandbox::git_from(const fs::path& input, const fs::path& dir, const Args& args,
                          const Env& env) const {
    // This goes straight to run(), so the hooks of a guarded repository stay active, unlike with
    // git().
    Env all = env;
    all.emplace_back("QUILL_TEST_INPUT", input.string());
    Args shell = {"-c", "exec \"$0\" \"$@\" <\"$QUILL_TEST_INPUT\"", real_git_};
    shell.insert(shell.end(), args.begin(), args.end());
    return run("/bin/sh", dir, shell, all);
}

Outcome Sandbox::quill_closed_stdout(const fs::path& dir, const Args& args) const {
    // posix_spawn gets this process's environment, so the sandbox's values are set here for the
    // length of the call.
    auto scoped = scoped_environment({environment(), quill_environment({})});
    std::vector<std::string> argv_texts;
    std::vector<char*> argv = quill_argv(argv_texts, args);

    // The read end is closed before the child starts, so its very first write to standard output
    // already finds no reader.
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    ::close(ends[0]);
    // Errors go to a file: a pipe would have to be emptied while waiting, or a talkative child
    // could block.
    fs::path err_file = root_ / "closed-stdout.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // An ignored SIGPIPE would be inherited by the child and hide the signal. Resetting it makes
    // the outcome the same whatever this process does with it.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipe_signal);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, QUILL_BINARY, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(ends[1]);
    if (rc != 0) throw std::runtime_error("cannot start git-quill");
    int raw = 0;
    // A signal to this process may interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    outcome.err = read_file(err_file);
    return outcome;
}

Outcome Sandbox::quill_in_terminal(const fs::path& dir, const Args& args, const Env& env) const {
    return in_terminal(QUILL_BINARY, dir, args, env);
}

Outcome Sandbox::view_in_terminal(const fs::path& dir, const Args& args, const Env& env) const {
    return in_terminal(QUILL_VIEW_BINARY, dir, args, env);
}

Outcome Sandbox::in_terminal(const char* program, const fs::path& dir, const Args& args,
                             const Env& env) const {
    auto scoped = scoped_environment({environment(), quill_environment(env)});
    std::vector<std::string> argv_texts;
    std::vector<char*> argv = quill_argv(argv_texts, args, program);

    // O_NOCTTY keeps this process from taking the terminal as its own, and O_CLOEXEC keeps the
    // master side out of the child.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    // ptsname returns a buffer that a later call may overwrite, so the name is copied.
    std::string terminal = ::ptsname(master);
    // The first terminal a session leader opens becomes its controlling one.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR, 0);
    // Output and errors share the terminal, so both end up mixed in `out`, and `err` stays empty.
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The new session is in place before the file actions run, so opening the terminal there makes
    // it the controlling one. It also makes the child the leader of a process group, which the
    // kill below needs.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        ::close(master);
        throw std::runtime_error(std::string("cannot start ") + program);
    }

    // Read until the last holder of the terminal has closed it (EIO).
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // Waking every 100 ms lets the deadline be checked even when the program prints nothing.
        int n = ::poll(&ready, 1, 100);
        if (n < 0 && errno != EINTR) break;
        if (n > 0) {
            char buffer[4096];
            ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) outcome.out.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR) break;
        }
        // The negative ID kills the whole group, and the mark keeps this from being repeated.
        // Reading goes on afterwards, so output still in the terminal is kept.
        if (!outcome.timed_out && std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            outcome.timed_out = true;
        }
    }
    ::close(master);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return outcome;
}

fs::path Sandbox::clone(const std::string& name) { return clone_from(origin_.string(), name); }

fs::path Sandbox::clone_from(const std::string& url, const std::string& name) {
    fs::path dir = root_ / name;
    git_ok(root_, {"clone", "--quiet", url, dir.string()});
    return dir;
}

// Applies to later runs only, as each run builds its environment anew.
void Sandbox::add_environment(const Env& env) { added_.insert(added_.end(), env.begin(), env.end()); }

void Sandbox::seed() {
    // Origin is bare and has no working tree to commit in, so the first commit is made in a
    // scratch repository and pushed. Both must use the same object format, or the push fails.
    fs::path scratch = root_ / ".seed";
    git_ok(root_, {"init", "--quiet", "--object-format=" + object_format_, scratch.string()});
    commit(scratch, "README", "seed\n", "seed");
    git_ok(scratch, {"push", "--quiet", origin_.string(), "main:refs/heads/main"});
    fs::remove_all(scratch);
}

// The content has to differ from what is committed, otherwise git finds nothing to commit and a
// test failure is recorded. Returns the new commit's ID.
std::string Sandbox::commit(const fs::path& dir, const std::string& file,
                            const std::string& content, const std::string& message) const {
    write_file(dir / file, content);
    // The dashes keep a file name that begins with "-" from being read as an option.
    git_ok(dir, {"add", "--", file});
    git_ok(dir, {"commit", "--quiet", "-m", message});
    return git_ok(dir, {"rev-parse", "HEAD"});
}

std::vector<GitCall> Sandbox::calls() const {
    std::vector<GitCall> calls;
    std::string log = read_file(log_file());
    std::size_t start = 0;
    // A record ends with byte 0x1E and a line feed, and its fields are parted by 0x1F, so
    // arguments may hold spaces and line feeds. The next record starts two bytes after the end
    // mark. An unfinished record at the end of the log is left out.
    for (std::size_t end; (end = log.find("\x1e\n", start)) != std::string::npos; start = end + 2) {
        std::vector<std::string> fields;
        std::string record = log.substr(start, end - start);
        std::size_t from = 0;
        for (std::size_t sep; (sep = record.find('\x1f', from)) != std::string::npos;
             from = sep + 1) {
            fields.push_back(record.substr(from, sep - from));
        }
        // No separator follows the last field, so it is added here; an empty last argument is thus
        // kept as "".
        fields.push_back(record.substr(from));
        GitCall call;
        // The first two fields are "NAME=value" and the rest are arguments: "A=1", "B=x", "show",
        // "HEAD" gives "1", "x" and the arguments show and HEAD. Each record must have at least
        // these two fields.
        call.no_replace_objects = fields[0].substr(fields[0].find('=') + 1);
        call.graft_file = fields[1].substr(fields[1].find('=') + 1);
        call.args.assign(fields.begin() + 2, fields.end());
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<Args> Sandbox::commands() const {
    std::vector<Args> out;
    for (const GitCall& call : calls()) out.push_back(call.command());
    return out;
}

void Sandbox::clear_log() const {
    // A log that does not exist yet is no error, so clearing may come before the first run.
    std::error_code ignored;
    fs::remove(log_file(), ignored);
}

}  // namespace quill::test
