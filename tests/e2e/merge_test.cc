/*
 * Drives merge() against a real repository and compares its answer with that of plain git.
 * Diverged prepares two sides that git has to merge and keeps their commit IDs. The tests save the
 * references first, run merge() in a lambda whose guards end with the call, and then check the
 * result or error text and that no reference moved. Where the log is read, it must be cleared just
 * before the call, because the expected command lists are exact.
 */
#include "review/merge.h"

#include <gtest/gtest.h>

#include "support.h"
#include "world.h"

namespace quill::test {
namespace {

// Only a label here: merge() puts it into its messages, while the commits to join come from the
// two IDs passed beside it.
const std::string kVersion = "topic/v1";

/// A topic commit in work and a diverging main, both in work's object store.
struct Diverged {
    // The topic branch starts before work fetches, so it lacks the new main commits and the
    // histories really diverge. Each loop keeps the ID of its last commit: with {"z.txt", "a.txt"}
    // two commits are made and reviewed names the one that adds a.txt. An empty list would leave
    // that ID empty.
    explicit Diverged(const std::vector<std::string>& files = {"topic.txt"},
                      const std::vector<std::string>& main_files = {"main.txt"}) {
        for (const auto& file : main_files) tip = world.main_commit(file, "main side\n");
        world.sandbox.git_ok(world.work, {"checkout", "--quiet", "-b", "topic"});
        for (const auto& file : files) {
            reviewed = world.sandbox.commit(world.work, file, "topic side\n");
        }
        // merge-tree can only join commits it finds locally, so main's side has to be brought in
        // last.
        world.sandbox.git_ok(world.work, {"fetch", "--quiet", "origin"});
    }

    /// Every reference of work and of origin.
    std::string refs() const {
        return world.sandbox.git_ok(world.work, {"for-each-ref"}) + "\n" + world.origin_refs();
    }

