// POSIX implementation of the process layer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "git/process.h"

extern char** environ;

namespace quill::proc {
namespace {

Error os_error(int error) { return Error(std::strerror(error)); }

constexpr std::array<int, 4> kInterrupts = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};
// What a shielded child starts with ignored: the interrupts, and the
// terminal's stop signals of a background group.
constexpr std::array<int, 6> kShieldedIgnores = {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGTTOU, SIGTTIN};

// Written by the handler (the signal noted), read between system calls:
// nothing else is safe in a signal handler. The rest only changes outside
// of handlers.
volatile sig_atomic_t noted = 0;
bool guarded = false;
// Shielded children alive while no guard notes the interrupts for them, and
// the interrupt noted while they ran.
int shielded_alive = 0;
int ended_by = 0;

extern "C" void note_interrupt(int signal) { noted = signal; }

/// The handling of the interrupts before this process noted them, and the
/// noting itself.
std::array<struct sigaction, kInterrupts.size()> before_noting;

void start_noting() {
    struct sigaction note {};
    // No SA_RESTART: the loops around every blocking call retry after EINTR.
    note.sa_handler = note_interrupt;
    sigemptyset(&note.sa_mask);
    for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
        ::sigaction(kInterrupts[i], nullptr, &before_noting[i]);
        if (before_noting[i].sa_handler != SIG_IGN) ::sigaction(kInterrupts[i], &note, nullptr);
    }
}

void stop_noting() {
    for (std::size_t i = 0; i < kInterrupts.size(); ++i)
        ::sigaction(kInterrupts[i], &before_noting[i], nullptr);
}

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kInterrupts) sigaddset(&set, signal);
    return set;
}

/// While it lives the interrupts are blocked in this process and every signal
/// of kShieldedIgnores is ignored, so that a child spawned meanwhile starts
/// with them ignored; an interrupt that comes meanwhile waits, blocked, and
/// reaches the handling that comes back with the old mask.
class ShieldedStart {
public:
    ShieldedStart() {
        sigset_t interrupts = interrupt_set();
        ::sigprocmask(SIG_BLOCK, &interrupts, &mask_);
        // Ignoring a pending signal would drop it: it is noted first.
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        for (int signal : kInterrupts) {
            struct sigaction now {};
            ::sigaction(signal, nullptr, &now);
            if (sigismember(&pending, signal) && now.sa_handler == note_interrupt) noted = signal;
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (std::size_t i = 0; i < kShieldedIgnores.size(); ++i)
            ::sigaction(kShieldedIgnores[i], &ignore, &saved_[i]);
    }
    ~ShieldedStart() {
        for (std::size_t i = 0; i < kShieldedIgnores.size(); ++i)
            ::sigaction(kShieldedIgnores[i], &saved_[i], nullptr);
        ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }
    ShieldedStart(const ShieldedStart&) = delete;
    ShieldedStart& operator=(const ShieldedStart&) = delete;

private:
    sigset_t mask_;
    std::array<struct sigaction, kShieldedIgnores.size()> saved_;
};

/// An interrupt noted while an unguarded shielded child ran ends this
/// process now, as the interrupt's own handling would have; false when that
/// handling lets it live on.
bool end_as_interrupted() {
    ::raise(std::exchange(ended_by, 0));
    return false;
}

int fd_of(const Fd& fd) { return static_cast<int>(fd.get()); }

Result<> write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

/// The inherited environment with the command's variables set over it.
std::vector<std::string> child_environment(const Command& command) {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        for (const auto& [name, value] : command.env) {
            if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
                replaced = true;
            }
        }
        if (!replaced) env.emplace_back(text);
    }
    for (const auto& [name, value] : command.env) env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

