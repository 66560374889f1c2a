// Peak resident memory of one process alone, without its children: runs the
// command under ptrace, stops it at its exit while its memory is still
// mapped, and reads VmHWM from /proc. (The maximum RSS that wait4 reports,
// and so GNU time's %M, is the largest of the process and of all the
// children it waited for.) The command's exit status is passed on; the peak
// in kilobytes goes to the file named first.
//
//   peak-rss OUTFILE COMMAND ARGS...
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak-rss OUTFILE COMMAND ARGS...\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);  // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    std::string peak = "?";
    for (;;) {
        if (waitpid(pid, &status, 0) < 0) return 1;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        int signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream memory("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(memory, line);) {
                if (line.rfind("VmHWM:", 0) == 0) peak = line.substr(6);
            }
        } else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP) {
            signal = WSTOPSIG(status);  // delivered as it would be without us
        }
        ptrace(PTRACE_CONT, pid, nullptr, signal);
    }
    // "VmHWM:    1234 kB"
    std::size_t digits = peak.find_first_of("0123456789");
    if (digits != std::string::npos) peak = peak.substr(digits, peak.find(' ', digits) - digits);
    std::ofstream(argv[1]) << peak << "\n";
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
