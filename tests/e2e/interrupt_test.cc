#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "../helpers/foreground.h"
#include "git/process.h"
#include "lifecycle.h"
#include "served.h"
#include "support.h"
#include "world.h"

extern char** environ;

namespace quill::test {
namespace {

// Every changing command, stopped right before and right after each git
// child it starts: Ctrl-C or a closed terminal (SIGINT, SIGHUP to the whole
// foreground group) or a kill of git-quill alone. origin stays whole, the
// checkout stays as it was, and the same command run again converges or
// refuses with one clear report.

using Clock = std::chrono::steady_clock;
using Refs = std::map<std::string, std::string>;

/// git-quill started as a shell starts a foreground job: the leader of a
/// process group of its own, with default signal handling. Its group is
/// killed after `seconds`.
Outcome quill_in_group(const Sandbox& sandbox, const fs::path& dir, const Args& args,
                       const Env& env, int seconds = 30) {
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    for (const Env& set : {sandbox.environment(), sandbox.quill_environment(env)}) {
        for (const auto& [name, value] : set)
            scoped.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    Args texts{QUILL_BINARY};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    const fs::path out = sandbox.root() / "group.out", err = sandbox.root() / "group.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    foreground_job(&attr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, QUILL_BINARY, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start git-quill");

    Outcome outcome;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int raw = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (!outcome.timed_out && Clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            outcome.timed_out = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    outcome.out = read_file(out);
    outcome.err = read_file(err);
    return outcome;
}

/// The wrapper's hooks (git-wrapper.sh) that stop a run. QUILL_CRASH lists
/// stops WHEN:WHAT:SIGNAL: WHEN is before or after the child, or start (before
/// it, the signal also sent to the child itself, as one that came while it
/// was being started and waited in it), WHAT its number among the run's git
/// calls or a word among its arguments, SIGNAL INT, HUP or TERM (sent to
/// git-quill's group) or KILL (to git-quill alone, which is the wrapper's
/// parent and its group's leader).
Env stopping(const Sandbox& sandbox, const std::string& stops) {
    const fs::path count = sandbox.root() / "crash.count";
    std::error_code ignored;
    fs::remove(count, ignored);
    for (const std::string when : {"before", "after"}) {
        const fs::path hook = sandbox.root() / ("crash-" + when);
        if (fs::exists(hook)) continue;
        // The hook before a child counts it; the one after reads the count.
        std::string script = "read n <\"$QUILL_CRASH_COUNT\" 2>/dev/null || n=0\n";
        if (when == "before") script += "n=$((n + 1))\necho $n >\"$QUILL_CRASH_COUNT\"\n";
        const std::string moments = when == "before" ? "before|start" : when;
        script += "hit= self=\n"
                  "for stop in $QUILL_CRASH; do\n"
                  "    case ${stop%%:*} in " + moments + ") ;; *) continue ;; esac\n"
                  "    [ \"${stop%%:*}\" = start ] && self=1\n"
                  "    rest=${stop#*:}; what=${rest%%:*}\n"
                  "    case $what in\n"
                  "        *[!0-9]*) for arg in \"$@\"; do\n"
                  "                      [ \"$arg\" = \"$what\" ] && hit=${rest#*:}\n"
                  "                  done ;;\n"
                  "        *) [ \"$what\" = \"$n\" ] && hit=${rest#*:} ;;\n"
                  "    esac\n"
                  "done\n"
                  "[ -n \"$hit\" ] || exit 0\n"
                  "quill=$(cut -d' ' -f4 /proc/$PPID/stat)\n"
                  "if [ \"$hit\" = KILL ]; then kill -KILL \"$quill\"; exit 1; fi\n"
                  "kill -\"$hit\" -\"$quill\"\n"
                  "[ -z \"$self\" ] || kill -\"$hit\" \"$PPID\"\n"
                  "exit 0\n";
        write_script(hook, script);
    }
    return {{"QUILL_GIT_HOOK", (sandbox.root() / "crash-before").string()},
            {"QUILL_GIT_AFTER", (sandbox.root() / "crash-after").string()},
            {"QUILL_CRASH", stops},
            {"QUILL_CRASH_COUNT", count.string()}};
}

int signal_number(const std::string& name) {
    return name == "INT" ? SIGINT : name == "HUP" ? SIGHUP : name == "TERM" ? SIGTERM : SIGKILL;
}

/// Whether git-quill starts this git call out of the terminal's reach: the
/// calls that change a reference or origin, and publish's reading of its
/// own tag.
bool shielded_call(const Args& call) {
    if (call.empty()) return false;
    if (std::find(call.begin(), call.end(), "push") != call.end()) return true;
    if (call.front() == "update-ref" || call.front() == "tag" || call.front() == "notes") return true;
    return call.front() == "rev-parse" && call.back().starts_with("refs/tags/review/");
}

/// The lock files under DIR (a repository or a checkout): what a git that was
/// killed at the wrong moment leaves, and every later command trips on.
std::vector<std::string> lock_files(const fs::path& dir) {
    std::vector<std::string> locks;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().extension() == ".lock") locks.push_back(entry.path().string());
    }
    return locks;
}

/// NAME -> ID of the references of `dir`.
Refs ids(const Sandbox& sandbox, const fs::path& dir) {
    Refs refs;
    const std::string listing =
        sandbox.git_ok(dir, {"for-each-ref", "--format=%(refname) %(objectname)"});
    for (std::string_view line : split_lines(listing)) {
        std::size_t space = line.find(' ');
        refs[std::string(line.substr(0, space))] = line.substr(space + 1);
    }
    return refs;
}

std::string value(const Refs& refs, const std::string& name) {
    auto found = refs.find(name);
    return found == refs.end() ? "" : found->second;
}

/// What the user has in the checkout besides its references: HEAD, the
/// index and the files.
std::string checkout(const Sandbox& sandbox, const fs::path& dir) {
    std::string state;
    for (const Args& args : std::vector<Args>{{"rev-parse", "HEAD", "--symbolic-full-name", "HEAD"},
                                              {"status", "--porcelain", "--untracked-files=all"},
                                              {"ls-files", "--stage"}}) {
        state += sandbox.git_ok(dir, args) + "\n";
    }
    return state;
}

/// The highest version of `series` whose tag origin has; 0 for none.
int latest_on_origin(const Refs& refs, const std::string& series) {
    int latest = 0;
    const std::string prefix = "refs/tags/review/" + series + "/v";
    for (const auto& [name, id] : refs) {
        if (name.starts_with(prefix)) latest = std::max(latest, std::stoi(name.substr(prefix.size())));
    }
    return latest;
}

/// origin is whole: nothing that was there is gone or went back, every
/// lifecycle head is a well-formed record of its latest tag, an annotated
/// tag of a commit, and a branch has moved only to a landing's recorded tip.
void expect_origin_whole(const Sandbox& sandbox, const Refs& before, const Refs& after) {
    const fs::path& origin = sandbox.origin();
    for (const auto& [name, id] : before) {
        const std::string now = value(after, name);
        EXPECT_NE(now, "") << name << " is gone from origin";
        if (now.empty() || now == id) continue;
        EXPECT_FALSE(name.starts_with("refs/tags/")) << name << " moved on origin";
        EXPECT_EQ(sandbox.git(origin, {"merge-base", "--is-ancestor", id, now}).status, 0)
            << name << " went back on origin";
    }
    std::map<std::string, std::string> landed;  // branch -> recorded tip
    for (const auto& [name, id] : after) {
        const std::string prefix = "refs/quill/series/";
        if (!name.starts_with(prefix)) continue;
        const std::string series = name.substr(prefix.size());
        const std::string raw = sandbox.git_ok(origin, {"cat-file", "commit", id});
        const std::string message = raw.substr(raw.find("\n\n") + 2);
        const std::vector<std::string_view> lines = split_lines(message);
        ASSERT_GE(lines.size(), 4u) << raw;
        EXPECT_EQ(lines[0], "quill-state 1");
        const std::string version = "version " + series + "/v";
        ASSERT_TRUE(lines[1].starts_with(version)) << raw;
        ASSERT_TRUE(lines[2].starts_with("tag ")) << raw;
        const std::string number(lines[1].substr(version.size()));
        const std::string tag(lines[2].substr(4));
        EXPECT_EQ(value(after, "refs/tags/review/" + series + "/v" + number), tag) << raw;
        EXPECT_EQ(std::to_string(latest_on_origin(after, series)), number) << raw;
        EXPECT_NE(sandbox.git_ok(origin, {"cat-file", "tag", tag}).find("\ntype commit\n"),
                  std::string::npos);
        EXPECT_EQ(sandbox.git(origin, {"rev-parse", "--verify", "--quiet", tag + "^{commit}"}).status, 0);
        if (lines[3] == "landed") {
            ASSERT_GE(lines.size(), 7u) << raw;
            landed[std::string(lines[4].substr(lines[4].find("refs/")))] =
                lines[5].substr(lines[5].find(": ") + 2);
        }
    }
    for (const auto& [name, id] : after) {
        if (!name.starts_with("refs/heads/")) continue;
        auto recorded = landed.find(name);
        EXPECT_EQ(id, recorded == landed.end() ? value(before, name) : recorded->second)
            << name << " moved without its landing record";
    }
}

struct Scenario {
    std::string name;
    std::function<Args(World&)> prepare;  ///< builds the world, returns the command
};

const std::string kSeries = "topic";
const std::string kNotes = "refs/notes/reviews/qa";
const std::string kTracking = "refs/remotes/origin/";

Args landing(World& world, const Args& extra) {
    world.publish(kSeries, "topic.txt");
    Args args = {"land", "topic/v1", "--into", "main"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

/// Puts the published commit on origin's main, as if merged elsewhere.
void contain(World& world) {
    world.sandbox.git_ok(world.work, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
}

std::vector<Scenario> scenarios() {
    return {
        {"PublishFirst",
         [](World& w) {
             w.sandbox.git_ok(w.work, {"checkout", "--quiet", "-b", kSeries, "origin/main"});
             w.sandbox.commit(w.work, "topic.txt", "first\n");
             return Args{"publish", kSeries, "-m", "first"};
         }},
        {"PublishLater",
         [](World& w) {
             w.publish(kSeries, "topic.txt");
             w.sandbox.commit(w.work, "topic.txt", "second\n");
             return Args{"publish", kSeries, "-m", "second"};
         }},
        {"Reply",
         [](World& w) {
             w.publish(kSeries, "topic.txt");
             return Args{"reply", "topic/v1", "--as", "qa", "-m", "Verdict: approve"};
         }},
        {"Open",
         [](World& w) {
             w.publish(kSeries, "topic.txt");
             return Args{"open", "topic/v1", (w.sandbox.root() / "review").string()};
         }},
        {"LandFastForward", [](World& w) { return landing(w, {}); }},
        {"LandMerge",
         [](World& w) {
             Args args = landing(w, {});
             w.main_commit("main.txt");
             return args;
         }},
        {"LandContained",
         [](World& w) {
             Args args = landing(w, {});
             contain(w);
             return args;
         }},
        {"LandRecordOnly",
         [](World& w) {
             Args args = landing(w, {"--record-only"});
             contain(w);
             return args;
         }},
        {"LandRecordOnlyCommit",
         [](World& w) {
             Args args = landing(w, {"--record-only", "--commit"});
             args.push_back(w.main_commit("squashed.txt"));
             return args;
         }},
        {"Close",
         [](World& w) {
             w.publish(kSeries, "topic.txt");
             return Args{"close", "topic/v1", "-m", "given up"};
         }},
    };
}

/// origin and the user's clone as prepared, put back before every run.
class Snapshot {
public:
    explicit Snapshot(const World& world) : world_(world), keep_(world.sandbox.root() / "kept") {
        fs::create_directories(keep_);
        for (const fs::path& dir : dirs()) fs::copy(dir, keep_ / dir.filename(), kCopy);
    }
    void restore() const {
        fs::remove_all(world_.sandbox.root() / "review");
        for (const fs::path& dir : dirs()) {
            fs::remove_all(dir);
            fs::copy(keep_ / dir.filename(), dir, kCopy);
        }
    }

private:
    static constexpr auto kCopy = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
    std::vector<fs::path> dirs() const { return {world_.sandbox.origin(), world_.work}; }
    const World& world_;
    fs::path keep_;
};

/// The local tag of `version` when it is not origin's: a leftover.
bool leftover_tag(const Sandbox& sandbox, const fs::path& work, int version) {
    const std::string ref = "refs/tags/review/topic/v" + std::to_string(version);
    const std::string local = sandbox.object_id(work, ref);
    return !local.empty() && local != sandbox.origin_id(ref);
}

/// How a stopped publish ended. A catchable interrupt stops it with one
/// report between its tag and the push's answer and leaves no tag of its
/// own behind, but for the push, which it does not reach: the push goes
/// through and publish prints the tag. A kill in that stretch leaves the tag.
void expect_stopped_publish(const Sandbox& sandbox, const fs::path& work, const Outcome& run,
                            const std::vector<Args>& calls, std::size_t at, bool after,
                            int signal, int version) {
    std::size_t tag_at = 0;
    while (tag_at < calls.size() && calls[tag_at].front() != "tag") ++tag_at;
    ++tag_at;  // numbered from 1, as the hook counts
    const std::string name = "review/topic/v" + std::to_string(version);
    if (signal == SIGKILL) {
        const bool tagged = at > tag_at || (at == tag_at && after);
        const bool pushed = at == calls.size() && after;
        EXPECT_EQ(run.status, 128 + SIGKILL);
        EXPECT_EQ(leftover_tag(sandbox, work, version), tagged && !pushed);
        return;
    }
    if (at < tag_at) {
        EXPECT_EQ(run.status, 128 + signal) << run.err;
    } else if (at == calls.size()) {
        EXPECT_TRUE(succeeds_with(run, name + "\n"));
    } else {
        EXPECT_TRUE(fails_with(run, "publish not confirmed: interrupted; check origin before retrying"));
    }
    EXPECT_EQ(sandbox.object_id(work, "refs/tags/" + name),
              sandbox.origin_id("refs/tags/" + name));
}

/// How another stopped command ended: at once, but for a shielded child,
/// which runs to its end, after which the command ends at the next child,
/// or succeeds when none follows.
void expect_stopped(const Outcome& run, const std::vector<Args>& calls, std::size_t at,
                    int signal) {
    if (signal != SIGKILL && shielded_call(calls[at - 1]) && at == calls.size()) {
        EXPECT_EQ(run.status, 0) << run.err;
    } else {
        EXPECT_EQ(run.status, 128 + signal) << run.err;
    }
}

/// The same command again converges, or refuses with the one report that
/// says why; what the manual page says to do then makes it go through.
void expect_rerun(World& world, const Args& args, bool killed) {
    const Sandbox& sandbox = world.sandbox;
    const std::string command = args.front();
    const int next = latest_on_origin(ids(sandbox, sandbox.origin()), kSeries) + 1;
    Outcome again = world.quill(args);
    if (command == "publish") {
        const std::string name = "review/topic/v" + std::to_string(next);
        if (again.status != 0 && killed && leftover_tag(sandbox, world.work, next)) {
            EXPECT_TRUE(fails_with(again, "git tag failed (exit code: 128)"));
            EXPECT_EQ(sandbox.git_ok(world.work, {"ls-remote", "origin", "refs/tags/" + name}), "");
            sandbox.git_ok(world.work, {"tag", "-d", name});
            again = world.quill(args);
        }
        EXPECT_TRUE(succeeds_with(again, name + "\n"));
    } else if (command == "reply") {
        EXPECT_TRUE(succeeds_with(again, ""));
        const std::string note =
            sandbox.git_ok(sandbox.origin(), {"notes", "--ref=" + kNotes, "show",
                                              sandbox.origin_id("refs/tags/review/topic/v1")});
        EXPECT_TRUE(note.starts_with("Verdict: approve")) << note;
    } else if (command == "open") {
        if (again.status != 0) {
            // A worktree that the stopped run completed is there to use.
            EXPECT_TRUE(fails_with(again, "git worktree failed (exit code: 128)"));
            EXPECT_EQ(sandbox.git_ok(args[2], {"rev-parse", "HEAD"}),
                      sandbox.origin_id("refs/tags/review/topic/v1^{commit}"));
        } else {
            EXPECT_TRUE(succeeds_with(again, ""));
        }
    } else if (command == "land") {
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(again.out.starts_with("landed topic/v1 (") ||
                    again.out == "already landed topic/v1 on origin refs/heads/main\n")
            << again.out;
        EXPECT_TRUE(world.record(kSeries).find("\nlanded\n") != std::string::npos);
    } else {
        if (again.status != 0) {
            EXPECT_TRUE(fails_with(again, "series is terminal; publish follow-up work as a new series"));
        } else {
            EXPECT_TRUE(succeeds_with(again, "closed topic/v1\n"));
        }
        EXPECT_TRUE(world.record(kSeries).find("\nclosed\n") != std::string::npos);
    }
}

/// References of the clone that a stopped run may leave changed: review
/// tags, the reviewer's notes, and the remote-tracking references that git
/// itself moves on a push that went through.
bool may_change(const std::string& name) {
    return name.starts_with("refs/tags/review/topic/") || name == kNotes ||
           name.starts_with(kTracking);
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class Interrupted : public ::testing::TestWithParam<Scenario> {};

TEST_P(Interrupted, BeforeOrAfterAnyGitChild) {
    World world;
    Sandbox& sandbox = world.sandbox;
    const Args args = GetParam().prepare(world);
    const Snapshot snapshot(world);

    // The uninterrupted run names the children to stop at.
    sandbox.clear_log();
    Outcome plain = quill_in_group(sandbox, world.work, args, stopping(sandbox, ""));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<Args> calls = sandbox.commands();
    const int version = latest_on_origin(ids(sandbox, sandbox.origin()), kSeries);
    snapshot.restore();
    const Refs origin_before = ids(sandbox, sandbox.origin());
    const Refs local_before = ids(sandbox, world.work);
    const std::string checkout_before = checkout(sandbox, world.work);
    std::set<std::string> rerun_from;

    struct Stop {
        std::string when, signal;
    };
    const std::vector<Stop> stops = {{"before", "INT"},  {"before", "HUP"}, {"before", "KILL"},
                                     {"start", "INT"},   {"start", "TERM"}, {"after", "INT"},
                                     {"after", "HUP"},   {"after", "KILL"}};
    for (std::size_t at = 1; at <= calls.size(); ++at) {
        for (const auto& [when, signal] : stops) {
            {
                SCOPED_TRACE(when + " call " + std::to_string(at) + " (" + calls[at - 1].front() +
                             ") with SIG" + signal);
                snapshot.restore();
                Outcome run = quill_in_group(
                    sandbox, world.work, args,
                    stopping(sandbox, when + ":" + std::to_string(at) + ":" + signal));
                ASSERT_FALSE(run.timed_out);
                const bool killed = signal == "KILL";
                if (args.front() == "publish") {
                    expect_stopped_publish(sandbox, world.work, run, calls, at, when == "after",
                                           signal_number(signal), version);
                } else {
                    expect_stopped(run, calls, at, signal_number(signal));
                }
                EXPECT_EQ(lock_files(sandbox.origin()), std::vector<std::string>());
                EXPECT_EQ(lock_files(world.work), std::vector<std::string>());

                const Refs origin_after = ids(sandbox, sandbox.origin());
                expect_origin_whole(sandbox, origin_before, origin_after);
                const std::string checkout_after = checkout(sandbox, world.work);
                EXPECT_EQ(checkout_after, checkout_before);
                const Refs local = ids(sandbox, world.work);
                for (const auto& [name, id] : local) {
                    if (value(local_before, name) == id) continue;
                    EXPECT_TRUE(may_change(name)) << name << " changed";
                    // A tag is origin's, but for one that only a kill can leave.
                    if (name.starts_with("refs/tags/") && !(killed && args.front() == "publish")) {
                        EXPECT_EQ(id, sandbox.origin_id(name)) << name;
                    }
                    if (name.starts_with(kTracking)) {
                        const std::string branch = name.substr(kTracking.size());
                        EXPECT_EQ(id, sandbox.origin_id(branch == "HEAD" ? branch : "refs/heads/" + branch));
                    }
                }
                for (const auto& [name, id] : local_before)
                    EXPECT_NE(value(local, name), "") << name << " is gone";

                // The rerun from a state that an earlier case left already
                // showed how it ends.
                std::string state = signal + checkout_after;
                for (const Refs& refs : {origin_after, local}) {
                    for (const auto& [name, id] : refs) state += name + " " + id + "\n";
                }
                state += fs::exists(sandbox.root() / "review") ? "review" : "";
                if (rerun_from.insert(state).second) expect_rerun(world, args, killed);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, Interrupted, ::testing::ValuesIn(scenarios()),
                         [](const auto& p) { return p.param.name; });

// Ctrl-C while origin applies the push (its hooks run): neither the push
// nor origin's side of it gets the interrupt, so origin takes the push whole
// or not at all and holds no lock after it; git-quill waits for the push, and
// the command, whose push went through, succeeds.
TEST(Interrupted, WhileThePushRuns) {
    // From origin's hook up to git-quill, whose group gets the signal.
    const std::string interrupt =
        "p=$$\n"
        "while [ \"$(cat /proc/$p/comm)\" != git-quill ]; do p=$(cut -d' ' -f4 /proc/$p/stat); done\n"
        "kill -SIGNAL -\"$(cut -d' ' -f5 /proc/$p/stat)\"\n"
        "sleep 0.3\n";
    const struct {
        std::string scenario, hook, signal, out;
    } cases[] = {
        {"PublishLater", "pre-receive", "INT", "review/topic/v2\n"},
        {"PublishLater", "reference-transaction", "HUP", "review/topic/v2\n"},
        {"Reply", "pre-receive", "TERM", ""},
        {"Reply", "reference-transaction", "INT", ""},
        {"LandMerge", "reference-transaction", "INT", "landed topic/v1 (merge) on origin refs/heads/main at "},
        {"Close", "pre-receive", "HUP", "closed topic/v1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario + " " + c.hook + " " + c.signal);
        World world;
        Sandbox& sandbox = world.sandbox;
        Args args;
        for (const Scenario& scenario : scenarios()) {
            if (scenario.name == c.scenario) args = scenario.prepare(world);
        }
        const Refs origin_before = ids(sandbox, sandbox.origin());
        const fs::path hook = sandbox.origin() / "hooks" / c.hook;
        std::string script = interrupt;
        script.replace(script.find("SIGNAL"), 6, c.signal);
        // The transaction's hook runs once per state: the signal goes once.
        if (c.hook == "reference-transaction") script = "[ \"$1\" = prepared ] || exit 0\n" + script;
        write_script(hook, script);

        Outcome run = quill_in_group(sandbox, world.work, args, {});
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with(c.out)) << run.out << run.err;
        EXPECT_EQ(lock_files(sandbox.origin()), std::vector<std::string>());
        EXPECT_EQ(lock_files(world.work), std::vector<std::string>());
        fs::remove(hook);
        expect_origin_whole(sandbox, origin_before, ids(sandbox, sandbox.origin()));
        EXPECT_NE(ids(sandbox, sandbox.origin()), origin_before);
    }
}

// A second interrupt while publish rolls its tag back neither stops the
// rollback nor loses the report.
TEST(InterruptedPublish, SecondInterruptDuringTheRollback) {
    const std::vector<std::string> stops = {
        "after:tag:INT before:update-ref:INT",
        "after:tag:HUP after:update-ref:INT",
        "start:rev-parse:INT start:update-ref:HUP",
        "before:commit-tree:HUP start:update-ref:TERM",
        "before:commit-tree:INT before:update-ref:INT after:update-ref:INT",
        "after:rev-parse:TERM before:update-ref:TERM",
    };
    World world;
    Sandbox& sandbox = world.sandbox;
    sandbox.git_ok(world.work, {"checkout", "--quiet", "-b", kSeries, "origin/main"});
    sandbox.commit(world.work, "topic.txt", "first\n");
    const Snapshot snapshot(world);
    const Refs origin_before = ids(sandbox, sandbox.origin());
    for (const std::string& stop : stops) {
        SCOPED_TRACE(stop);
        snapshot.restore();
        sandbox.clear_log();
        Outcome run = quill_in_group(sandbox, world.work, {"publish", kSeries, "-m", "first"},
                                     stopping(sandbox, stop));
        ASSERT_FALSE(run.timed_out);
        EXPECT_TRUE(fails_once(run));
        EXPECT_EQ(report(run), "publish not confirmed: interrupted; check origin before retrying");
        const std::vector<Args> calls = sandbox.commands();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().front(), "update-ref") << shown(calls);
        EXPECT_EQ(sandbox.object_id(world.work, "refs/tags/review/topic/v1"), "");
        EXPECT_EQ(ids(sandbox, sandbox.origin()), origin_before);
    }
}

// A tag of that name from before the run is not publish's to remove, also
// when an interrupt comes while git tag refuses to overwrite it.
TEST(InterruptedPublish, EarlierLocalTagStays) {
    const struct {
        std::string stop;
        std::string report;
    } cases[] = {
        {"before:tag:INT", "git tag failed (exit code: 128)"},
        {"start:tag:TERM", "git tag failed (exit code: 128)"},
        {"after:tag:INT", "git tag failed (exit code: 128)"},
        {"after:tag:HUP", "git tag failed (exit code: 128)"},
    };
    World world;
    Sandbox& sandbox = world.sandbox;
    sandbox.git_ok(world.work, {"tag", "-a", "-m", "mine", "review/topic/v1"});
    const std::string mine = sandbox.object_id(world.work, "refs/tags/review/topic/v1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        sandbox.clear_log();
        Outcome run = quill_in_group(sandbox, world.work, {"publish", kSeries, "-m", "first"},
                                     stopping(sandbox, c.stop));
        ASSERT_FALSE(run.timed_out);
        EXPECT_TRUE(fails_with(run, c.report));
        EXPECT_EQ(sandbox.commands().back().front(), "tag") << shown(sandbox.commands());
        EXPECT_EQ(sandbox.object_id(world.work, "refs/tags/review/topic/v1"), mine);
        EXPECT_EQ(sandbox.origin_id("refs/quill/series/topic"), "");
    }
}

// A lock file that a killed git left (someone's SIGKILL, a crash), in the
// clone or on origin: the manual's way out, as it is written there (the
// message names the file; who may remove it is told by "remote: ").
TEST(LeftLock, TheWayOutIsTheManualsDiagnostic) {
    const struct {
        std::string name;
        bool on_origin;
        std::string ref;
        Args command;
        std::string report;
    } cases[] = {
        {"origin, a reviewer's notes", true, kNotes,
         {"reply", "topic/v1", "--as", "qa", "-m", "Verdict: approve"}, "git -c failed (exit code: 1)"},
        {"origin, the next review tag", true, "refs/tags/review/topic/v2",
         {"publish", kSeries, "-m", "second"},
         "publish not confirmed: git -c failed (exit code: 1); check origin before retrying"},
        {"the clone, the next review tag", false, "refs/tags/review/topic/v2",
         {"publish", kSeries, "-m", "second"}, "git tag failed (exit code: 128)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Sandbox& sandbox = world.sandbox;
        world.publish(kSeries, "topic.txt");
        sandbox.commit(world.work, "topic.txt", "second\n");
        const fs::path repo = c.on_origin ? sandbox.origin() : world.work / ".git";
        const fs::path lock = repo / (c.ref + ".lock");
        fs::create_directories(lock.parent_path());
        write_file(lock, "");

        Outcome refused = world.quill(c.command);
        EXPECT_TRUE(fails_with(refused, c.report));
        const std::string prefix = c.on_origin ? "remote: error: " : "fatal: ";
        const std::string message = prefix + "cannot lock ref '" + c.ref + "': Unable to create '";
        const std::size_t at = refused.err.find(message);
        ASSERT_NE(at, std::string::npos) << refused.err;
        const std::size_t start = at + message.size();
        const std::size_t end = refused.err.find("': File exists.", start);
        ASSERT_NE(end, std::string::npos) << refused.err;
        const fs::path printed = refused.err.substr(start, end - start);
        EXPECT_TRUE(printed.string().ends_with(c.ref + ".lock")) << printed;
        EXPECT_TRUE(fs::equivalent(printed, lock)) << printed;
        if (c.on_origin) {
            EXPECT_NE(refused.err.find("[remote rejected]"), std::string::npos) << refused.err;
        }

        fs::remove(printed);
        Outcome again = world.quill(c.command);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(lock_files(sandbox.origin()), std::vector<std::string>());
        EXPECT_EQ(lock_files(world.work), std::vector<std::string>());
    }
}

// Nothing of the run is lost to EINTR: a child's output and status arrive
// whole when an interrupt comes while they are read.
TEST(InterruptGuard, ChildOutputAndStatusSurviveAnInterrupt) {
    proc::InterruptGuard guard;
    proc::Command command{"sh",
                          {"-c", "echo early; kill -INT $PPID; sleep 0.1; echo late; "
                                 "echo err >&2; exit 3"},
                          {},
                          ""};
    auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(guard.interrupted());
    EXPECT_EQ(done->out, "early\nlate\n");
    EXPECT_EQ(done->err, "err\n");
    EXPECT_EQ(done->status.code, 3u);

    // Nothing starts after the interrupt but a shielded child, which runs in
    // a process group of its own.
    auto refused = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Null);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "interrupted");
    proc::Command shielded{"sh", {"-c", "echo $$; cut -d' ' -f5 /proc/$$/stat"}, {}, "", true};
    auto apart = proc::run(shielded, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Null);
    ASSERT_TRUE(apart) << apart.error().message();
    std::vector<std::string_view> lines = split_lines(apart->out);
    ASSERT_EQ(lines.size(), 2u) << apart->out;
    EXPECT_EQ(lines[0], lines[1]);
}

/// The signals that a child of the process layer starts with ignored, read
/// by the shell it runs from its own status (which shells keep).
std::uint64_t ignored_in_child(bool shielded) {
    proc::Command command{"sh", {"-c", "sed -n 's/^SigIgn:\t//p' /proc/$$/status"}, {}, "",
                          shielded};
    auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Null);
    if (!done || !done->status.success()) throw std::runtime_error("cannot read SigIgn");
    return std::stoull(done->out, nullptr, 16);
}

bool has(std::uint64_t set, int signal) { return (set >> (signal - 1)) & 1u; }

// nohup's SIGHUP reaches git's children as it would from the shell; only the
// SIGPIPE that git-quill ignores for itself is reset. A shielded child,
// being in a background group, starts with the terminal's stop signals
// ignored: writing to the terminal (stty tostop) or setting it up must not
// stop it, also from a hook whose shell clears the signal mask.
TEST(InterruptGuard, ChildrenStartWithTheDispositionsTheyNeed) {
    struct sigaction ignore {}, hangup {}, pipe {}, now {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &hangup);
    ::sigaction(SIGPIPE, &ignore, &pipe);
    const std::uint64_t plain = ignored_in_child(false);
    const std::uint64_t shielded = ignored_in_child(true);
    EXPECT_TRUE(has(plain, SIGHUP));
    EXPECT_FALSE(has(plain, SIGPIPE));
    EXPECT_FALSE(has(plain, SIGTTOU));
    for (int signal : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) {
        EXPECT_FALSE(has(plain, signal) && signal != SIGHUP) << signal;
        EXPECT_TRUE(has(shielded, signal)) << signal;
    }
    EXPECT_TRUE(has(shielded, SIGTTOU));
    EXPECT_TRUE(has(shielded, SIGTTIN));
    EXPECT_FALSE(has(shielded, SIGPIPE));
    // Ignoring them is for the child alone.
    ::sigaction(SIGTTOU, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ::sigaction(SIGHUP, &hangup, nullptr);
    ::sigaction(SIGPIPE, &pipe, nullptr);
}

TEST(InterruptGuard, RestoresTheHandlingItFound) {
    struct sigaction ignore {}, fallback {}, hangup {}, interrupt {}, now {};
    ignore.sa_handler = SIG_IGN;
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGHUP, &ignore, &hangup);
    ::sigaction(SIGINT, &fallback, &interrupt);
    {
        proc::InterruptGuard guard;
        ::raise(SIGHUP);  // ignored before, so ignored now
        EXPECT_FALSE(guard.interrupted());
        ::sigaction(SIGINT, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_DFL);
        EXPECT_NE(now.sa_handler, SIG_IGN);
    }
    // Read what the guard left while putting the test's own handling back.
    ::sigaction(SIGHUP, &hangup, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::sigaction(SIGINT, &interrupt, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace quill::test
