#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <map>
#include <regex>
#include <thread>

#include "served.h"

namespace quill::test {
namespace {

// Many clones run git-quill against one origin at the same moment, round
// after round. Whoever is told that a change went through must find it on
// origin; whoever is told that it did not must find nothing of theirs there
// and nothing left over at home.

constexpr int kClones = 8;
constexpr int kRounds = 10;

struct Job {
    fs::path dir;
    Args args;
    int delay_ms = 0;  ///< after the common start, so that some rounds interleave less
};

/// Starts every run at once (threads released together) and collects them.
/// Each clone writes as a user of its own, as different people would: two
/// runs of one user in the same second write byte-identical state commits.
std::vector<Outcome> at_once(const Sandbox& sandbox, const std::vector<Job>& runs) {
    std::vector<Outcome> outcomes(runs.size());
    std::latch start(static_cast<std::ptrdiff_t>(runs.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        threads.emplace_back([&, i] {
            // A log of its own: the wrapper's records of concurrent runs would interleave.
            const std::string user = runs[i].dir.filename().string();
            Env env = {{"QUILL_GIT_LOG", (runs[i].dir.string() + ".git-calls")},
                       {"GIT_AUTHOR_NAME", user},
                       {"GIT_AUTHOR_EMAIL", user + "@example.com"},
                       {"GIT_COMMITTER_NAME", user},
                       {"GIT_COMMITTER_EMAIL", user + "@example.com"}};
            start.arrive_and_wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(runs[i].delay_ms));
            outcomes[i] = sandbox.quill(runs[i].dir, runs[i].args, env);
        });
    }
    for (std::thread& thread : threads) thread.join();
    return outcomes;
}

/// Counts of the failure reports, for the record of a race.
std::string tally(const std::map<std::string, int>& reports) {
    std::string text;
    for (const auto& [report, count] : reports) text += "  " + std::to_string(count) + " x " + report + "\n";
    return text;
}

/// A failure report with the object IDs and lease details cut off, so that
/// equal causes count together.
std::string cause(const Outcome& run) {
    std::string text = report(run);
    return text.substr(0, std::min(text.find(" ("), text.find(": git")));
}

class Race : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        SKIP_UNLESS_SERVED(GetParam());
        world = std::make_unique<Served>(GetParam());
        for (int i = 0; i < kClones; ++i) clones.push_back(world->clone("clone" + std::to_string(i)));
    }
    std::unique_ptr<Served> world;
    std::vector<fs::path> clones;
};

