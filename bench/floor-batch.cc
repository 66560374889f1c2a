// The floor under git-quill's object reader: starts the command given after
// the request file (a "cat-file --batch" run) and makes the requests of the
// file one at a time, each written only after the previous response has been
// read whole, as the reader must. Responses are discarded.
//
//   floor-batch REQUESTS git ARGS...
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

char buffer[1 << 16];
std::size_t start = 0, end = 0;
int from_child = -1;

bool refill() {
    start = 0;
    ssize_t n;
    do n = read(from_child, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    end = n > 0 ? static_cast<std::size_t>(n) : 0;
    return end > 0;
}

/// Reads one response: the header line, then its size in bytes and a line feed.
bool response() {
    std::string header;
    for (;;) {
        if (start == end && !refill()) return false;
        char* lf = static_cast<char*>(std::memchr(buffer + start, '\n', end - start));
        std::size_t take = lf ? lf - (buffer + start) + 1 : end - start;
        header.append(buffer + start, take);
        start += take;
        if (lf) break;
    }
    std::size_t space = header.rfind(' ');
    if (space == std::string::npos) return false;
    unsigned long long left = std::strtoull(header.c_str() + space + 1, nullptr, 10) + 1;
    while (left > 0) {
        if (start == end && !refill()) return false;
        std::size_t take = std::min<unsigned long long>(left, end - start);
        start += take;
        left -= take;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: floor-batch REQUESTS COMMAND ARGS...\n");
        return 2;
    }
    std::vector<std::string> requests;
    std::ifstream file(argv[1]);
    for (std::string line; std::getline(file, line);) requests.push_back(line + "\n");

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid;
    if (posix_spawnp(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) return 1;
    close(in[0]);
    close(out[1]);
    from_child = out[0];
    for (const std::string& request : requests) {
        if (write(in[1], request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
            !response()) {
            std::fprintf(stderr, "floor-batch: no response to %s", request.c_str());
            return 1;
        }
    }
    close(in[1]);
    while (refill()) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
