#include "servers.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ios>
#include <random>
#include <stdexcept>
#include <thread>

#include "git/process.h"
#include "support/text.h"

extern char** environ;

namespace quill::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// git's directory of helper programs (git-daemon, git-http-backend).
const std::string& exec_path() {
    static const std::string path = [] {
        proc::Command command;
        command.program = "git";
        command.args = {"--exec-path"};
        auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Null);
        return done && done->status.success() ? std::string(trim_trailing_newlines(done->out))
                                                : std::string();
    }();
    return path;
}

std::string git_helper(const std::string& name) {
    fs::path helper = fs::path(exec_path()) / name;
    return !exec_path().empty() && ::access(helper.c_str(), X_OK) == 0 ? helper.string() : "";
}

std::string user_name() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "root";
}

/// This process's environment with `added` laid over it, as NAME=VALUE texts.
std::vector<std::string> merged_environment(const Env& added) {
    std::vector<std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view key = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& pair : added) replaced = replaced || pair.first == key;
        if (!replaced) all.emplace_back(text);
    }
    for (const auto& [key, value] : added) all.push_back(key + "=" + value);
    return all;
}

/// Sixteen random bytes in hex: a password that lives as long as the test.
std::string secret() {
    std::random_device device;
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char word[9];
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(device()));
        text += word;
    }
    return text;
}

/// `password` as an htpasswd entry holds it: SHA-512 crypt with a fresh salt.
std::string hashed(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    crypt_data data{};
    if (!::crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt) ||
        !::crypt_rn(password.c_str(), salt, &data, sizeof data)) {
        throw std::runtime_error("crypt failed");
    }
    return data.output;
}

/// A file only its owner may read: secrets, as git and lighttpd keep them.
void write_private(const fs::path& path, const std::string& content) {
    write_file(path, content);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

/// A fresh ed25519 key pair without passphrase at `key` (and `key`.pub).
void make_key(const fs::path& key) {
    if (fs::exists(key)) return;
    proc::Command keygen;
    keygen.program = find_program("ssh-keygen");
    keygen.args = {"-q", "-t", "ed25519", "-N", "", "-C", "quill-test", "-f", key.string()};
    auto done = proc::run(keygen, proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null);
    if (!done || !done->status.success()) throw std::runtime_error("ssh-keygen failed");
}

/// A user name in a URL, its blanks percent-encoded (the names are the
/// tests' own: nothing else needs it).
std::string url_encoded(const std::string& name) {
    std::string out;
    for (char c : name) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

/// The ssh client command that logs in with `key` alone.
std::string ssh_command(const fs::path& key) {
    return "ssh -F /dev/null -i " + key.string() +
           " -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no"
           " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR"
           // The default post-quantum key exchange costs a tenth of a
           // second of CPU per connection; these tests make hundreds.
           " -o KexAlgorithms=curve25519-sha256";
}

}  // namespace

std::string find_program(const std::string& program) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    for (std::string_view dir : split(dirs, ':')) {
        fs::path candidate = fs::path(dir) / program;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}


bool group_running(pid_t group) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "PID (COMM) STATE PPID PGRP ...": COMM may hold spaces, so read after its ")".
        std::string stat;
        try {
            stat = read_file(entry.path() / "stat");
        } catch (const std::ios_base::failure&) {
            continue;  // the process ended while the directory was read
        }
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::vector<std::string_view> fields = split(std::string_view(stat).substr(close + 2), ' ');
        if (fields.size() < 3 || fields[0] == "Z" || fields[0] == "X") continue;
        if (fields[2] == std::to_string(group)) return true;
    }
    return false;
}

std::string transport_name(Transport transport) {
    switch (transport) {
        case Transport::Path: return "path";
        case Transport::FileUrl: return "file";
        case Transport::Daemon: return "daemon";
        case Transport::Http: return "http";
        case Transport::Ssh: return "ssh";
    }
    return "?";
}

