// Random concurrent histories with interrupts: several clients publish,
// reply, land and close the same series of one guarded origin, each run
// started as a shell starts a foreground job and signalled (SIGINT, SIGHUP,
// SIGTERM, SIGKILL to its process group) at a random moment, during its push
// too. After every run, once nothing of it is left running: origin is whole,
// no lock file is left on origin or in the clone, and the run ended as the
// manual says a run ends (and after a kill, its leftovers have the manual's
// way out). QUILL_STRESS_SCALE multiplies the number of runs (bench/stress.sh
// runs it at ten times).

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "served.h"
#include "support/text.h"

namespace quill::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 6;
constexpr int kRunsPerClient = 30;
constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM, SIGKILL};

int scale() {
    const char* text = std::getenv("QUILL_STRESS_SCALE");
    int value = text ? std::atoi(text) : 1;
    return value > 0 ? value : 1;
}

/// What the runs of one transport did, and what went wrong.
struct Tally {
    std::mutex mutex;
    int operations = 0;
    std::map<int, int> signals;  ///< signal -> how many were sent to a running group
    std::map<std::string, int> outcomes;
    std::vector<std::string> anomalies;

    void add(const std::string& outcome) {
        std::lock_guard lock(mutex);
        ++operations;
        ++outcomes[outcome];
    }
    void sent(int signal) {
        std::lock_guard lock(mutex);
        ++signals[signal];
    }
    void anomaly(const std::string& what) {
        std::lock_guard lock(mutex);
        anomalies.push_back(what);
    }
};

std::vector<std::string> locks_under(const fs::path& dir) {
    std::vector<std::string> locks;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(dir, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->path().extension() == ".lock") locks.push_back(it->path().string());
    }
    return locks;
}

/// What is wrong with origin as it is now; empty when it is whole: every
/// lifecycle head is a record of its series' latest tag, which origin has,
/// and no series has a tag without a lifecycle.
std::string origin_flaw(const Sandbox& sandbox) {
    const fs::path& origin = sandbox.origin();
    Outcome listed = sandbox.git(origin, {"for-each-ref", "--format=%(refname) %(objectname)",
                                          "refs/quill/series", "refs/tags/review"});
    if (listed.status != 0) return "cannot list origin: " + listed.err;
    std::map<std::string, std::string> refs;
    std::map<std::string, int> latest;
    for (std::string_view line : split_lines(listed.out)) {
        std::size_t space = line.find(' ');
        std::string name(line.substr(0, space));
        refs[name] = line.substr(space + 1);
        const std::string prefix = "refs/tags/review/";
        if (!name.starts_with(prefix)) continue;
        std::string rest = name.substr(prefix.size());
        std::size_t slash = rest.rfind("/v");
        int number = std::atoi(rest.c_str() + slash + 2);
        int& known = latest[rest.substr(0, slash)];
        known = std::max(known, number);
    }
    for (const auto& [series, number] : latest) {
        if (!refs.contains("refs/quill/series/" + series)) return series + " has tags without a lifecycle";
    }
    for (const auto& [name, id] : refs) {
        const std::string prefix = "refs/quill/series/";
        if (!name.starts_with(prefix)) continue;
        const std::string series = name.substr(prefix.size());
        Outcome raw = sandbox.git(origin, {"cat-file", "commit", id});
        if (raw.status != 0) return "cannot read " + name;
        const std::string message = raw.out.substr(raw.out.find("\n\n") + 2);
        const std::vector<std::string_view> lines = split_lines(message);
        const std::string version = "version " + series + "/v";
        if (lines.size() < 4 || !lines[1].starts_with(version) || !lines[2].starts_with("tag ")) {
            return name + " is no record";
        }
        const std::string number(lines[1].substr(version.size()));
        const std::string tag_ref = "refs/tags/review/" + series + "/v" + number;
        if (refs[tag_ref] != lines[2].substr(4)) return tag_ref + " is not the record's tag";
        if (std::to_string(latest[series]) != number) {
            return series + ": latest tag v" + std::to_string(latest[series]) + ", record v" + number;
        }
    }
    return "";
}