/// The executable file that PATH names for `program`, as execvp would find
/// it; absent when there is none.
std::optional<std::string> search_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/bin:/usr/bin";
    for (;;) {
        std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

/// Starts `program` as posix_spawnp would, but remembers where PATH led (an
/// absolute file, per value of PATH): every git child would otherwise repeat
/// the search, one failed exec per PATH entry before git's, which a shell's
/// command table spares too. Like that table, it does not see a program put
/// earlier on PATH meanwhile. Returns the posix_spawn error code.
int spawn_program(pid_t* pid, const std::string& program, bool own_cwd,
                  const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
                  char* const argv[], char* const envp[]) {
    // Relative names and PATH entries depend on the child's directory.
    if (own_cwd || program.find('/') != std::string::npos) {
        return posix_spawnp(pid, program.c_str(), actions, attr, argv, envp);
    }
    static std::map<std::pair<std::string, std::string>, std::string> found;
    const char* path = std::getenv("PATH");
    std::pair<std::string, std::string> key{program, path ? path : ""};
    if (auto known = found.find(key); known != found.end()) {
        if (posix_spawn(pid, known->second.c_str(), actions, attr, argv, envp) == 0) return 0;
        found.erase(known);  // gone or changed since: search again
    }
    std::optional<std::string> file = search_path(program);
    if (!file) return ENOENT;
    int rc = posix_spawn(pid, file->c_str(), actions, attr, argv, envp);
    if (rc == 0 && file->starts_with('/')) found.insert_or_assign(std::move(key), *file);
    return rc;
}

/// Owns the spawn attribute objects for the length of one spawn.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

/// Reads what the descriptor has straight onto the end of `sink`: the
/// output of a listing is only ever copied once, by the kernel. Reads start
/// at 4 KiB, so that a short answer keeps a short string, and grow with the
/// output to the 64 KiB of a pipe.
Result<std::size_t> read_into(Fd& fd, std::string& sink) {
    std::size_t old = sink.size();
    std::size_t chunk = std::clamp<std::size_t>(old, 4096, 65536);
    if (sink.capacity() - old < chunk) sink.reserve(std::max(2 * sink.capacity(), old + chunk));
    Result<std::size_t> got = 0;
    sink.resize_and_overwrite(sink.capacity(), [&](char* data, std::size_t size) {
        got = fd.read(data + old, size - old);
        return old + (got ? *got : 0);
    });
    return got;
}

/// Wires a stream that is not piped: inherited, or the null device.
Result<Fd> wire_plain(SpawnSetup& setup, Stdio how, int target) {
    if (how == Stdio::Null) {
        int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
        if (int rc = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", flags, 0))
            return std::unexpected(os_error(rc));
    }
    return Fd();
}

/// Starts the command as SETUP wires it; its process ID.
Result<pid_t> launch(SpawnSetup& setup, const Command& command) {
    std::vector<std::string> argv_texts{command.program};
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_texts = child_environment(command);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);
    pid_t pid = -1;
    int rc = spawn_program(&pid, command.program, !command.cwd.empty(), &setup.actions,
                           &setup.attr, argv.data(), envp.data());
    if (rc == ENOENT) return fail("program not found");
    if (rc != 0) return std::unexpected(os_error(rc));
    return pid;
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error(errno));
    Fd owned(fd);
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return std::unexpected(os_error(errno));
    return FileLock(std::move(owned));
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error(errno));
    Fd owned(fd);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<FileLock>();
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
    return std::optional<FileLock>(FileLock(std::move(owned)));
}

