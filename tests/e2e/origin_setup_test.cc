#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <thread>

#include "served.h"

namespace quill::test {
namespace {

// The manual's set-ups of a team's origin, run as it prints them: its
// script (docs/origin-setup.sh, which the page shows whole) sets up the
// account's files, the repository and the server's configuration; the
// server then runs on loopback with that configuration and a few lines of
// the tests' own (a port, no privileges to drop), and alice, the
// maintainer, and bob work through it.

using namespace std::chrono_literals;

class OriginSetUp : public ::testing::Test {
protected:
    Outcome shell(const std::string& script, const Env& env = {}) const {
        return sandbox.shell(sandbox.root(), script, env);
    }

    /// The manual's script for TRANSPORT, as the account the tests run as.
    Outcome set_up(const std::string& transport, const Env& env) const {
        Env all = {{"ACCOUNT", user_name()},
                   {"ROOT", server.string()},
                   {"USERS", handed_in.string()},
                   {"MAINTAINER", "alice"},
                   {"PATH", fs::path(QUILL_GUARD_BINARY).parent_path().string() + ":" +
                                std::getenv("PATH")}};
        all.insert(all.end(), env.begin(), env.end());
        return shell("sh '" QUILL_ORIGIN_SETUP "' " + transport, all);
    }

    /// Both of the guard's hooks on the repository, as the README installs them.
    void expect_guard() const {
        for (const char* hook : {"pre-receive", "reference-transaction"}) {
            std::error_code failed;
            EXPECT_TRUE(fs::equivalent(repository / "hooks" / hook, QUILL_GUARD_BINARY, failed))
                << hook << " is not git-quill-guard";
        }
    }

    /// Waits until the server accepts connections on `port`.
    void wait_for(Background& daemon, int port) const {
        for (auto deadline = std::chrono::steady_clock::now() + 20s; !accepts(port);) {
            ASSERT_TRUE(daemon.running()) << read_file(log);
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(log);
            std::this_thread::sleep_for(20ms);
        }
    }

    /// Clones URL as NAME with the user's own settings.
    fs::path clone(const std::string& name, const std::string& url, const Args& config) const {
        Args args = {"clone", "--quiet"};
        args.insert(args.end(), config.begin(), config.end());
        args.insert(args.end(), {url, (sandbox.root() / name).string()});
        sandbox.git_ok(sandbox.root(), args);
        return sandbox.root() / name;
    }

    /// A day of the team on the new origin: bob publishes, alice approves,
    /// the guard keeps bob from landing and from replying as alice, and
    /// alice lands into the main that the script created.
    void team_day(const fs::path& alice, const fs::path& bob) const {
        sandbox.commit(bob, "topic.txt", "topic\n", "Add the topic");
        Outcome published = sandbox.quill(bob, {"publish", "topic", "-m", "the topic"});
        ASSERT_EQ(published.status, 0) << published.err << read_file(log);
        Outcome approved =
            sandbox.quill(alice, {"reply", "topic/v1", "--as", "alice", "-m", "Verdict: approve"});
        EXPECT_EQ(approved.status, 0) << approved.err;

        Outcome landing = sandbox.quill(bob, {"land", "topic/v1", "--into", "main"});
        EXPECT_TRUE(fails_once(landing));
        EXPECT_NE(landing.err.find("remote: git-quill-guard: refs/quill/series/topic: only a "
                                   "maintainer may land or close"),
                  std::string::npos)
            << landing.err;
        Outcome forged =
            sandbox.quill(bob, {"reply", "topic/v1", "--as", "alice", "-m", "Verdict: approve"});
        EXPECT_TRUE(fails_once(forged));
        EXPECT_NE(forged.err.find("remote: git-quill-guard: refs/notes/reviews/alice: notes of "
                                  "another reviewer"),
                  std::string::npos)
            << forged.err;

        Outcome landed = sandbox.quill(alice, {"land", "topic/v1", "--into", "main"});
        EXPECT_EQ(landed.status, 0) << landed.err;
        EXPECT_TRUE(landed.out.starts_with("landed topic/v1 (fast-forward) on origin "
                                           "refs/heads/main at "))
            << landed.out;
        EXPECT_EQ(sandbox.object_id(repository, "refs/heads/main"),
                  sandbox.object_id(bob, "HEAD"));
        // origin keeps main's value from before the landing.
        EXPECT_EQ(sandbox.git_ok(repository, {"log", "--walk-reflogs", "--format=%H", "-2", "refs/heads/main"}),
                  sandbox.object_id(bob, "HEAD") + "\n" + sandbox.object_id(bob, "HEAD~1"));
    }

