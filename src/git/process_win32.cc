// Windows implementation of the process layer. Texts are UTF-8 inside and
// UTF-16 at every system call. The parent's pipe ends are overlapped named
// pipes, so `run` waits on both output pipes in one loop, as poll does on POSIX.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "git/process.h"
#include "git/windows_args.h"
#include "support/text.h"
#include "support/utf16.h"

namespace quill::proc {
namespace {

HANDLE handle_of(const Fd& fd) { return reinterpret_cast<HANDLE>(fd.get()); }
Fd own(HANDLE handle) { return Fd(reinterpret_cast<std::intptr_t>(handle)); }
bool is_handle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

std::wstring wide(std::string_view utf8) {
    std::u16string text = utf16_from_utf8(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string narrow(std::wstring_view text) {
    std::u16string units(text.begin(), text.end());
    return utf8_from_utf16(units);
}

/// The system's own text for an error code, without its line break.
Error os_error(DWORD code) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0) return Error("system error " + decimal(code));
    std::string message = narrow(std::wstring_view(text, length));
    LocalFree(text);
    return Error(std::string(trim_white_space_end(message)));
}

std::unexpected<Error> last_error() { return std::unexpected(os_error(GetLastError())); }

// Set by the console's handler thread, read by the main thread.
std::atomic<bool> noted = false;
std::atomic<bool> guarded = false;
// Shielded children alive while no guard notes the interrupts for them, and
// whether one came while they ran (main thread only).
int shielded_alive = 0;
bool ended_by = false;

BOOL WINAPI note_interrupt(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            noted = true;
            return TRUE;
        case CTRL_CLOSE_EVENT:
            // The system ends the process as soon as this returns: hold it
            // until the main thread has finished and exits (the system's own
            // time limit still applies).
            noted = true;
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

/// A manual-reset event for one overlapped operation.
class Event {
public:
    Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() {
        if (handle_) CloseHandle(handle_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

DWORD clamp(std::size_t size) { return static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30)); }

/// Runs one ReadFile or WriteFile (`start`) to its end; synchronous handles
/// complete at once. The system's error code, or 0 with `done` set.
template <class Start>
DWORD transfer(HANDLE handle, DWORD& done, Start start) {
    Event event;
    if (!event.get()) return GetLastError();
    OVERLAPPED io{};
    io.hEvent = event.get();
    done = 0;
    BOOL ok = start(&done, &io);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(handle, &io, &done, TRUE);
    return ok ? 0 : GetLastError();
}

/// The pipe between parent and child: the parent's end overlapped and kept
/// from children, the child's end synchronous and inheritable.
struct Pipe {
    Fd parent;
    Fd child;
};

Result<Pipe> make_pipe(bool child_reads) {
    static unsigned serial = 0;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    for (int attempt = 0;; ++attempt) {
        std::wstring name = L"\\\\.\\pipe\\git-quill-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(++serial);
        DWORD access = (child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) |
                       FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
        HANDLE server = CreateNamedPipeW(
            name.c_str(), access,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
            65536, 0, nullptr);
        if (server == INVALID_HANDLE_VALUE) {
            // Another process holds this name: try the next one.
            DWORD error = GetLastError();
            if (attempt < 100 && (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY))
                continue;
            return last_error();
        }
        Pipe pipe{own(server), Fd()};
        DWORD rights = child_reads ? GENERIC_READ | FILE_WRITE_ATTRIBUTES
                                   : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
        HANDLE client =
            CreateFileW(name.c_str(), rights, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
        if (client == INVALID_HANDLE_VALUE) return last_error();
        pipe.child = own(client);
        return pipe;
    }
}

/// Where the child's standard stream goes, and the handle it inherits for it.
Result<Fd> child_stream(Stdio how, DWORD which, Fd& parent_end) {
    bool child_reads = which == STD_INPUT_HANDLE;
    if (how == Stdio::Pipe) {
        Pipe pipe = TRY(make_pipe(child_reads));
        parent_end = std::move(pipe.parent);
        return std::move(pipe.child);
    }
    if (how == Stdio::Null) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE nul = CreateFileW(L"NUL", child_reads ? GENERIC_READ : GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                                 nullptr);
        if (nul == INVALID_HANDLE_VALUE) return last_error();
        return own(nul);
    }
    // An inheritable copy, whatever the flags of our own handle; a missing
    // standard handle stays missing for the child.
    HANDLE mine = GetStdHandle(which);
    if (!is_handle(mine)) return Fd();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), mine, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return last_error();
    }
    return own(copy);
}

bool is_file(const std::string& path) {
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string variable(const wchar_t* name) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return narrow(value);
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    text = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(text[i]) != lower(suffix[i])) return false;
    }
    return true;
}