/// The same, asked again for a while: another client's push may be going in
/// at this moment (its locks held, its references half read); a flaw that
/// stays is one.
std::string lasting_flaw(const Sandbox& sandbox) {
    std::string flaw;
    for (int i = 0; i < 30; ++i) {
        flaw = origin_flaw(sandbox);
        std::vector<std::string> locks = locks_under(sandbox.origin());
        if (flaw.empty() && !locks.empty()) flaw = "lock file on origin: " + locks.front();
        if (flaw.empty()) return flaw;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return flaw;
}

/// The state of SERIES on origin: its latest version (0: none) and whether
/// its lifecycle has ended.
std::pair<int, bool> series_state(const Sandbox& sandbox, const std::string& series) {
    const fs::path& origin = sandbox.origin();
    Outcome head = sandbox.git(origin, {"rev-parse", "--verify", "--quiet", "refs/quill/series/" + series});
    if (head.status != 0) return {0, false};
    Outcome raw = sandbox.git(origin, {"cat-file", "commit", std::string(trim_trailing_newlines(head.out))});
    const std::string message = raw.out.substr(raw.out.find("\n\n") + 2);
    const std::vector<std::string_view> lines = split_lines(message);
    if (lines.size() < 4) return {0, false};
    const std::string version = "version " + series + "/v";
    return {std::atoi(std::string(lines[1].substr(version.size())).c_str()), lines[3] != "open"};
}

/// One run of git-quill in `dir` through the reaper, signalled after `delay`
/// with `signal` (0: none); whether the signal met the run is returned in
/// `met`.
Outcome signalled_run(const Sandbox& sandbox, const fs::path& dir, const Args& args, int signal,
                      std::chrono::milliseconds delay, bool& met) {
    const fs::path pidfile = dir.parent_path() / (dir.filename().string() + ".pid");
    std::error_code ignored;
    fs::remove(pidfile, ignored);
    std::string script = "exec '" + std::string(QUILL_REAPER) + "' '" + pidfile.string() + "' '" +
                         QUILL_BINARY + "'";
    for (const std::string& arg : args) script += " '" + arg + "'";
    met = false;
    std::atomic<bool> done = false;
    std::thread signaller([&] {
        if (signal == 0) return;
        const auto at = Clock::now() + delay;
        pid_t pid = 0;
        while (!done && (pid == 0 || Clock::now() < at)) {
            if (pid == 0 && fs::exists(pidfile)) pid = std::atoi(read_file(pidfile).c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!done && pid > 0) met = ::kill(-pid, signal) == 0;
    });
    Outcome run = sandbox.shell(dir, script, sandbox.quill_environment({{"QUILL_GIT_LOG", ""}}));
    done = true;
    signaller.join();
    return run;
}

/// The way out that the manual gives for what a killed publish leaves: the
/// local tag of a version that origin lacks (or names otherwise) goes.
void remove_leftover_tag(const Sandbox& sandbox, const fs::path& dir, const Args& args,
                         const std::string& err) {
    std::string tag = "review/" + args[1];
    if (std::size_t at = err.find("tag 'review/"); at != std::string::npos) {
        std::size_t start = at + 5;
        tag = err.substr(start, err.find('\'', start) - start);
    }
    sandbox.git(dir, {"tag", "-d", tag});
}

/// Sorts a run's end into the outcomes the manual allows; "" for anything
/// else. `killed` tells whether a run of this clone was killed before.
std::string outcome_of(const Outcome& run, int signal, bool met, bool killed) {
    const bool sent = met && signal != 0;
    if (run.err.find("git-quill-guard:") != std::string::npos) return "";
    // "cannot lock ref …: File exists" alone is no anomaly: git says so to
    // the loser that meets a concurrent push's lock. A lock that stays is
    // found by the checks after the run.
    if (run.err.find("(signal:") != std::string::npos) return "";
    if (run.status == 0) return sent ? "succeeded though signalled" : "succeeded";
    if (sent && run.status == 128 + signal) return "ended by the signal";
    if (run.status != 1) return "";
    const std::string report = run.err.substr(run.err.rfind("git-quill: ") + 11);
    const std::string lost = "git -c failed (exit code: 1)";
    const std::vector<std::pair<std::string, std::string>> allowed = {
        {"publish not confirmed: interrupted; check origin before retrying\n", "rolled back"},
        {"publish not confirmed: " + lost + "; check origin before retrying\n", "lost a race"},
        {"landing not confirmed: " + lost, "lost a race"},
        {lost + "\n", "lost a race"},
        {"series is terminal; publish follow-up work as a new series\n", "series ended meanwhile"},
        {"not the latest published version\n", "series moved meanwhile"},
        // origin lists its references one after another: a listing taken
        // while another client's push goes in can pair the old lifecycle
        // head with the new tag, or a new series' head with no tag yet.
        // origin itself is whole (checked after every run, and this one's
        // rerun works).
        {"", "read origin while a push went in"},
    };
    for (const auto& [text, name] : allowed) {
        if (text.empty()) {
            if (report.ends_with(": lifecycle head disagrees with latest published tag; reconcile "
                                 "before continuing\n") ||
                report.ends_with("series head without published tag\n")) {
                return name;
            }
        } else if (report.starts_with(text)) {
            return text.starts_with("publish not confirmed: interrupted") && !sent ? "" : name;
        }
    }
    if (killed && (report == "git tag failed (exit code: 128)\n" ||
                   report == "local reviewed tag differs from origin\n" ||
                   (report.starts_with("local refs/tags/review/") &&
                    report.ends_with(" differs from origin\n")))) {
        return "a killed publish's tag, removed as the manual says";
    }
    return "";
}

/// QUILL_STRESS_SEED, or a fresh one (printed, to run the same again).
unsigned seed() {
    const char* text = std::getenv("QUILL_STRESS_SEED");
    return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : std::random_device()();
}

/// The local review tags of SERIES that origin lacks or names otherwise.
std::set<std::string> strays(const Sandbox& sandbox, const fs::path& dir, const std::string& series) {
    const Args list = {"for-each-ref", "--format=%(refname) %(objectname)", "refs/tags/review/" + series};
    const std::string here = sandbox.git(dir, list).out, there = sandbox.git(sandbox.origin(), list).out;
    std::set<std::string> found;
    for (std::string_view line : split_lines(here)) {
        if (there.find(std::string(line) + "\n") == std::string::npos) {
            found.insert(std::string(line.substr(0, line.find(' '))));
        }
    }
    return found;
}

void client(Sandbox& sandbox, const fs::path& dir, int number, int runs, unsigned base,
            Tally& tally) {
    std::mt19937 random(base + static_cast<unsigned>(number));
    const std::string reviewer = "c" + std::to_string(number);
    bool killed = false;
    for (int run = 0; run < runs; ++run) {
        // The first series that is still open (or new); the second at times.
        std::string series;
        int latest = 0;
        for (int k = 0, skipped = 0; series.empty(); ++k) {
            auto [version, ended] = series_state(sandbox, "s" + std::to_string(k));
            if (ended) continue;
            if (skipped++ == 0 && random() % 4 == 0) continue;
            series = "s" + std::to_string(k);
            latest = version;
        }
        Args args;
        const std::string version = series + "/v" + std::to_string(latest);
        const auto pick = static_cast<unsigned>(random() % 100);
        if (latest == 0 || pick < 40) {
            sandbox.commit(dir, reviewer + "-" + std::to_string(run) + ".txt", "run\n");
            args = {"publish", series, "-m", "run " + std::to_string(run)};
        } else if (pick < 75) {
            args = {"reply", version, "--as", reviewer, "-m", "Verdict: approve"};
        } else if (pick < 88) {
            args = {"land", version, "--into", "main"};
        } else {
            args = {"close", version, "-m", "done"};
        }
        const std::set<std::string> strays_before = strays(sandbox, dir, series);
        const int signal = random() % 4 == 0 ? 0 : kSignals[random() % 4];
        const auto delay = std::chrono::milliseconds(random() % 300);
        bool met = false;
        Outcome done = signalled_run(sandbox, dir, args, signal, delay, met);
        if (met) tally.sent(signal);
        const std::string trace = reviewer + " run " + std::to_string(run) + " (" + args[0] + " " +
                                  args[1] + (met ? ", signal " + std::to_string(signal) : "") + "): ";
        const std::string outcome = outcome_of(done, signal, met, killed);
        if (outcome.empty()) {
            tally.anomaly(trace + "status " + std::to_string(done.status) + "\n" + done.err);
        } else {
            tally.add(outcome);
        }
        if (outcome.starts_with("a killed publish")) remove_leftover_tag(sandbox, dir, args, done.err);
        // What a kill left can meet any later run of this clone.
        if (met && signal == SIGKILL) killed = true;
        if (args[0] == "publish" && outcome == "rolled back") {
            for (const std::string& tag : strays(sandbox, dir, series)) {
                if (!strays_before.contains(tag)) {
                    tally.anomaly(trace + "tag left: " + tag + "\n" + done.out + done.err);
                }
            }
        }
        for (const std::string& lock : locks_under(dir / ".git")) tally.anomaly(trace + "lock left: " + lock);
        if (std::string flaw = lasting_flaw(sandbox); !flaw.empty()) tally.anomaly(trace + flaw);
    }
}

class InterruptStress : public ::testing::TestWithParam<Transport> {};

TEST_P(InterruptStress, OriginStaysWholeAndNothingStaysLocked) {
    SKIP_UNLESS_SERVED(GetParam());
    if (Sandbox::guarded()) GTEST_SKIP() << "guards its origin itself";
    Served served(GetParam());
    Sandbox& sandbox = served.sandbox;
    Sandbox::guard_origin(sandbox.origin());
    // git's automatic gc (after the test's own commits, after a push on
    // origin) runs in the foreground: detached, it would hold gc.log.lock
    // while the run is being looked at.
    sandbox.git_ok(sandbox.origin(), {"config", "gc.autoDetach", "false"});
    std::vector<fs::path> clones;
    for (int i = 0; i < kClients; ++i) {
        clones.push_back(served.clone("c" + std::to_string(i)));
        sandbox.git_ok(clones.back(), {"config", "gc.autoDetach", "false"});
    }

    Tally tally;
    const int runs = kRunsPerClient * scale();
    const unsigned base = seed();
    std::cout << "[ stress   ] QUILL_STRESS_SEED=" << base << "\n";
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] { client(sandbox, clones[i], i, runs, base, tally); });
    }
    for (std::thread& thread : threads) thread.join();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started);

    // Every clone's next command works.
    for (int i = 0; i < kClients; ++i) {
        Outcome listed = sandbox.quill(clones[i], {"list", "--open"});
        EXPECT_EQ(listed.status, 0) << listed.err;
    }
    int signals = 0;
    std::string figures;
    for (const auto& [signal, count] : tally.signals) {
        signals += count;
        figures += " SIG" + std::string(sigabbrev_np(signal)) + " " + std::to_string(count);
    }
    std::cout << "[ stress   ] " << transport_name(GetParam()) << ": " << tally.operations +
                     static_cast<int>(tally.anomalies.size())
              << " operations by " << kClients << " clients in " << seconds.count() << " s, "
              << signals << " signals met a run (" << figures << " ), anomalies: "
              << tally.anomalies.size() << "\n";
    for (const auto& [outcome, count] : tally.outcomes) {
        std::cout << "[ stress   ]   " << outcome << ": " << count << "\n";
    }
    for (const std::string& anomaly : tally.anomalies) ADD_FAILURE() << anomaly;
}

INSTANTIATE_TEST_SUITE_P(Transports, InterruptStress,
                         ::testing::Values(Transport::Path, Transport::Daemon),
                         [](const auto& p) { return transport_name(p.param); });

}  // namespace
}  // namespace quill::test
