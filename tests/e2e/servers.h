#pragma once

// origin served over each transport that git-quill must work with: a plain
// path, a file:// URL, git daemon, smart HTTP (lighttpd running git
// http-backend) and sshd with a throwaway key; HTTP and ssh also behind
// authentication, one account per user. A server listens on a free
// port of 127.0.0.1, is ready once its Remote is constructed, and is stopped
// (its process group killed and reaped) when the Remote goes, whatever the
// test did; the kernel kills it too if the test process dies first.

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sandbox.h"

namespace quill::test {

enum class Transport { Path, FileUrl, Daemon, Http, Ssh };

/// "path", "file", "daemon", "http", "ssh": for test names and traces.
std::string transport_name(Transport transport);

/// Why the transport cannot be served on this machine (a program that is not
/// installed), or nothing. Tests skip with this reason.
std::optional<std::string> unavailable(Transport transport);

/// The absolute path of PROGRAM on PATH (or in sbin), empty when missing.
std::string find_program(const std::string& program);
/// A port of 127.0.0.1 that nobody listened on a moment ago.
int free_port();
/// Whether something listens on the port of 127.0.0.1.
bool accepts(int port);

/// Whether a process of the group that has not exited yet is left (zombies
/// do not count: orphaned ones are reaped by init in its own time).
bool group_running(pid_t group);

/// A background process in a process group of its own, its output appended
/// to a log file.
class Background {
public:
    /// Starts `program` (an absolute path) with the current environment plus
    /// `env`; throws when it cannot be started.
    Background(const std::string& program, const Args& args, const Env& env, const fs::path& log);
    ~Background() { stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }
    /// Whether it has not exited yet.
    bool running();
    /// Ends the whole group (TERM, KILL after a grace period) and reaps the
    /// process; nothing happens the second time.
    void stop();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

/// origin as a client reaches it over one transport. Constructing it starts
/// the server, waits until git can list origin through it, and adds what
/// the clients need (GIT_SSH_COMMAND) to the sandbox's environment; behind
/// authentication, each user's clone carries its own (clone_as).
class Remote {
public:
    Remote(Sandbox& sandbox, Transport transport);
    /// origin behind the server's authentication, as an administrator sets
    /// it up for a team (Http and Ssh only): one account per name in
    /// `users`, each with a secret made for this run (an HTTP basic password,
    /// an ssh key), and the server handing the authenticated name to origin's
    /// hooks in identity_variable(). The name "" is let in without being
    /// named: a location without authentication (origin then sets
    /// http.receivepack), a key whose forced command sets no identity.
    Remote(Sandbox& sandbox, Transport transport, std::vector<std::string> users);
    ~Remote();
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    Transport transport() const { return transport_; }
    /// origin's URL for remote.origin.url and clones (the first user's,
    /// behind authentication).
    const std::string& url() const { return url_; }
    /// The server's process group; absent for the path transports.
    std::optional<pid_t> server_group() const;
    /// Stops the server now (later runs cannot connect); no-op for paths.
    void stop();
    /// What the server wrote, for failure messages.
    std::string log() const;

    /// The variable that carries the authenticated user to origin's hooks:
    /// REMOTE_USER over HTTP, QUILL_USER (set by each key's forced command)
    /// over ssh; "" without users.
    const std::string& identity_variable() const { return identity_variable_; }
    /// Clones origin as one of the users into root/NAME, with the user's
    /// credentials kept in the clone's own configuration (a credential
    /// store, core.sshCommand with the user's key), as users keep them.
    fs::path clone_as(Sandbox& sandbox, const std::string& user, const std::string& name) const;

private:
    /// How one user reaches origin: its URL and the configuration that
    /// carries its credentials ("-c" pairs for git).
    struct Account {
        std::string url;
        Args config;
    };

    bool start(Sandbox& sandbox, int port);
    void start_http(Sandbox& sandbox, int port);
    void start_ssh(Sandbox& sandbox, int port, Env& client);

    Transport transport_;
    std::vector<std::string> users_;
    std::map<std::string, Account> accounts_;
    std::string identity_variable_;
    std::string url_;
    fs::path dir_;
    std::unique_ptr<Background> server_;
};

/// A script for QUILL_GIT_HOOK that stops the server's process group right
/// before git-quill's first git call whose arguments contain `word` (for
/// example "push"), written under the sandbox.
fs::path stop_server_before(const Sandbox& sandbox, const Remote& remote, const std::string& word);

}  // namespace quill::test