/// The file to start: the first candidate that exists, searched like Windows
/// does (PATH and PATHEXT) but without the current directory, as on POSIX.
Result<std::string> find_program(const std::string& program) {
    for (const auto& candidate :
         windows_program_candidates(program, variable(L"PATH"), variable(L"PATHEXT"))) {
        if (!is_file(candidate)) continue;
        // Windows would run a batch file through cmd.exe, whose parsing of the
        // command line differs from the runtime's: arguments are never given
        // to a shell.
        if (ends_with_ignoring_case(candidate, ".bat") ||
            ends_with_ignoring_case(candidate, ".cmd")) {
            return fail("cannot start a batch file without a shell: " + candidate);
        }
        return candidate;
    }
    return fail("program not found");
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    // Windows looks names up without regard to case.
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

/// The inherited environment with the command's variables set over it, in
/// their order at the end, as a block of NUL-terminated entries.
Result<std::wstring> environment_block(const Command& command) {
    std::vector<std::pair<std::wstring, std::wstring>> overrides;
    for (const auto& [name, value] : command.env) overrides.emplace_back(wide(name), wide(value));
    wchar_t* inherited = GetEnvironmentStringsW();
    if (!inherited) return last_error();
    std::wstring block;
    for (const wchar_t* entry = inherited; *entry; entry += std::wstring_view(entry).size() + 1) {
        std::wstring_view text(entry);
        // Hidden entries such as "=C:=C:\dir" begin with '='.
        std::wstring_view name = text.substr(0, text.find(L'=', 1));
        bool replaced = false;
        for (const auto& o : overrides) replaced = replaced || same_name(name, o.first);
        if (!replaced) block.append(text).push_back(L'\0');
    }
    FreeEnvironmentStringsW(inherited);
    for (const auto& [name, value] : overrides) block.append(name + L"=" + value).push_back(L'\0');
    if (block.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

/// Owns the attribute list that names the only handles a child inherits.
class HandleList {
public:
    explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
    ~HandleList() {
        if (ready_) DeleteProcThreadAttributeList(list());
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;

    Result<LPPROC_THREAD_ATTRIBUTE_LIST> build() {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) return last_error();
        ready_ = true;
        if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                       nullptr)) {
            return last_error();
        }
        return list();
    }

private:
    LPPROC_THREAD_ATTRIBUTE_LIST list() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    }
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    bool ready_ = false;
};

/// One output pipe of `run` with its read in flight.
struct Stream {
    Fd* fd;
    std::string* sink;
    Event event;
    OVERLAPPED io{};
    bool pending = false;
    char buffer[65536];