// Eight clones publish the same series at once, ten rounds long.
TEST_P(Race, PublishesOfOneSeries) {
    Sandbox& sandbox = world->sandbox;
    const std::regex confirmed("review/topic/v([0-9]+)\n");
    std::map<std::uint64_t, std::pair<int, std::string>> winners;  // version: clone, tag
    std::map<std::string, int> losses;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Job> runs;
        std::vector<std::string> before, heads;
        for (int i = 0; i < kClones; ++i) {
            heads.push_back(sandbox.commit(clones[i], "work" + std::to_string(i),
                                           std::to_string(round) + "\n"));
            before.push_back(references(sandbox, clones[i]));
            runs.push_back({clones[i], {"publish", "topic", "-m", "round " + std::to_string(round)},
                            (i * round) % 5 * 40});
        }
        std::vector<Outcome> outcomes = at_once(sandbox, runs);
        int won = 0;
        for (int i = 0; i < kClones; ++i) {
            const Outcome& run = outcomes[i];
            std::smatch match;
            if (run.status == 0) {
                ASSERT_TRUE(std::regex_match(run.out, match, confirmed)) << run.out;
                std::uint64_t version = std::stoull(match[1]);
                std::string ref = "refs/tags/review/topic/v" + match[1].str();
                std::string tag = sandbox.git_ok(clones[i], {"rev-parse", ref});
                EXPECT_TRUE(winners.emplace(version, std::pair{i, tag}).second)
                    << "version " << version << " confirmed twice";
                EXPECT_EQ(world->at_origin(ref), tag) << "confirmed but not on origin";
                EXPECT_EQ(sandbox.git_ok(clones[i], {"rev-parse", ref + "^{commit}"}), heads[i]);
                ++won;
            } else {
                EXPECT_TRUE(fails_once(run));
                EXPECT_EQ(run.out, "");
                // The loser's tag is rolled back; nothing else moved.
                EXPECT_EQ(references(sandbox, clones[i]), before[i]);
                ++losses[cause(run)];
            }
        }
        EXPECT_GE(won, 1);

        // origin holds exactly the confirmed versions, numbered without gaps,
        // and its lifecycle head agrees with the latest tag.
        std::string tags = sandbox.git_ok(
            sandbox.origin(), {"for-each-ref", "--format=%(refname) %(objectname)", "refs/tags/review/topic/"});
        std::string expected;
        std::map<std::string, std::string> by_name;
        for (const auto& [version, winner] : winners) {
            by_name["refs/tags/review/topic/v" + std::to_string(version)] = winner.second;
        }
        for (const auto& [ref, tag] : by_name) expected += (expected.empty() ? "" : "\n") + ref + " " + tag;
        EXPECT_EQ(tags, expected);
        ASSERT_FALSE(winners.empty());
        EXPECT_EQ(winners.rbegin()->first, winners.size());
        Outcome status = sandbox.quill(clones[round % kClones], {"status", "topic"});
        EXPECT_EQ(status.status, 0) << status.err;
        EXPECT_TRUE(status.out.starts_with("latest published: topic/v" +
                                           std::to_string(winners.size()) + "\n"))
            << status.out;
    }

    // The lifecycle chain has one state commit per confirmed version, newest
    // first, each naming that version's tag.
    std::string state = world->at_origin("refs/quill/series/topic");
    for (std::uint64_t version = winners.size(); version >= 1; --version) {
        std::string message = sandbox.git_ok(sandbox.origin(), {"log", "-1", "--format=%B", state});
        EXPECT_TRUE(message.starts_with("quill-state 1\nversion topic/v" + std::to_string(version) +
                                        "\ntag " + winners[version].second + "\nopen"))
            << message;
        Outcome previous = sandbox.git(sandbox.origin(), {"rev-parse", "--verify", "--quiet", state + "^2"});
        EXPECT_EQ(previous.status == 0, version > 1);
        state = previous.out.substr(0, previous.out.find('\n'));
    }
    std::cout << "[ race     ] " << kClones << " clones x " << kRounds << " rounds: " << winners.size()
              << " confirmed, failures:\n" << tally(losses);
}

/// Publishes a change on top of origin's main from `dir` as SERIES/v1;
/// returns the published commit.
std::string publish_on_main(Served& world, const fs::path& dir, const std::string& series) {
    Sandbox& sandbox = world.sandbox;
    sandbox.git_ok(dir, {"fetch", "--quiet", "origin", "refs/heads/main"});
    sandbox.git_ok(dir, {"checkout", "--quiet", "--detach", "FETCH_HEAD"});
    return world.publish(dir, series, series + ".txt", series + "\n");
}

