#pragma once

// The process layer: the only code that knows the operating system. Children
// get their arguments one by one (never a shell), and every descriptor and
// child is owned by an RAII object, so no early return can leak either.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"

namespace quill::proc {

/// How one standard stream of a child is wired.
enum class Stdio { Inherit, Pipe, Null };

/// A program to start; nothing runs until it is spawned.
struct Command {
    std::string program;                                      ///< looked up on PATH
    std::vector<std::string> args;                            ///< after the program name
    std::vector<std::pair<std::string, std::string>> env;     ///< set over the inherited ones
    std::string cwd;                                          ///< empty: inherited
    /// Out of the terminal's reach from before it starts until it ends: it
    /// starts with the interrupts ignored, which a signal already on its way
    /// then meets too, in a process group (on Windows a console group) of its
    /// own, which later ones do not reach. This process notes an interrupt
    /// meanwhile and waits for the child (see InterruptGuard). Such a child
    /// cannot use the terminal. For every child that changes a reference, so
    /// that an interrupt never ends one half way.
    bool shielded = false;
    /// For a shielded child: not started once an interrupt came. Without it a
    /// shielded child starts anyway, for the few quick, local children that
    /// must finish (a rollback).
    bool only_before_interrupt = false;
    /// In a group of its own that is ended whole (a process group; on
    /// Windows a job object): see run_bounded.
    bool group = false;
};

/// How a child ended.
struct ExitStatus {
    std::optional<std::uint32_t> code;  ///< absent when killed by a signal
    int signal = 0;

    bool success() const { return code == 0u; }
    /// "exit code: N" (hexadecimal with "0x" when bit 31 is set) or "signal: N".
    std::string describe() const;
};

/// A move-only owner of one pipe end or file handle.
class Fd {
public:
    Fd() = default;
    explicit Fd(std::intptr_t handle) : handle_(handle) {}
    Fd(Fd&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }

    bool valid() const { return handle_ != -1; }
    std::intptr_t get() const { return handle_; }
    void close();

    /// Reads at most `size` bytes; 0 means end of stream. EINTR is retried.
    Result<std::size_t> read(char* buffer, std::size_t size);
    /// Writes all bytes or fails (a dead reader gives an error, no signal).
    Result<> write_all(std::string_view bytes);

private:
    std::intptr_t handle_ = -1;
};

struct Bounded;
class Child;
Result<Bounded> run_bounded(const Command& command, std::chrono::milliseconds limit,
                            std::size_t keep);

/// A started child. Dropping it closes its pipes and reaps it.
class Child {
public:
    /// Starts the command. "program not found" when it is not on PATH.
    static Result<Child> spawn(const Command& command, Stdio in, Stdio out, Stdio err);

    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    ~Child();

    Fd stdin_pipe;   ///< valid when spawned with Stdio::Pipe for input
    Fd stdout_pipe;  ///< valid when spawned with Stdio::Pipe for output
    Fd stderr_pipe;  ///< valid when spawned with Stdio::Pipe for errors

    /// Waits for the child to end (once; later calls return the same status).
    Result<ExitStatus> wait();

private:
    friend Result<Bounded> run_bounded(const Command&, std::chrono::milliseconds, std::size_t);
    Child() = default;
    std::intptr_t id_ = -1;
    std::intptr_t job_ = -1;  ///< the job object of a group on Windows
    std::optional<ExitStatus> status_;
    bool shielded_ = false;  ///< counted among the shielded children alive
};

/// What a child run to completion left behind.
struct Completed {
    ExitStatus status;
    std::string out;  ///< captured standard output, when piped
    std::string err;  ///< captured standard error, when piped
};

/// Runs a command to completion. Piped output streams are collected together
/// in one loop, so a child that fills one pipe while we read the other cannot
/// deadlock. Input is Inherit or Null.
Result<Completed> run(const Command& command, Stdio in, Stdio out, Stdio err);

/// One command of run_all, and what it is given on its standard input: the
/// whole `input`, written as soon as it starts (for a command that reads all
/// of its input before it writes anything); the inherited input when absent.
/// With `most`, no more of its output is read: its pipe is closed there.
struct Job {
    Command command;
    std::optional<std::string> input;
    std::optional<std::size_t> most = std::nullopt;
};

/// Runs JOBS with at most AT_ONCE children alive at a time (on Windows one
/// after another), each with its standard output captured and its errors
/// inherited; every child is reaped. Each job's result in order: how it
/// ended and its output, or why it could not start or be read. Not for
/// shielded commands.
std::vector<Result<Completed>> run_all(const std::vector<Job>& jobs, std::size_t at_once);

/// What a bounded run left behind.
struct Bounded {
    ExitStatus status;
    std::string output;        ///< standard output and error as they came: the last bytes only
    bool timed_out = false;    ///< ended because its time was up
    bool interrupted = false;  ///< ended because this process was interrupted
};

/// Runs a command with standard input from the null device, in a group of
/// its own (`Command::group`), so that an interrupt at the terminal reaches
/// this process only. Its standard output and error are collected together,
/// keeping the last `keep` bytes. Once the command ends, when `limit` has
/// passed, or when an interrupt comes while an InterruptGuard lives, the
/// whole group is killed (what the command left running too), and the
/// command is reaped.
Result<Bounded> run_bounded(const Command& command, std::chrono::milliseconds limit,
                            std::size_t keep);

/// A lock file that one process holds at a time: taken without waiting, and
/// removed when released. A holder that dies lets go of it (the system
/// releases the lock); a file it leaves behind is taken over by the next try.
class HeldLock {
public:
    /// Absent when another process holds it.
    static Result<std::optional<HeldLock>> try_acquire(const std::string& path);

