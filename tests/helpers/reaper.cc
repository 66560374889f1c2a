// reaper PIDFILE PROGRAM ARG...: runs PROGRAM as a shell runs a foreground
// job (the leader of a process group of its own, with default signal
// handling), writes its process ID to PIDFILE, and waits for it and then for
// everything it started, also what outlives it in a group of its own (this
// process is their subreaper). Exits with PROGRAM's exit code, or 128 plus
// the signal that ended it. The stress test signals PROGRAM's group and
// looks at origin only once nothing of the run is left.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foreground.h"

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: reaper PIDFILE PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 3;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    quill::test::foreground_job(&attr);
    pid_t pid = -1;
    if (int rc = ::posix_spawn(&pid, argv[2], nullptr, &attr, argv + 2, environ)) {
        std::fprintf(stderr, "reaper: cannot start %s: %s\n", argv[2], std::strerror(rc));
        return 4;
    }
    posix_spawnattr_destroy(&attr);

    // Written whole under another name first: the reader never sees a part.
    const std::string file = argv[1], partial = file + ".partial";
    if (FILE* out = std::fopen(partial.c_str(), "w")) {
        std::fprintf(out, "%d\n", static_cast<int>(pid));
        std::fclose(out);
        std::rename(partial.c_str(), file.c_str());
    }

    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return 5;
    }
    for (;;) {
        if (::waitpid(-1, nullptr, 0) >= 0) continue;
        if (errno != EINTR) break;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}