void Fd::close() {
    if (handle_ != -1) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

Result<std::size_t> Fd::read(char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_of(*this), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
}

Result<> Fd::write_all(std::string_view bytes) { return write_fd(fd_of(*this), bytes); }

struct InterruptGuard::Saved {};

InterruptGuard::InterruptGuard() {
    noted = 0;
    guarded = true;
    start_noting();
}

InterruptGuard::~InterruptGuard() {
    guarded = false;
    if (noted) return;
    stop_noting();
}

bool InterruptGuard::interrupted() const { return noted != 0; }

Result<Child> Child::spawn(const Command& command, Stdio in, Stdio out, Stdio err) {
    if (noted && guarded && (!command.shielded || command.only_before_interrupt))
        return fail("interrupted");
    if (ended_by && !guarded && !end_as_interrupted()) return fail("interrupted");
    SpawnSetup setup;
    // Pipe ends that the child keeps: closed in the parent right after spawn.
    std::vector<Fd> child_ends;
    auto wire_stream = [&](Stdio how, int target) -> Result<Fd> {
        if (how != Stdio::Pipe) return wire_plain(setup, how, target);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
        Fd read_end(ends[0]), write_end(ends[1]);
        bool child_reads = target == STDIN_FILENO;
        Fd& child_end = child_reads ? read_end : write_end;
        if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, fd_of(child_end), target))
            return std::unexpected(os_error(rc));
        child_ends.push_back(std::move(child_end));
        return std::move(child_reads ? write_end : read_end);
    };
    Child child;
    child.stdin_pipe = TRY(wire_stream(in, STDIN_FILENO));
    child.stdout_pipe = TRY(wire_stream(out, STDOUT_FILENO));
    child.stderr_pipe = TRY(wire_stream(err, STDERR_FILENO));
    if (!command.cwd.empty()) {
        if (int rc = posix_spawn_file_actions_addchdir_np(&setup.actions, command.cwd.c_str()))
            return std::unexpected(os_error(rc));
    }

    // The child starts with an empty mask and SIGPIPE at its default, which
    // this process ignores for itself; what the user had ignored (nohup)
    // stays ignored, as it would for git run from the shell. Caught signals
    // go back to their default at exec anyway.
    sigset_t mask, defaults;
    sigemptyset(&mask);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &mask);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A shielded child gets a group of its own, which the terminal's signals
    // do not reach, but only once it runs: one sent to this process's group
    // while it starts would be pending in it. It starts with them ignored,
    // which git's own handlers later replace, and it starts with SIGTTOU and
    // SIGTTIN ignored: a background group would be stopped when it (or a
    // hook of git's) writes to or sets up the terminal, and shells and git
    // keep them ignored, unlike a mask.
    std::optional<ShieldedStart> shielding;
    if (command.shielded) {
        posix_spawnattr_setpgroup(&setup.attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
        if (!guarded && shielded_alive == 0) {
            noted = 0;
            start_noting();
        }
        shielding.emplace();
    } else if (command.group) {
        posix_spawnattr_setpgroup(&setup.attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&setup.attr, flags);

    Result<pid_t> launched = launch(setup, command);
    shielding.reset();
    if (command.shielded) {
        if (launched) {
            child.shielded_ = true;
            ++shielded_alive;
        } else if (!guarded && shielded_alive == 0) {
            stop_noting();
            ended_by = std::exchange(noted, 0);
        }
    }
    if (!launched) return std::unexpected(launched.error());
    child.id_ = *launched;
    return child;
}

Child::~Child() {
    stdin_pipe.close();
    stdout_pipe.close();
    stderr_pipe.close();
    if (id_ != -1 && !status_) (void)wait();
}

Result<ExitStatus> Child::wait() {
    if (status_) return *status_;
    // A moved-from child has no process; waitpid(-1) would reap any child.
    if (id_ == -1) return fail("no child process to wait for");
    int raw = 0;
    for (;;) {
        pid_t r = ::waitpid(static_cast<pid_t>(id_), &raw, 0);
        if (r >= 0) break;
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
    ExitStatus status;
    if (WIFEXITED(raw)) {
        status.code = static_cast<std::uint32_t>(WEXITSTATUS(raw));
    } else {
        status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    }
    status_ = status;
    if (shielded_ && --shielded_alive == 0 && !guarded) {
        stop_noting();
        ended_by = std::exchange(noted, 0);
    }
    return status;
}

Result<Completed> run(const Command& command, Stdio in, Stdio out, Stdio err) {
    Child child = TRY(Child::spawn(command, in, out, err));
    Completed done;
    struct Stream {
        Fd* fd;
        std::string* sink;
    };
    std::vector<Stream> open;
    if (child.stdout_pipe.valid()) open.push_back({&child.stdout_pipe, &done.out});
    if (child.stderr_pipe.valid()) open.push_back({&child.stderr_pipe, &done.err});
    while (!open.empty()) {
        // One stream left: a blocking read needs no poll.
        if (open.size() == 1) {
            if (TRY(read_into(*open[0].fd, *open[0].sink)) == 0) {
                open[0].fd->close();
                open.clear();
            }
            continue;
        }
        std::vector<pollfd> fds;
        for (const auto& s : open) fds.push_back({fd_of(*s.fd), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (!fds[i].revents) continue;
            std::size_t n = TRY(read_into(*open[i].fd, *open[i].sink));
            if (n == 0) {
                open[i].fd->close();
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    done.status = TRY(child.wait());
    return done;
}

std::vector<Result<Completed>> run_all(const std::vector<Job>& jobs, std::size_t at_once) {
    std::vector<Result<Completed>> done(jobs.size(), fail("not run"));
    struct Running {
        std::size_t job;
        Child child;
        Completed result;
        Result<> written;
    };
    // Children are neither copied nor assigned: each stays where it started.
    std::vector<std::unique_ptr<Running>> running;
    std::size_t next = 0;
    at_once = std::max<std::size_t>(at_once, 1);
    while (next < jobs.size() || !running.empty()) {
        while (running.size() < at_once && next < jobs.size()) {
            const Job& job = jobs[next];
            Result<Child> child = Child::spawn(job.command, job.input ? Stdio::Pipe : Stdio::Inherit,
                                               Stdio::Pipe, Stdio::Inherit);
            if (!child) {
                done[next++] = std::unexpected(child.error());
                continue;
            }
            auto started = std::make_unique<Running>(Running{next++, std::move(*child), {}, {}});
            if (job.input) {
                // It reads all of its input first: written whole, it cannot
                // wait for an output that nobody reads yet.
                started->written = started->child.stdin_pipe.write_all(*job.input);
                started->child.stdin_pipe.close();
            }
            running.push_back(std::move(started));
        }
        if (running.empty()) break;  // the last ones could not start
        std::vector<pollfd> fds;
        for (const auto& r : running) fds.push_back({fd_of(r->child.stdout_pipe), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            for (const auto& r : running) done[r->job] = std::unexpected(os_error(error));
            return done;  // the children are reaped as they go
        }
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (!fds[i].revents) continue;
            Running& r = *running[i];
            std::optional<std::size_t> most = jobs[r.job].most;
            Result<std::size_t> n = read_into(r.child.stdout_pipe, r.result.out);
            if (n && most && r.result.out.size() >= *most) {
                r.result.out.resize(*most);
                n = 0;  // no more of it: the closed pipe ends the child
            }
            if (n && *n > 0) continue;
            if (!n) {
                done[r.job] = std::unexpected(n.error());
            } else {
                r.child.stdout_pipe.close();
                Result<ExitStatus> status = r.child.wait();
                if (!status) done[r.job] = std::unexpected(status.error());
                else if (status->success() && !r.written) done[r.job] = std::unexpected(r.written.error());
                else {
                    r.result.status = *status;
                    done[r.job] = std::move(r.result);
                }
            }
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return done;
}

Result<> append_file(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error(errno));
    Fd owned(fd);
    return write_fd(fd, bytes);
}

namespace {

/// Whether the child has ended, leaving it unreaped: its process ID, and so
/// its group's, cannot be taken by another process meanwhile.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR) return true;
    }
}

/// Keeps the last `keep` bytes, trimming only now and then.
void keep_tail(std::string& text, std::size_t keep) {
    if (text.size() > 2 * keep + 65536) text.erase(0, text.size() - keep);
}

}  // namespace

Result<Bounded> run_bounded(const Command& command, std::chrono::milliseconds limit,
                            std::size_t keep) {
    using Clock = std::chrono::steady_clock;
    Command grouped = command;
    grouped.group = true;
    Child child = TRY(Child::spawn(grouped, Stdio::Null, Stdio::Pipe, Stdio::Pipe));
    auto pid = static_cast<pid_t>(child.id_);
    Bounded done;
    Clock::time_point deadline = Clock::now() + limit;
    std::optional<Clock::time_point> killed;
    std::vector<Fd*> open = {&child.stdout_pipe, &child.stderr_pipe};
    auto kill_group = [&] {
        ::kill(-pid, SIGKILL);
        if (!killed) killed = Clock::now();
    };
    for (;;) {
        bool ended = has_ended(pid);
        // What it left running goes with it.
        if (ended) kill_group();
        if (!done.interrupted && guarded && noted) {
            done.interrupted = true;
            kill_group();
        }
        Clock::time_point now = Clock::now();
        if (!ended && !killed && now >= deadline) {
            done.timed_out = true;
            kill_group();
        }
        // A process that left the group may hold the pipes: not for long.
        if (killed && now - *killed > std::chrono::seconds(2)) {
            for (Fd* fd : open) fd->close();
            open.clear();
        }
        if (ended && open.empty()) break;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        int timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 100));
        std::vector<pollfd> fds;
        for (Fd* fd : open) fds.push_back({fd_of(*fd), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), killed || ended ? 50 : timeout) < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (!fds[i].revents) continue;
            if (TRY(read_into(*open[i], done.output)) == 0) {
                open[i]->close();
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
            keep_tail(done.output, keep);
        }
    }
    if (done.output.size() > keep) done.output.erase(0, done.output.size() - keep);
    done.status = TRY(child.wait());
    return done;
}

Result<std::optional<HeldLock>> HeldLock::try_acquire(const std::string& path) {
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return std::unexpected(os_error(errno));
        Fd owned(fd);
        int rc;
        while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            if (errno == EWOULDBLOCK) return std::nullopt;
            return std::unexpected(os_error(errno));
        }
        // The holder before may have removed the file between our open and
        // our lock: then the lock is on a file nobody else will find.
        struct stat held, named;
        if (::fstat(fd, &held) != 0) return std::unexpected(os_error(errno));
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            return HeldLock(path, std::move(owned));
        }
    }
}