std::optional<std::string> unavailable(Transport transport) {
    auto missing = [](const std::string& what) {
        return what + " is not installed here (scripts/install-deps.sh installs it)";
    };
    switch (transport) {
        case Transport::Path:
        case Transport::FileUrl: return std::nullopt;
        case Transport::Daemon:
            if (git_helper("git-daemon").empty()) return missing("git daemon");
            return std::nullopt;
        case Transport::Http:
            if (find_program("lighttpd").empty()) return missing("lighttpd");
            if (git_helper("git-http-backend").empty()) return missing("git http-backend");
            return std::nullopt;
        case Transport::Ssh:
            if (find_program("sshd").empty()) return missing("sshd (openssh-server)");
            if (find_program("ssh").empty() || find_program("ssh-keygen").empty())
                return missing("ssh (openssh-client)");
            return std::nullopt;
    }
    return "unknown transport";
}

Background::Background(const std::string& program, const Args& args, const Env& env,
                       const fs::path& log) {
    // Everything the child needs is built before fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> texts = merged_environment(env);
    std::vector<char*> envp;
    for (auto& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : argv_texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) throw std::runtime_error("cannot open " + log.string());
    pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(in);
    if (pid < 0) throw std::runtime_error("fork failed");
    // Set from both sides, so that a kill of the group right after the
    // constructor cannot miss the child.
    ::setpgid(pid, pid);
    pid_ = pid;
}

bool Background::running() {
    if (reaped_) return false;
    int raw = 0;
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) reaped_ = true;
    return done == 0;
}