    Sandbox sandbox;
    const fs::path server = sandbox.root() / "srv";         // the account's home
    const fs::path repository = server / "project.git";
    const fs::path handed_in = sandbox.root() / "handed-in";  // NAME.pub, NAME.hash
    const fs::path log = sandbox.root() / "server.log";
};

TEST_F(OriginSetUp, OverSshAsTheManualPrintsIt) {
    SKIP_UNLESS_SERVED(Transport::Ssh);
    fs::create_directories(handed_in);
    const fs::path keys = sandbox.root() / "keys";
    fs::create_directories(keys);
    for (const std::string name : {"alice", "bob"}) {
        make_key(keys / name);
        fs::copy_file(keys / (name + ".pub"), handed_in / (name + ".pub"));
    }
    make_key(keys / "host");
    const int port = free_port();
    // What a server has before the script appends its lines. The account
    // is the tests' own, whose home is not ROOT: sshd is told where the
    // keys are, and cannot check the modes of directories above them.
    const fs::path config = sandbox.root() / "sshd_config";
    write_file(config, "Port " + std::to_string(port) + "\n"
                       "ListenAddress 127.0.0.1\n"
                       "HostKey " + (keys / "host").string() + "\n"
                       "PidFile " + (sandbox.root() / "sshd.pid").string() + "\n"
                       "AuthorizedKeysFile " + (server / ".ssh/authorized_keys").string() + "\n"
                       "StrictModes no\n"
                       "UsePAM no\n"
                       "PermitRootLogin prohibit-password\n"
                       "PasswordAuthentication no\n"
                       "KbdInteractiveAuthentication no\n"
                       "PrintMotd no\n"
                       "UseDNS no\n"
                       "SetEnv HOME=" + server.string() + " GIT_CONFIG_NOSYSTEM=1 LC_ALL=C\n");
    Outcome done = set_up("ssh", {{"SSHD_CONFIG", config.string()}});
    ASSERT_EQ(done.status, 0) << done.err;
    expect_guard();
    EXPECT_EQ(fs::status(server / ".ssh").permissions() & fs::perms::mask, fs::perms::owner_all);
    EXPECT_EQ(fs::status(server / ".ssh/authorized_keys").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(read_file(config).find("\nAcceptEnv GIT_PROTOCOL\nMatch User " + user_name() + "\n"),
              std::string::npos)
        << read_file(config);

    Background sshd(find_program("sshd"), {"-D", "-e", "-f", config.string()},
                    sandbox.environment(), log);
    ASSERT_NO_FATAL_FAILURE(wait_for(sshd, port));
    const std::string login = user_name() + "@127.0.0.1";
    const std::string url =
        "ssh://" + login + ":" + std::to_string(port) + repository.string();
    std::map<std::string, fs::path> clones;
    for (const std::string name : {"alice", "bob"}) {
        const std::string ssh = ssh_command(keys / name);
        // The manual's check that a key maps to its user.
        Outcome who = shell(ssh + " -p " + std::to_string(port) + " " + login + " whoami");
        EXPECT_EQ(who.out, name + "\n") << who.err << read_file(log);
        Outcome other = shell(ssh + " -p " + std::to_string(port) + " " + login + " id");
        EXPECT_NE(other.status, 0) << "git-shell ran " << other.out;
        clones[name] = clone(name, url, {"-c", "core.sshCommand=" + ssh});
    }
    team_day(clones["alice"], clones["bob"]);
}

TEST_F(OriginSetUp, OverHttpsAsTheManualPrintsIt) {
    SKIP_UNLESS_SERVED(Transport::Http);
    if (find_program("openssl").empty()) GTEST_SKIP() << "openssl is not installed here";
    if (!fs::exists("/usr/lib/lighttpd/mod_openssl.so"))
        GTEST_SKIP() << "lighttpd-mod-openssl is not installed here (scripts/install-deps.sh "
                        "installs it)";
    const fs::path tls = sandbox.root() / "tls";
    fs::create_directories(tls);
    Outcome made = shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                         " -addext subjectAltName=IP:127.0.0.1 -keyout tls/key.pem"
                         " -out tls/cert.pem 2>/dev/null && cat tls/key.pem tls/cert.pem"
                         " >tls/server.pem");
    ASSERT_EQ(made.status, 0) << made.err;
    // Each user's own "openssl passwd -6", handed in as NAME.hash.
    fs::create_directories(handed_in);
    const std::map<std::string, std::string> passwords = {{"alice", "alice-throwaway"},
                                                          {"bob", "bob-throwaway"}};
    for (const auto& [name, password] : passwords) {
        write_file(sandbox.root() / "typed", password + "\n");
        Outcome hashed = shell("openssl passwd -6 -stdin <typed >'" +
                               (handed_in / (name + ".hash")).string() + "'");
        ASSERT_EQ(hashed.status, 0) << hashed.err;
    }
    const int port = free_port();
    const fs::path config = sandbox.root() / "lighttpd" / "git.conf";
    fs::create_directories(config.parent_path());
    Outcome done = set_up("http", {{"LIGHTTPD_CONFIG", config.string()},
                                   {"CERTIFICATE", (tls / "server.pem").string()},
                                   {"PORT", std::to_string(port)}});
    ASSERT_EQ(done.status, 0) << done.err;
    expect_guard();
    // Loopback only; lighttpd started as root refuses to become root again.
    std::string local = "server.bind = \"127.0.0.1\"\n"
                        "server.errorlog = \"" + log.string() + "\"\n";
    if (::geteuid() == 0) local += "server.username := \"\"\nserver.groupname := \"\"\n";
    write_file(config, read_file(config) + local);

    Background lighttpd(find_program("lighttpd"), {"-D", "-f", config.string()},
                        sandbox.environment(), log);
    ASSERT_NO_FATAL_FAILURE(wait_for(lighttpd, port));
    const std::string host = "127.0.0.1:" + std::to_string(port);
    std::map<std::string, fs::path> clones;
    for (const auto& [name, password] : passwords) {
        const fs::path store = sandbox.root() / ("credentials-" + name);
        write_file(store, "https://" + name + ":" + password + "@" + host + "\n");
        clones[name] = clone(name, "https://" + host + "/git/project.git",
                             {"-c", "credential.helper=store --file=" + store.string(), "-c",
                              "http.sslCAInfo=" + (tls / "cert.pem").string()});
    }
    team_day(clones["alice"], clones["bob"]);
}

// Run again as root, to hand in one more key, after the first run gave the
// account its files: git works on the account's repository, and what the
// script writes is written once.
TEST_F(OriginSetUp, RunAgainOverTheAccountsRepository) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root hands the files to another account";
    fs::create_directories(handed_in);
    write_file(handed_in / "alice.pub", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAlice alice\n");
    const fs::path config = sandbox.root() / "sshd_config";
    write_file(config, "PasswordAuthentication no\n");
    const Env env = {{"ACCOUNT", "nobody"}, {"SSHD_CONFIG", config.string()}};
    Outcome first = set_up("ssh", env);
    ASSERT_EQ(first.status, 0) << first.err;
    write_file(handed_in / "bob.pub", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBob bob\n");
    const std::string configured = read_file(config);
    // The tests' git, as root, over the account's repository.
    const Args main = {"-c", "safe.directory=*", "rev-parse", "main"};
    const std::string first_main = sandbox.git_ok(repository, main);

    Outcome again = set_up("ssh", env);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(config), configured);
    EXPECT_NE(read_file(server / ".ssh/authorized_keys").find("QUILL_USER=bob "),
              std::string::npos);
    EXPECT_EQ(sandbox.git_ok(repository, main), first_main);
    expect_guard();
}

// A file handed in under a name that is no reviewer name stops the run
// before it writes: the keys already there keep working.
TEST_F(OriginSetUp, AWrongNameLeavesTheKeysAsTheyWere) {
    fs::create_directories(handed_in);
    write_file(handed_in / "alice.pub", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAlice alice\n");
    const fs::path config = sandbox.root() / "sshd_config";
    write_file(config, "PasswordAuthentication no\n");
    const Env env = {{"SSHD_CONFIG", config.string()}};
    Outcome first = set_up("ssh", env);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string keys = read_file(server / ".ssh/authorized_keys");
    write_file(handed_in / "aa..pub", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAa aa\n");

    Outcome again = set_up("ssh", env);
    EXPECT_NE(again.status, 0);
    EXPECT_EQ(again.err, "not a reviewer name: aa.\n");
    EXPECT_EQ(read_file(server / ".ssh/authorized_keys"), keys);
}

}  // namespace
}  // namespace quill::test