    /// What real git's merge-tree answers, line by line.
    std::vector<std::string> merge_tree() const {
        // git() and not git_ok(), because merge-tree exits with a non-zero status on a conflict
        // and that answer is wanted too.
        Outcome done = world.sandbox.git(world.work, {"merge-tree", "--write-tree", "--name-only",
                                                      "--no-messages", tip, reviewed});
        std::vector<std::string> lines;
        // Text after the last newline is dropped, which is fine as merge-tree ends each line with
        // one: "T\na.txt\n" gives {"T", "a.txt"}. The first entry is the tree ID, the rest are
        // conflicted paths.
        for (std::size_t start = 0, end; (end = done.out.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(done.out.substr(start, end - start));
        }
        return lines;
    }

    std::vector<Args> calls() const {
        std::vector<Args> out;
        for (const GitCall& call : world.sandbox.calls()) out.push_back(call.command());
        return out;
    }

    World world;
    std::string tip;
    std::string reviewed;
};

TEST(Merge, CleanMergeHasTipThenReviewedAndTheMessageAsTyped) {
    Diverged repo;
    std::string before = repo.refs();
    std::string tree = repo.merge_tree().at(0);
    for (std::string branch : {"main", "refs/heads/main"}) {
        SCOPED_TRACE(branch);
        // Without this the second round would also see the calls of the first.
        repo.world.sandbox.clear_log();
        Result<std::string> merged = [&] {
            InSandbox in(repo.world.sandbox, repo.world.work);
            LoggedGit logged(repo.world.sandbox);
            return merge(kVersion, branch, repo.tip, repo.reviewed);
        }();
        ASSERT_TRUE(merged) << merged.error().message();

        std::string message = "Merge topic/v1 into " + branch;
        // The order of the two -p options counts: the first parent is main's tip, so a
        // first-parent walk stays on main.
        std::vector<Args> expected = {
            {"rev-parse", "--is-shallow-repository"},
            {"merge-tree", "--write-tree", "--name-only", "--no-messages", repo.tip, repo.reviewed},
            {"commit-tree", tree, "-p", repo.tip, "-p", repo.reviewed, "-m", message},
        };
        EXPECT_EQ(repo.calls(), expected);
        const Sandbox& sandbox = repo.world.sandbox;
        EXPECT_EQ(sandbox.git_ok(repo.world.work, {"show", "-s", "--format=%P%n%T%n%B", *merged}),
                  repo.tip + " " + repo.reviewed + "\n" + tree + "\n" + message);
        // The new commit exists as an object only; merge() leaves it to its caller to point a
        // reference at it.
        EXPECT_EQ(repo.refs(), before);
    }
}

TEST(Merge, ShallowRepositoryIsRefusedBeforeMergeTree) {
    Diverged repo;
    Sandbox& sandbox = repo.world.sandbox;
    // Publishing topic puts both commits into the shallow clone, so the refusal cannot come from a
    // missing object.
    sandbox.git_ok(repo.world.work, {"push", "--quiet", "origin", "topic"});
    fs::path shallow = sandbox.root() / "shallow";
    sandbox.git_ok(sandbox.root(), {"clone", "--quiet", "--depth", "1", "--no-single-branch",
                                    "file://" + sandbox.origin().string(), shallow.string()});
    std::string before = sandbox.git_ok(shallow, {"for-each-ref"});
    sandbox.clear_log();
    Result<std::string> merged = [&] {
        InSandbox in(sandbox, shallow);
        LoggedGit logged(sandbox);
        return merge(kVersion, "main", repo.tip, repo.reviewed);
    }();
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().message(),
              "cannot merge with incomplete history; fetch full history and retry");
    std::vector<Args> only_check = {{"rev-parse", "--is-shallow-repository"}};
    EXPECT_EQ(repo.calls(), only_check);
    EXPECT_EQ(sandbox.git_ok(shallow, {"for-each-ref"}), before);
}

// Both sides add the same two files with different text, in opposite orders, so the order in the
// message has to be merge-tree's own and not that of the commits.
TEST(Merge, ConflictNamesThePathsInMergeTreeOrder) {
    Diverged repo({"z.txt", "a.txt"}, {"a.txt", "z.txt"});
    std::vector<std::string> answer = repo.merge_tree();
    // One tree ID and two paths; the message below indexes entries 1 and 2.
    ASSERT_EQ(answer.size(), 3u);
    std::string before = repo.refs();
    repo.world.sandbox.clear_log();
    Result<std::string> merged = [&] {
        InSandbox in(repo.world.sandbox, repo.world.work);
        LoggedGit logged(repo.world.sandbox);
        return merge(kVersion, "refs/heads/main", repo.tip, repo.reviewed);
    }();
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().message(),
              "merge conflict landing topic/v1 into refs/heads/main: " + answer[1] + ", " +
                  answer[2] +
                  "\nResolve on a patch branch and publish a new version. Nothing pushed.");
    EXPECT_EQ(repo.calls().size(), 2u) << "no commit-tree after a conflict";
    EXPECT_EQ(repo.refs(), before);
}

TEST(Merge, OtherFailureCarriesGitsTrimmedStandardError) {
    Diverged repo;
    const Sandbox& sandbox = repo.world.sandbox;
    // commit-tree without -p makes a root commit. It has the reviewed tree but shares no ancestor
    // with tip, which merge-tree rejects as an error and not as a conflict.
    std::string unrelated = sandbox.git_ok(
        repo.world.work, {"commit-tree", repo.reviewed + "^{tree}", "-m", "unrelated root"});
    std::string before = repo.refs();
    Result<std::string> merged = [&] {
        InSandbox in(sandbox, repo.world.work);
        return merge(kVersion, "main", repo.tip, unrelated);
    }();
    ASSERT_FALSE(merged);
    // Git's own advice on the graft file (which merge-tree reads before
    // the "-c" that would silence it) is no part of the message.
    EXPECT_EQ(merged.error().message(),
              "cannot merge topic/v1 into main: fatal: refusing to merge unrelated histories");
    EXPECT_EQ(repo.refs(), before);
}

}  // namespace
}  // namespace quill::test