    Stream(Fd* f, std::string* s) : fd(f), sink(s) { io.hEvent = event.get(); }
    ~Stream() {
        // The system writes into this object until the read ends.
        if (pending) {
            DWORD ignored;
            CancelIoEx(handle_of(*fd), &io);
            GetOverlappedResult(handle_of(*fd), &io, &ignored, TRUE);
        }
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
};

/// Starts the next read; false at the end of the stream.
Result<bool> start_read(Stream& s) {
    if (ReadFile(handle_of(*s.fd), s.buffer, sizeof s.buffer, nullptr, &s.io) ||
        GetLastError() == ERROR_IO_PENDING) {
        s.pending = true;
        return true;
    }
    if (GetLastError() == ERROR_BROKEN_PIPE) return false;
    return last_error();
}

/// Takes the finished read; false at the end of the stream.
Result<bool> finish_read(Stream& s) {
    DWORD got = 0;
    BOOL ok = GetOverlappedResult(handle_of(*s.fd), &s.io, &got, FALSE);
    s.pending = false;
    if (!ok) {
        if (GetLastError() == ERROR_BROKEN_PIPE) return false;
        return last_error();
    }
    s.sink->append(s.buffer, got);
    return true;
}

Result<> write_standard(DWORD which, std::string_view bytes) {
    HANDLE handle = GetStdHandle(which);
    if (!is_handle(handle)) return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    DWORD mode;
    if (GetConsoleMode(handle, &mode)) {
        // A console shows UTF-16; bytes would be read in its code page.
        std::wstring text = wide(bytes);
        std::wstring_view rest = text;
        while (!rest.empty()) {
            std::size_t chunk = rest.size() < 8192 ? rest.size() : 8192;
            if (chunk < rest.size() && rest[chunk - 1] >= 0xD800 && rest[chunk - 1] <= 0xDBFF)
                --chunk;
            DWORD written = 0;
            if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(chunk), &written, nullptr))
                return last_error();
            rest.remove_prefix(written);
        }
        return {};
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), clamp(bytes.size()), &written, nullptr))
            return last_error();
        bytes.remove_prefix(written);
    }
    return {};
}

}  // namespace

namespace {

/// The lock on PATH; with FLAGS holding LOCKFILE_FAIL_IMMEDIATELY, absent
/// while another process holds it.
Result<std::optional<FileLock>> lock_file(const std::string& path, DWORD flags,
                                          FileLock (*make)(Fd)) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    Fd owned = own(file);
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION) return std::optional<FileLock>();
        return last_error();
    }
    return std::optional<FileLock>(make(std::move(owned)));
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::string& path) {
    std::optional<FileLock> lock = TRY(lock_file(path, 0, [](Fd fd) { return FileLock(std::move(fd)); }));
    if (!lock) return fail("cannot lock " + path);
    return std::move(*lock);
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::string& path) {
    return lock_file(path, LOCKFILE_FAIL_IMMEDIATELY, [](Fd fd) { return FileLock(std::move(fd)); });
}

void Fd::close() {
    if (handle_ != -1) {
        CloseHandle(handle_of(*this));
        handle_ = -1;
    }
}

Result<std::size_t> Fd::read(char* buffer, std::size_t size) {
    HANDLE handle = handle_of(*this);
    DWORD done = 0;
    DWORD error = transfer(handle, done, [&](DWORD* got, OVERLAPPED* io) {
        return ReadFile(handle, buffer, clamp(size), got, io);
    });
    // The writer closed its end: the end of the stream.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    if (error) return std::unexpected(os_error(error));
    return done;
}

Result<> Fd::write_all(std::string_view bytes) {
    HANDLE handle = handle_of(*this);
    while (!bytes.empty()) {
        DWORD done = 0;
        DWORD error = transfer(handle, done, [&](DWORD* written, OVERLAPPED* io) {
            return WriteFile(handle, bytes.data(), clamp(bytes.size()), written, io);
        });
        if (error) return std::unexpected(os_error(error));
        bytes.remove_prefix(done);
    }
    return {};
}

struct InterruptGuard::Saved {};