/// Moves origin's main on by one commit of another file, from `dir`.
std::string advance_main(Served& world, const fs::path& dir, const std::string& file) {
    Sandbox& sandbox = world.sandbox;
    sandbox.git_ok(dir, {"fetch", "--quiet", "origin", "refs/heads/main"});
    sandbox.git_ok(dir, {"checkout", "--quiet", "--detach", "FETCH_HEAD"});
    std::string commit = sandbox.commit(dir, file, "meanwhile\n", "meanwhile");
    sandbox.git_ok(dir, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
    return commit;
}

// Eight clones land the same series at once; every other round needs a merge.
TEST_P(Race, LandsOfOneSeries) {
    Sandbox& sandbox = world->sandbox;
    std::map<std::string, int> losses;
    int repeats = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string series = "land" + std::to_string(round);
        SCOPED_TRACE(series);
        std::string reviewed = publish_on_main(*world, clones[0], series);
        bool merge = round % 2 == 1;
        if (merge) advance_main(*world, clones[1], "meanwhile" + std::to_string(round));
        std::string tip = world->at_origin("refs/heads/main");

        std::vector<Job> jobs;
        std::vector<std::string> before, tip_then;
        for (const fs::path& clone : clones) {
            before.push_back(references(sandbox, clone, false));
            tip_then.push_back(sandbox.git_ok(clone, {"rev-parse", "refs/remotes/origin/main"}));
            jobs.push_back({clone, {"land", series + "/v1", "--into", "main"}});
        }
        std::vector<Outcome> outcomes = at_once(sandbox, jobs);
        const std::regex landed("landed " + series + "/v1 \\((fast-forward|merge)\\) on origin "
                                "refs/heads/main at ([0-9a-f]+)\n");
        std::string landing;
        int lands = 0;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            const Outcome& run = outcomes[i];
            std::smatch match;
            if (run.status == 0 && std::regex_match(run.out, match, landed)) {
                ++lands;
                landing = match[2];
                EXPECT_EQ(match[1], merge ? "merge" : "fast-forward");
            } else if (run.status == 0) {
                EXPECT_EQ(run.out, "already landed " + series + "/v1 on origin refs/heads/main\n");
                ++repeats;
            } else {
                EXPECT_TRUE(fails_once(run));
                ++losses[cause(run)];
            }
            // land writes no local reference, whatever happened. git's push
            // may refresh the remote-tracking branch, only ever to origin's tip.
            EXPECT_EQ(references(sandbox, clones[i], false), before[i]);
            std::string tracking = sandbox.git_ok(clones[i], {"rev-parse", "refs/remotes/origin/main"});
            EXPECT_TRUE(tracking == world->at_origin("refs/heads/main") || tracking == tip_then[i]);
        }
        ASSERT_EQ(lands, 1);
        // main moved once, to the announced landing commit.
        EXPECT_EQ(world->at_origin("refs/heads/main"), landing);
        if (merge) {
            EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"rev-parse", landing + "^1", landing + "^2"}),
                      tip + "\n" + reviewed);
        } else {
            EXPECT_EQ(landing, reviewed);
            EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"rev-parse", landing + "^"}), tip);
        }
        Outcome status = sandbox.quill(clones[round % kClones], {"status", series});
        EXPECT_EQ(status.status, 0) << status.err;
        EXPECT_NE(status.out.find("\nlanding commit: " + landing + "\n"), std::string::npos)
            << status.out;
    }
    std::cout << "[ race     ] " << kClones << " clones x " << kRounds << " rounds: "
              << kRounds << " landed, " << repeats << " saw the earlier landing, failures:\n"
              << tally(losses);
}

// Half of the clones land a series while the other half close it.
TEST_P(Race, LandAgainstClose) {
    Sandbox& sandbox = world->sandbox;
    std::map<std::string, int> losses;
    std::map<std::string, int> ends;
    for (int round = 0; round < kRounds; ++round) {
        const std::string series = "contested" + std::to_string(round);
        SCOPED_TRACE(series);
        std::string reviewed = publish_on_main(*world, clones[0], series);
        std::string tip = world->at_origin("refs/heads/main");
        std::vector<Job> jobs;
        for (int i = 0; i < kClones; ++i) {
            if (i % 2 == 0) jobs.push_back({clones[i], {"land", series + "/v1", "--into", "main"}});
            else jobs.push_back({clones[i], {"close", series + "/v1", "-m", "not wanted"}});
        }
        std::vector<Outcome> outcomes = at_once(sandbox, jobs);
        int lands = 0, closes = 0;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            const Outcome& run = outcomes[i];
            if (run.status == 0 && run.out.starts_with("landed ")) ++lands;
            else if (run.status == 0 && run.out == "closed " + series + "/v1\n") ++closes;
            else if (run.status == 0) EXPECT_TRUE(run.out.starts_with("already landed ")) << run.out;
            else {
                EXPECT_TRUE(fails_once(run));
                ++losses[cause(run)];
            }
        }
        // One of the two ends, never both, and origin shows that one.
        EXPECT_EQ(lands + closes, 1);
        Outcome status = sandbox.quill(clones[1], {"status", series});
        EXPECT_EQ(status.status, 0) << status.err;
        if (lands == 1) {
            EXPECT_NE(status.out.find("disposition: landed\n"), std::string::npos) << status.out;
            EXPECT_EQ(world->at_origin("refs/heads/main"), reviewed);
            ++ends["landed"];
        } else {
            EXPECT_NE(status.out.find("disposition: closed\nreason: not wanted\n"), std::string::npos)
                << status.out;
            EXPECT_EQ(world->at_origin("refs/heads/main"), tip);
            ++ends["closed"];
        }
    }
    std::cout << "[ race     ] " << kClones << " clones x " << kRounds << " rounds:\n" << tally(ends)
              << " failures:\n" << tally(losses);
}

