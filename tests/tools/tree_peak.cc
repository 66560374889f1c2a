// Peak resident memory of a command's whole process tree, as a hook runs it:
// runs the command as its child (standard streams passed on), samples
// /proc every few milliseconds for the child and every process below it,
// and keeps each process's own peak (VmHWM, which only grows). The result is
// the larger of the sum of those peaks (at least what the tree held at any
// one time) and the largest single peak that wait4 reports for every
// descendant waited for (which catches those too short-lived to be sampled).
// The command's exit status is passed on; the peak in kilobytes goes to the
// file named first.
//
//   tree-peak OUTFILE COMMAND ARGS...
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

/// The text of a file under /proc; empty once its process is gone (reading
/// it then fails, which streams would throw for).
std::string slurp(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

/// The parent of each process now alive.
std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::string text = slurp("/proc/" + std::to_string(pid) + "/stat");
        // "PID (COMM) STATE PPID ...", COMM may hold anything but ends at the last ")".
        std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;  // ended during the scan
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent) out[pid] = parent;
    }
    closedir(proc);
    return out;
}

/// VmHWM of PID in kilobytes; 0 once it is gone.
long high_water(pid_t pid) {
    std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
    std::size_t at = status.find("\nVmHWM:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 7);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tree-peak OUTFILE COMMAND ARGS...\n");
        return 2;
    }
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    // Each process's peak, by PID; PIDs are not reused within a short run.
    std::map<pid_t, long> peaks;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) return 1;
        std::map<pid_t, pid_t> tree = parents();
        for (const auto& [pid, parent] : tree) {
            pid_t up = pid;
            while (up > 1 && up != child) {
                auto found = tree.find(up);
                up = found == tree.end() ? 0 : found->second;
            }
            if (up != child) continue;
            long peak = high_water(pid);
            if (peak > peaks[pid]) peaks[pid] = peak;
        }
        usleep(2000);
    }
    long sum = 0;
    for (const auto& [pid, peak] : peaks) sum += peak;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    long peak = sum > usage.ru_maxrss ? sum : usage.ru_maxrss;
    std::ofstream(argv[1]) << peak << "\n";
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