InterruptGuard::InterruptGuard() {
    noted = false;
    guarded = true;
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

InterruptGuard::~InterruptGuard() {
    guarded = false;
    if (!noted) SetConsoleCtrlHandler(note_interrupt, FALSE);
}

bool InterruptGuard::interrupted() const { return noted; }

Result<Child> Child::spawn(const Command& command, Stdio in, Stdio out, Stdio err) {
    if (guarded && noted && (!command.shielded || command.only_before_interrupt))
        return fail("interrupted");
    // An interrupt noted while an unguarded shielded child ran ends the run
    // now, as the console's own handling would have.
    if (ended_by && !guarded) ExitProcess(STATUS_CONTROL_C_EXIT);
    std::string program = TRY(find_program(command.program));
    Child child;
    // The handles the child inherits: closed here right after the start.
    Fd child_in = TRY(child_stream(in, STD_INPUT_HANDLE, child.stdin_pipe));
    Fd child_out = TRY(child_stream(out, STD_OUTPUT_HANDLE, child.stdout_pipe));
    Fd child_err = TRY(child_stream(err, STD_ERROR_HANDLE, child.stderr_pipe));

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info.StartupInfo;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = handle_of(child_in);
    info.StartupInfo.hStdOutput = handle_of(child_out);
    info.StartupInfo.hStdError = handle_of(child_err);
    std::vector<HANDLE> inherited;
    for (const Fd* fd : {&child_in, &child_out, &child_err}) {
        if (fd->valid()) inherited.push_back(handle_of(*fd));
    }
    // With an empty list every inheritable handle would pass: inherit none.
    HandleList handles(inherited);
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    // Ctrl-C does not reach a new process group.
    if (command.shielded || command.group) flags |= CREATE_NEW_PROCESS_GROUP;
    // Put into its job before it can start anything of its own.
    if (command.group) flags |= CREATE_SUSPENDED;
    if (!inherited.empty()) {
        info.StartupInfo.cb = sizeof info;
        info.lpAttributeList = TRY(handles.build());
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    std::wstring application = wide(program);
    std::wstring line = wide(windows_command_line(program, command.args));
    std::wstring environment = TRY(environment_block(command));
    std::wstring cwd = wide(command.cwd);
    PROCESS_INFORMATION started{};
    bool noting = command.shielded && !guarded && shielded_alive == 0;
    if (noting) {
        noted = false;
        SetConsoleCtrlHandler(note_interrupt, TRUE);
    }
    // A start with a handle list now and then fails with an internal error
    // (seen under wine) and creates nothing: it is made again as it was.
    bool created = false;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 3 && !created; ++attempt) {
        created = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr,
                                 !inherited.empty(), flags, environment.data(),
                                 cwd.empty() ? nullptr : cwd.c_str(), &info.StartupInfo, &started);
        if (!created) error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR) break;
    }
    if (!created) {
        if (noting) {
            SetConsoleCtrlHandler(note_interrupt, FALSE);
            ended_by = noted.exchange(false);
        }
        if (error == ERROR_FILE_NOT_FOUND) return fail("program not found");
        return std::unexpected(os_error(error));
    }
    child.id_ = reinterpret_cast<std::intptr_t>(started.hProcess);
    if (command.shielded) {
        child.shielded_ = true;
        ++shielded_alive;
    }
    if (command.group) {
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        // Whatever is left in it ends when this process does, however it ends.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job) child.job_ = reinterpret_cast<std::intptr_t>(job);
        if (!job ||
            !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits) ||
            !AssignProcessToJobObject(job, started.hProcess)) {
            Error failed = os_error(GetLastError());
            TerminateProcess(started.hProcess, 1);
            CloseHandle(started.hThread);
            return std::unexpected(failed);
        }
        ResumeThread(started.hThread);
    }
    CloseHandle(started.hThread);
    return child;
}

Child::~Child() {
    stdin_pipe.close();
    stdout_pipe.close();
    stderr_pipe.close();
    if (job_ != -1) CloseHandle(reinterpret_cast<HANDLE>(job_));
    if (id_ == -1) return;
    if (!status_) (void)wait();
    CloseHandle(reinterpret_cast<HANDLE>(id_));
}