    HeldLock(HeldLock&&) noexcept = default;
    HeldLock& operator=(HeldLock&&) = delete;
    HeldLock(const HeldLock&) = delete;
    ~HeldLock();

private:
    HeldLock(std::string path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    std::string path_;
    Fd fd_;
};

/// While it lives, an interrupt (SIGINT, SIGHUP, SIGTERM or SIGQUIT; on
/// Windows Ctrl-C, Ctrl-Break or the console closing) no longer ends this
/// process: it is only noted. Children that are not shielded share the
/// terminal and get the interrupt themselves; once one came, no further child
/// starts ("interrupted") but a shielded one that must finish. A signal that
/// was ignored when the guard began stays ignored. The previous handling comes
/// back when the guard ends, unless an interrupt came: then the run is ending,
/// and a later interrupt must not cut off its report.
///
/// Without a guard the same holds while a shielded child runs; an interrupt
/// noted then ends this process, as it would have, when the next child is
/// about to start, and not at all when none follows: what the child did
/// stands.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    /// Whether an interrupt came since the guard began.
    bool interrupted() const;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

/// An exclusive lock on a file (created when missing), held while the object
/// lives. Acquiring it waits as long as another process holds it; the
/// system lets go of it when the holder ends, however it ends.
class FileLock {
public:
    static Result<FileLock> acquire(const std::string& path);
    /// The lock at once, or absent while another process holds it.
    static Result<std::optional<FileLock>> try_acquire(const std::string& path);

private:
    explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

/// Starts COMMAND apart from this process: a session (on Windows, a process
/// group without console) of its own, input from the null device, output and
/// errors appended to the file LOG. It is not waited for: it outlives this
/// process, whose end hands it to the system to reap.
Result<> start_detached(const Command& command, const std::string& log);

/// The file of this process's own program, to start it again.
Result<std::string> self_program();

/// Appends BYTES to the file at PATH (created when missing) in one write of
/// a file opened for appending: concurrent appenders never interleave
/// within one call's bytes.
Result<> append_file(const std::string& path, std::string_view bytes);

/// The null device, as handed to git ("/dev/null" or "NUL").
std::string_view null_device();

/// Process-wide set-up: a write to a closed pipe must return an error rather
/// than kill the program.
void init();

/// Reads this process's standard input to its end.
Result<std::string> read_stdin();

/// The value of this process's environment variable NAME, empty when unset.
std::string environment_variable(const std::string& name);

/// Whether this process's standard output is a terminal (on Windows, a console).
bool stdout_is_terminal();
/// The same of its standard input.
bool stdin_is_terminal();

/// Readies standard output for colour, written as escape sequences: false
/// where they would show as text. A Windows console interprets them only
/// with virtual-terminal processing, which this turns on (and which an old
/// console refuses); anything else takes them as they are.
bool stdout_takes_colour();

/// Writes to this process's standard output / error, all or an error.
Result<> write_stdout(std::string_view bytes);
Result<> write_stderr(std::string_view bytes);

}  // namespace quill::proc
