// The floor under a git-quill command: replays the git children that the
// command started, as tests/e2e/git-wrapper.sh logged them (fields separated
// by 0x1f, records ended by 0x1e and a line feed; the first two fields are
// the environment variables that git-quill sets), in the same order, with the
// same arguments and environment, each stream wired as git-quill wires it,
// and does nothing else: every output that git-quill reads through a pipe is
// read here too and dropped. The "cat-file --batch" child gets the requests
// of the request file one at a time, each written only after the previous
// response has been read whole, as git-quill's reader must, and each at the
// point of the run where git-quill made it: a line "K ID" asks for ID right
// after the child of record K (counted from 0) has ended, or right after the
// reader started when K is the reader's own record. The reader stays alive
// until the end, like git-quill's.
//
//   floor-run LOG REQUESTS
//
// Nothing of git-quill is used, so that the floor owes it nothing. git is
// looked up on PATH once, as a shell's command table does. A shell itself
// would not do: dash reads a command's output 128 bytes at a time and forks
// for every command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

char buffer[1 << 16];
std::string git_file;

/// The first executable "git" on PATH.
std::string find_git() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/bin:/usr/bin";
    for (std::size_t from = 0;;) {
        std::size_t colon = dirs.find(':', from);
        std::string dir = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
        std::string file = (dir.empty() ? "." : dir) + "/git";
        if (access(file.c_str(), X_OK) == 0) return file;
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    std::fprintf(stderr, "floor-run: no git on PATH\n");
    std::exit(1);
}

std::size_t read_some(int fd) {
    ssize_t n;
    do n = read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

struct Child {
    pid_t pid = -1;
    int in = -1;   // write end of the child's standard input, when piped
    int out = -1;  // read end of its standard output (and error), when piped
};

enum class Wiring { Inherit, Capture, CaptureBoth, Batch };

/// How git-quill wires the child of these arguments.
Wiring wiring(const std::vector<std::string>& args) {
    std::size_t at = args.size() > 4 && args[2] == "-c" ? 4 : 2;
    const std::string& command = args.size() > at ? args[at] : args.back();
    if (command == "cat-file" && args.size() > at + 1 &&
        (args[at + 1] == "--batch" || args[at + 1] == "--batch-command"))
        return Wiring::Batch;
    if (command == "merge-base") return Wiring::Inherit;
    if (command == "config" || command == "merge-tree") return Wiring::CaptureBoth;
    return Wiring::Capture;
}

Child start(const std::vector<std::string>& args, Wiring how) {
    std::vector<char*> argv{const_cast<char*>("git")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    Child child;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (how == Wiring::Batch && pipe2(in, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    }
    if (how == Wiring::CaptureBoth) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (how != Wiring::Inherit && pipe2(out, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (how == Wiring::CaptureBoth) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    }
    if (posix_spawn(&child.pid, git_file.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("floor-run: git");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] != -1) close(in[0]);
    if (out[1] != -1) close(out[1]);
    child.in = in[1];
    child.out = out[0];
    return child;
}

void finish(Child& child) {
    if (child.in != -1) close(child.in);
    if (child.out != -1) {
        while (read_some(child.out) > 0) {
        }
        close(child.out);
    }
    int status;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
}

/// One request and its whole response: header line, then size bytes and a
/// line feed. Bytes of the stream read ahead stay in `pending`.
bool request(Child& reader, const std::string& id, std::string& pending) {
    std::string line = id + "\n";
    if (write(reader.in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    std::size_t lf;
    while ((lf = pending.find('\n')) == std::string::npos) {
        std::size_t n = read_some(reader.out);
        if (n == 0) return false;
        pending.append(buffer, n);
    }
    // "{id} {type} {size}"; "{id} missing" where the reader asks whether an
    // object is there ("info"), which has no body either.
    if (pending.compare(0, lf, id.substr(id.find(' ') + 1) + " missing") == 0 || id.starts_with("info ")) {
        pending.erase(0, lf + 1);
        return true;
    }
    std::size_t space = pending.rfind(' ', lf);
    if (space == std::string::npos || pending.find(' ') == space) return false;
    std::size_t need = lf + 1 + std::strtoull(pending.c_str() + space + 1, nullptr, 10) + 1;
    while (pending.size() < need) {
        std::size_t n = read_some(reader.out);
        if (n == 0) return false;
        pending.append(buffer, n);
    }
    pending.erase(0, need);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor-run LOG REQUESTS\n");
        return 2;
    }
    std::ifstream log_file(argv[1], std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> records;
    for (std::size_t at = 0, end; (end = log.find("\036\n", at)) != std::string::npos; at = end + 2) {
        std::vector<std::string> fields;
        for (std::size_t from = at, sep;; from = sep + 1) {
            sep = log.find('\037', from);
            if (sep == std::string::npos || sep > end) sep = end;
            fields.push_back(log.substr(from, sep - from));
            if (sep == end) break;
        }
        records.push_back(std::move(fields));
    }
    std::vector<std::pair<std::size_t, std::string>> requests;
    std::ifstream request_file(argv[2]);
    for (std::string line; std::getline(request_file, line);) {
        std::size_t space = line.find(' ');
        char* end = nullptr;
        std::size_t after = std::strtoul(line.c_str(), &end, 10);
        if (space == std::string::npos || space == 0 || end != line.c_str() + space) {
            std::fprintf(stderr, "floor-run: bad request line: %s\n", line.c_str());
            return 2;
        }
        requests.emplace_back(after, line.substr(space + 1));
    }

    git_file = find_git();
    std::vector<Child> readers;
    std::string pending;
    std::size_t next = 0;
    for (std::size_t record = 0; record < records.size(); ++record) {
        std::vector<std::string>& fields = records[record];
        if (fields.size() < 3) continue;
        for (int i = 0; i < 2; ++i) putenv(fields[i].data());
        std::vector<std::string> args(fields.begin() + 2, fields.end());
        Wiring how = wiring(args);
        Child child = start(args, how);
        if (how == Wiring::Batch) readers.push_back(child);
        else finish(child);
        for (; next < requests.size() && requests[next].first == record; ++next) {
            if (readers.empty() || !request(readers.back(), requests[next].second, pending)) {
                std::fprintf(stderr, "floor-run: no response for %s\n", requests[next].second.c_str());
                return 1;
            }
        }
    }
    if (next != requests.size()) {
        std::fprintf(stderr, "floor-run: requests out of order\n");
        return 1;
    }
    for (Child& reader : readers) finish(reader);
    return 0;
}
