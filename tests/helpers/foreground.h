#pragma once

// How a shell starts a foreground job, for the tests that signal one as a
// terminal would.

#include <signal.h>
#include <spawn.h>

namespace quill::test {

/// Sets ATTR up for such a job: the leader of a process group of its own,
/// nothing blocked, and the terminal's signals (and SIGPIPE, which the
/// tests ignore) at their defaults.
inline void foreground_job(posix_spawnattr_t* attr) {
    sigset_t defaults, mask;
    sigemptyset(&mask);
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(attr, &defaults);
    posix_spawnattr_setsigmask(attr, &mask);
    posix_spawnattr_setpgroup(attr, 0);
    posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                       POSIX_SPAWN_SETPGROUP);
}

}  // namespace quill::test