void Background::stop() {
    if (pid_ < 0) return;
    ::kill(-pid_, SIGTERM);
    for (auto deadline = Clock::now() + 5s; running() && Clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
    }
    // What is left of the group (a hung leader, children of connections).
    ::kill(-pid_, SIGKILL);
    if (!reaped_) {
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    // Orphaned members die on their own time; their zombies are init's.
    for (auto deadline = Clock::now() + 5s; group_running(pid_) && Clock::now() < deadline;) {
        ::kill(-pid_, SIGKILL);
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
}

Remote::Remote(Sandbox& sandbox, Transport transport) : Remote(sandbox, transport, {}) {}

Remote::Remote(Sandbox& sandbox, Transport transport, std::vector<std::string> users)
    : transport_(transport),
      users_(std::move(users)),
      dir_(sandbox.root() / ("server-" + transport_name(transport))) {
    if (!users_.empty()) {
        if (transport != Transport::Http && transport != Transport::Ssh)
            throw std::invalid_argument("only HTTP and ssh authenticate users");
        identity_variable_ = transport == Transport::Http ? "REMOTE_USER" : "QUILL_USER";
    }
    if (transport == Transport::Path) {
        url_ = sandbox.origin().string();
        return;
    }
    if (transport == Transport::FileUrl) {
        url_ = "file://" + sandbox.origin().string();
        return;
    }
    if (std::optional<std::string> why = unavailable(transport)) throw std::runtime_error(*why);
    fs::create_directories(dir_);
    // A port found free may be taken before the server binds it: then the
    // server dies or another program answers, and a new port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(sandbox, free_port())) return;
        server_.reset();
    }
    throw std::runtime_error("cannot start the " + transport_name(transport) + " server:\n" + log());
}

Remote::~Remote() = default;

std::optional<pid_t> Remote::server_group() const {
    if (!server_) return std::nullopt;
    return server_->pid();
}

void Remote::stop() {
    if (server_) server_->stop();
}

std::string Remote::log() const { return read_file(dir_ / "log"); }

fs::path Remote::clone_as(Sandbox& sandbox, const std::string& user,
                          const std::string& name) const {
    const Account& account = accounts_.at(user);
    fs::path dir = sandbox.root() / name;
    // "clone -c" writes the settings into the clone and uses them already.
    Args clone = {"clone", "--quiet"};
    clone.insert(clone.end(), account.config.begin(), account.config.end());
    clone.insert(clone.end(), {account.url, dir.string()});
    sandbox.git_ok(sandbox.root(), clone);
    return dir;
}

void Remote::start_http(Sandbox& sandbox, int port) {
    accounts_.clear();  // from an attempt on another port
    const std::string root = sandbox.root().string();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string backend = git_helper("git-http-backend");
    fs::create_directories(dir_ / "www");
    std::string modules = "\"mod_alias\", \"mod_cgi\", \"mod_setenv\"";
    std::string aliases = "\"/git\" => \"" + backend + "\"";
    std::string auth;
    bool anonymous = users_.empty();
    if (!users_.empty()) {
        modules = "\"mod_alias\", \"mod_auth\", \"mod_authn_file\", \"mod_cgi\", \"mod_setenv\"";
        std::string htpasswd;
        for (const std::string& user : users_) {
            if (user.empty()) {
                anonymous = true;
                continue;
            }
            const std::string password = secret();
            htpasswd += user + ":" + hashed(password) + "\n";
            // git's credential store, in a file of the user's own. The URL
            // names no user: curl would send that name with an empty
            // password first, which lighttpd answers only after a delay.
            const fs::path store = dir_ / ("credentials-" + std::to_string(accounts_.size()));
            write_private(store,
                          "http://" + url_encoded(user) + ":" + password + "@" + host + "\n");
            accounts_[user] = {"http://" + host + "/git/origin.git",
                               {"-c", "credential.helper=store --file=" + store.string()}};
        }
        write_private(dir_ / "htpasswd", htpasswd);
        auth = "auth.backend = \"htpasswd\"\n"
               "auth.backend.htpasswd.userfile = \"" + (dir_ / "htpasswd").string() + "\"\n"
               "auth.require = (\"/git/\" => (\"method\" => \"basic\", \"realm\" => \"origin\",\n"
               "                             \"require\" => \"valid-user\"))\n";
        if (anonymous) aliases += ", \"/open\" => \"" + backend + "\"";
    }
    // Without an authenticated user, git http-backend refuses pushes unless
    // the repository allows them.
    if (anonymous) sandbox.git_ok(sandbox.origin(), {"config", "http.receivepack", "true"});
    const std::string anonymous_path = users_.empty() ? "/git" : "/open";
    if (anonymous) accounts_[""] = {"http://" + host + anonymous_path + "/origin.git", {}};
    const fs::path config = dir_ / "lighttpd.conf";
    write_file(config,
               "server.document-root = \"" + (dir_ / "www").string() + "\"\n"
               "server.bind = \"127.0.0.1\"\n"
               "server.port = " + std::to_string(port) + "\n"
               "server.errorlog = \"" + (dir_ / "log").string() + "\"\n"
               "server.modules = (" + modules + ")\n" + auth +
               "alias.url = (" + aliases + ")\n"
               "$HTTP[\"url\"] =~ \"^/(git|open)/\" {\n"
               "    cgi.assign = (\"\" => \"\")\n"
               "    setenv.add-environment = (\n"
               "        \"GIT_PROJECT_ROOT\" => \"" + root + "\",\n"
               "        \"GIT_HTTP_EXPORT_ALL\" => \"1\",\n"
               "        \"GIT_CONFIG_NOSYSTEM\" => \"1\",\n"
               "        \"HOME\" => \"" + (sandbox.root() / "home").string() + "\")\n"
               "}\n");
    server_ = std::make_unique<Background>(find_program("lighttpd"),
                                           Args{"-D", "-f", config.string()},
                                           sandbox.environment(), dir_ / "log");
    url_ = users_.empty() ? accounts_[""].url : accounts_[users_.front()].url;
}

void Remote::start_ssh(Sandbox& sandbox, int port, Env& client) {
    accounts_.clear();  // from an attempt on another port
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string url = "ssh://" + user_name() + "@" + host + sandbox.origin().string();
    const fs::path host_key = dir_ / "host_key";
    make_key(host_key);
    std::string authorized;
    if (users_.empty()) {
        const fs::path key = dir_ / "client_key";
        make_key(key);
        authorized = read_file(dir_ / "client_key.pub");
        client = {{"GIT_SSH_COMMAND", ssh_command(key)}};
    }
    for (const std::string& user : users_) {
        const fs::path key = dir_ / ("key-" + std::to_string(accounts_.size()));
        make_key(key);
        // One system account for all, told apart by key: each key's forced
        // command names its user and hands the client's git command to
        // git-shell, which runs nothing but git's transport commands.
        const std::string assignment = identity_variable_ + "=" + user;
        const std::string identity =
            user.empty() ? ""
            : user.find(' ') == std::string::npos ? "env " + assignment + " "
                                                   : "env '" + assignment + "' ";
        authorized += "command=\"" + identity +
                      "git-shell -c \\\"$SSH_ORIGINAL_COMMAND\\\"\",restrict " +
                      read_file(key.string() + ".pub");
        accounts_[user] = {url, {"-c", "core.sshCommand=" + ssh_command(key)}};
    }
    write_file(dir_ / "authorized_keys", authorized);
    // sshd started as root wants its privilege separation directory,
    // which a machine without a running sshd may lack.
    if (::geteuid() == 0) fs::create_directories("/run/sshd");
    const fs::path config = dir_ / "sshd_config";
    write_file(config,
               "Port " + std::to_string(port) + "\n"
               "ListenAddress 127.0.0.1\n"
               "HostKey " + host_key.string() + "\n"
               "PidFile " + (dir_ / "sshd.pid").string() + "\n"
               "AuthorizedKeysFile " + (dir_ / "authorized_keys").string() + "\n"
               "StrictModes no\n"
               "UsePAM no\n"
               "PermitRootLogin prohibit-password\n"
               "PubkeyAuthentication yes\n"
               "PasswordAuthentication no\n"
               "KbdInteractiveAuthentication no\n"
               "PrintMotd no\n"
               "UseDNS no\n"
               "MaxStartups 100\n"
               "MaxSessions 100\n"
               // Protocol v2, which serves objects by ID (as git's hosts do).
               "AcceptEnv GIT_PROTOCOL\n"
               "SetEnv HOME=" + (sandbox.root() / "home").string() +
               " GIT_CONFIG_NOSYSTEM=1 LC_ALL=C\n");
    server_ = std::make_unique<Background>(find_program("sshd"),
                                           Args{"-D", "-e", "-f", config.string()},
                                           sandbox.environment(), dir_ / "log");
    url_ = url;
}

bool Remote::start(Sandbox& sandbox, int port) {
    Env client;
    switch (transport_) {
        case Transport::Daemon:
            // The helper itself rather than "git daemon", which would wait on
            // it as a child of its own.
            server_ = std::make_unique<Background>(
                git_helper("git-daemon"),
                Args{"--reuseaddr", "--base-path=" + sandbox.root().string(), "--export-all",
                     "--enable=receive-pack", "--informative-errors", "--listen=127.0.0.1",
                     "--port=" + std::to_string(port), sandbox.root().string()},
                sandbox.environment(), dir_ / "log");
            url_ = "git://127.0.0.1:" + std::to_string(port) + "/origin.git";
            break;
        case Transport::Http: start_http(sandbox, port); break;
        case Transport::Ssh: start_ssh(sandbox, port, client); break;
        case Transport::Path:
        case Transport::FileUrl: return true;
    }
    for (auto deadline = Clock::now() + 20s; !accepts(port);) {
        if (!server_->running() || Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    // Something listens; it is ours if git can list origin through it (as
    // the first user, when there are users).
    Args listing = users_.empty() ? Args{} : accounts_.at(users_.front()).config;
    listing.insert(listing.end(), {"ls-remote", url_});
    Outcome listed = sandbox.git(sandbox.root(), listing, client);
    if (listed.status != 0 || !server_->running()) return false;
    sandbox.add_environment(client);
    return true;
}

fs::path stop_server_before(const Sandbox& sandbox, const Remote& remote,
                            const std::string& word) {
    std::optional<pid_t> group = remote.server_group();
    if (!group) throw std::runtime_error("no server to stop");
    const std::string id = std::to_string(*group);
    fs::path hook = sandbox.root() / ("stop-before-" + word);
    // The leader is our child, so it stays a zombie until the test reaps it:
    // wait (at most two seconds) until it is dead, not until it is gone.
    write_script(hook,
                 "for arg in \"$@\"; do\n"
                 "    [ \"$arg\" = '" + word + "' ] || continue\n"
                 "    kill -KILL -" + id + " 2>/dev/null\n"
                 "    n=0\n"
                 "    while [ $n -lt 200 ] && [ -e /proc/" + id + " ] &&\n"
                 "          ! grep -q '^State:.*Z' /proc/" + id + "/status 2>/dev/null; do\n"
                 "        sleep 0.01; n=$((n + 1))\n"
                 "    done\n"
                 "    break\n"
                 "done\n"
                 "exit 0\n");
    return hook;
}

}  // namespace quill::test