Result<ExitStatus> Child::wait() {
    if (status_) return *status_;
    if (id_ == -1) return fail("no child process to wait for");
    auto process = reinterpret_cast<HANDLE>(id_);
    if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED) return last_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return last_error();
    status_ = ExitStatus{code, 0};
    if (shielded_ && --shielded_alive == 0 && !guarded) {
        SetConsoleCtrlHandler(note_interrupt, FALSE);
        ended_by = noted.exchange(false);
    }
    return *status_;
}

Result<Completed> run(const Command& command, Stdio in, Stdio out, Stdio err) {
    Child child = TRY(Child::spawn(command, in, out, err));
    Completed done;
    std::vector<std::unique_ptr<Stream>> open;
    if (child.stdout_pipe.valid())
        open.push_back(std::make_unique<Stream>(&child.stdout_pipe, &done.out));
    if (child.stderr_pipe.valid())
        open.push_back(std::make_unique<Stream>(&child.stderr_pipe, &done.err));
    for (const auto& s : open) {
        if (!s->event.get()) return last_error();
    }
    while (!open.empty()) {
        for (std::size_t i = open.size(); i-- > 0;) {
            if (open[i]->pending) continue;
            if (!TRY(start_read(*open[i])))
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (open.empty()) break;
        std::vector<HANDLE> events;
        for (const auto& s : open) events.push_back(s->event.get());
        DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                             FALSE, INFINITE);
        if (woken == WAIT_FAILED) return last_error();
        std::size_t i = woken - WAIT_OBJECT_0;
        if (i >= open.size()) return fail("unexpected wait result " + decimal(woken));
        if (!TRY(finish_read(*open[i]))) open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    }
    done.status = TRY(child.wait());
    return done;
}

std::vector<Result<Completed>> run_all(const std::vector<Job>& jobs, std::size_t) {
    // One after another: what runs here is not worth overlapped pipes of many.
    std::vector<Result<Completed>> done;
    for (const Job& job : jobs) {
        done.push_back([&]() -> Result<Completed> {
            Child child = TRY(Child::spawn(job.command, job.input ? Stdio::Pipe : Stdio::Inherit,
                                           Stdio::Pipe, Stdio::Inherit));
            Result<> written;
            if (job.input) {
                written = child.stdin_pipe.write_all(*job.input);
                child.stdin_pipe.close();
            }
            Completed result;
            std::size_t most = job.most.value_or(SIZE_MAX);
            char buffer[65536];
            while (result.out.size() < most) {
                std::size_t n = TRY(child.stdout_pipe.read(buffer, std::min(sizeof buffer, most - result.out.size())));
                if (n == 0) break;
                result.out.append(buffer, n);
            }
            child.stdout_pipe.close();
            result.status = TRY(child.wait());
            if (result.status.success()) TRY(std::move(written));
            return result;
        }());
    }
    return done;
}