// One reviewer replies from two clones at the same moment.
TEST_P(Race, RepliesOfOneReviewer) {
    Sandbox& sandbox = world->sandbox;
    world->publish(clones[0], "topic", "topic.txt", "topic\n");
    const std::string tag = world->at_origin("refs/tags/review/topic/v1");
    const std::string notes = "refs/notes/reviews/qa";
    const std::vector<fs::path> twins = {clones[1], clones[2]};
    std::vector<std::string> kept;  // every message that origin confirmed
    std::map<std::string, int> losses;
    int both = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Job> jobs;
        std::vector<std::string> messages;
        for (std::size_t i = 0; i < twins.size(); ++i) {
            messages.push_back("round " + std::to_string(round) + " from twin " + std::to_string(i));
            jobs.push_back({twins[i], {"reply", "topic/v1", "--as", "qa", "-m", messages[i]},
                            static_cast<int>(i) * (round % 4) * 60});
        }
        std::vector<Outcome> outcomes = at_once(sandbox, jobs);
        int confirmed = 0;
        for (std::size_t i = 0; i < twins.size(); ++i) {
            if (outcomes[i].status == 0) {
                kept.push_back(messages[i]);
                ++confirmed;
                continue;
            }
            EXPECT_TRUE(fails_once(outcomes[i]));
            ++losses[cause(outcomes[i])];
            // The refused note stays at home, unpushed; the next reply from
            // there reports the divergence rather than overwrite origin.
            std::string local = sandbox.git(twins[i], {"notes", "--ref=" + notes, "show", tag}).out;
            EXPECT_NE(local.find(messages[i]), std::string::npos) << local;
            std::string origin_tip = world->at_origin(notes);
            std::string local_tip = sandbox.git_ok(twins[i], {"rev-parse", notes});
            Outcome again = sandbox.quill(twins[i], {"reply", "topic/v1", "--as", "qa", "-m", "again"});
            EXPECT_TRUE(fails_once(again));
            EXPECT_EQ(report(again), "divergent " + notes + "; reconcile notes before replying");
            EXPECT_EQ(world->at_origin(notes), origin_tip);
            EXPECT_EQ(sandbox.git_ok(twins[i], {"rev-parse", notes}), local_tip);
            // The reviewer reconciles by taking origin's notes.
            sandbox.git_ok(twins[i], {"update-ref", notes, origin_tip});
        }
        EXPECT_GE(confirmed, 1);
        both += confirmed == 2 ? 1 : 0;
        // Nothing confirmed is lost, nothing unconfirmed is on origin.
        std::string note = sandbox.git_ok(sandbox.origin(), {"notes", "--ref=" + notes, "show", tag});
        for (const std::string& message : kept) {
            EXPECT_NE(("\n" + note + "\n").find("\n" + message + "\n"), std::string::npos) << message << " lost from:\n" << note;
        }
        std::size_t replies = 0;
        for (std::size_t at = 0; (at = note.find(" from twin ", at)) != std::string::npos; ++at) ++replies;
        EXPECT_EQ(replies, kept.size()) << note;
    }
    std::cout << "[ race     ] 2 clones x " << kRounds << " rounds: " << kept.size()
              << " replies confirmed, " << both << " rounds with both, failures:\n" << tally(losses);
}

INSTANTIATE_TEST_SUITE_P(Transports, Race,
                         ::testing::Values(Transport::Path, Transport::Daemon, Transport::Http),
                         [](const auto& p) { return transport_name(p.param); });

}  // namespace
}  // namespace quill::test