HeldLock::~HeldLock() {
    // Removed while still locked, so that a process that opened it meanwhile
    // sees it is gone once it gets the lock.
    if (fd_.valid()) ::unlink(path_.c_str());
}

std::string_view null_device() { return "/dev/null"; }

void init() { ::signal(SIGPIPE, SIG_IGN); }

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

bool stdout_takes_colour() { return true; }

Result<> write_stdout(std::string_view bytes) { return write_fd(STDOUT_FILENO, bytes); }
Result<> write_stderr(std::string_view bytes) { return write_fd(STDERR_FILENO, bytes); }

Result<std::string> read_stdin() {
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) return text;
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR) return std::unexpected(os_error(errno));
    }
}

std::string environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

}  // namespace quill::proc

namespace quill::proc {

Result<> start_detached(const Command& command, const std::string& log) {
    SpawnSetup setup;
    if (int rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null",
                                                  O_RDONLY, 0))
        return std::unexpected(os_error(rc));
    if (int rc = posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, log.c_str(),
                                                  O_WRONLY | O_APPEND | O_CREAT, 0666))
        return std::unexpected(os_error(rc));
    if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO))
        return std::unexpected(os_error(rc));
    if (!command.cwd.empty()) {
        if (int rc = posix_spawn_file_actions_addchdir_np(&setup.actions, command.cwd.c_str()))
            return std::unexpected(os_error(rc));
    }
    // Out of the pusher's session, so its hang-up or Ctrl-C does not reach
    // it; nothing blocked, and the signals this process ignores at their
    // default.
    sigset_t none, reset;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    sigemptyset(&reset);
    for (int signal : {SIGPIPE, SIGHUP, SIGINT}) sigaddset(&reset, signal);
    posix_spawnattr_setsigdefault(&setup.attr, &reset);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETSID);
    TRY(launch(setup, command));
    return {};
}

Result<std::string> self_program() {
    std::string path(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return std::unexpected(os_error(errno));
    if (static_cast<std::size_t>(n) >= path.size()) return fail("own program path too long");
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace quill::proc