Result<Bounded> run_bounded(const Command& command, std::chrono::milliseconds limit,
                            std::size_t keep) {
    using Clock = std::chrono::steady_clock;
    Command grouped = command;
    grouped.group = true;
    Child child = TRY(Child::spawn(grouped, Stdio::Null, Stdio::Pipe, Stdio::Pipe));
    auto process = reinterpret_cast<HANDLE>(child.id_);
    auto job = reinterpret_cast<HANDLE>(child.job_);
    Bounded done;
    Clock::time_point deadline = Clock::now() + limit;
    bool ended = false;
    std::optional<Clock::time_point> killed;
    auto kill_group = [&] {
        TerminateJobObject(job, 1);
        if (!killed) killed = Clock::now();
    };
    std::vector<std::unique_ptr<Stream>> open;
    open.push_back(std::make_unique<Stream>(&child.stdout_pipe, &done.output));
    open.push_back(std::make_unique<Stream>(&child.stderr_pipe, &done.output));
    for (const auto& s : open) {
        if (!s->event.get()) return last_error();
    }
    for (;;) {
        if (!ended) ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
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
        // A process that left the job may hold the pipes: not for long.
        if (killed && now - *killed > std::chrono::seconds(2)) open.clear();
        for (std::size_t i = open.size(); i-- > 0;) {
            if (open[i]->pending) continue;
            if (!TRY(start_read(*open[i]))) open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (ended && open.empty()) break;
        std::vector<HANDLE> events;
        for (const auto& s : open) events.push_back(s->event.get());
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        DWORD timeout = static_cast<DWORD>(std::clamp<std::int64_t>(wait.count(), 0, 100));
        if (killed || ended) timeout = 50;
        if (events.empty()) {
            Sleep(timeout);
            continue;
        }
        DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                             FALSE, timeout);
        if (woken == WAIT_TIMEOUT) continue;
        if (woken == WAIT_FAILED) return last_error();
        std::size_t i = woken - WAIT_OBJECT_0;
        if (i >= open.size()) return fail("unexpected wait result " + decimal(woken));
        if (!TRY(finish_read(*open[i]))) open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        if (done.output.size() > 2 * keep + 65536) done.output.erase(0, done.output.size() - keep);
    }
    if (done.output.size() > keep) done.output.erase(0, done.output.size() - keep);
    done.status = TRY(child.wait());
    return done;
}

Result<std::optional<HeldLock>> HeldLock::try_acquire(const std::string& path) {
    // Opened by one handle at a time, and gone with the last one, even when
    // its holder dies.
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Open elsewhere, or on its way out.
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) return std::nullopt;
        return std::unexpected(os_error(error));
    }
    return HeldLock(path, own(file));
}

// Closing the handle removes the file.
HeldLock::~HeldLock() = default;

std::string_view null_device() { return "NUL"; }

// Windows has no SIGPIPE: a write to a closed pipe already fails.
void init() {}

bool stdout_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool stdin_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool stdout_takes_colour() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // A pipe or a file: the reader (a pager, a terminal) interprets them.
    if (!GetConsoleMode(out, &mode)) return true;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

Result<> write_stdout(std::string_view bytes) { return write_standard(STD_OUTPUT_HANDLE, bytes); }
Result<> write_stderr(std::string_view bytes) { return write_standard(STD_ERROR_HANDLE, bytes); }

Result<std::string> read_stdin() {
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    if (!is_handle(handle)) return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    std::string text;
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return text;
            return last_error();
        }
        if (got == 0) return text;
        text.append(buffer, got);
    }
}

std::string environment_variable(const std::string& name) { return variable(wide(name).c_str()); }

Result<> start_detached(const Command& command, const std::string& log) {
    std::string program = TRY(find_program(command.program));
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inheritable, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return last_error();
    Fd in = own(nul);
    HANDLE file = CreateFileW(wide(log).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    Fd out = own(file);
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = handle_of(in);
    info.StartupInfo.hStdOutput = handle_of(out);
    info.StartupInfo.hStdError = handle_of(out);
    HandleList handles({handle_of(in), handle_of(out)});
    info.lpAttributeList = TRY(handles.build());
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS |
                  CREATE_NEW_PROCESS_GROUP;
    std::wstring application = wide(program);
    std::wstring line = wide(windows_command_line(program, command.args));
    std::wstring environment = TRY(environment_block(command));
    std::wstring cwd = wide(command.cwd);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                        environment.data(), cwd.empty() ? nullptr : cwd.c_str(),
                        &info.StartupInfo, &started))
        return last_error();
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return {};
}

Result<> append_file(const std::string& path, std::string_view bytes) {
    // Append-only access: the system places every write at the end.
    HANDLE file = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    Fd owned = own(file);
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), clamp(bytes.size()), &written, nullptr)) return last_error();
    if (written != bytes.size()) return fail("short write to " + path);
    return {};
}

Result<std::string> self_program() {
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return last_error();
    path.resize(n);
    return narrow(path);
}

}  // namespace quill::proc
