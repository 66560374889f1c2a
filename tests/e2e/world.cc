/*
 * Drives two clones against one origin and reads the results from the origin repository itself, so
 * a test sees what was stored there and not what a clone remembers. Series are published from
 * work, and main is moved from upstream. The free functions build the expected text of a lifecycle
 * record and judge the outcome of a command, with its full output in the failure message.
 */
#include "world.h"

namespace quill::test {

// Seeding comes before the clones, since publish and main_commit rely on origin/main being there.
World::World(const std::string& object_format) : sandbox(Sandbox::Options{object_format}) {
    sandbox.seed();
    work = sandbox.clone("work");
    upstream = sandbox.clone("upstream");
}

std::string World::publish(const std::string& series, const std::string& file,
                           const std::string& content) {
    // A non-zero status is an ordinary answer here, meaning that the branch does not exist yet, so
    // this calls git and not git_ok.
    if (sandbox.git(work, {"rev-parse", "--verify", "--quiet", "refs/heads/" + series}).status) {
        // Fetching first makes a new series start at origin's present main, including what
        // main_commit pushed. Later calls only check the branch out, so the series keeps its base.
        sandbox.git_ok(work, {"fetch", "--quiet", "origin"});
        sandbox.git_ok(work, {"checkout", "--quiet", "-b", series, "origin/main"});
    } else {
        sandbox.git_ok(work, {"checkout", "--quiet", series});
    }
    std::string reviewed = sandbox.commit(work, file, content, "work on " + series);
    Outcome published = quill({"publish", series, "-m", "version of " + series});
    // A failed publish is reported, but the commit is still returned and the test goes on.
    EXPECT_EQ(published.status, 0) << published.err;
    return reviewed;
}

std::string World::main_commit(const std::string& file, const std::string& content) {
    sandbox.git_ok(upstream, {"fetch", "--quiet", "origin"});
    // Drops whatever upstream had checked out, so the new commit sits directly on origin's main
    // and the push is a fast-forward.
    sandbox.git_ok(upstream, {"reset", "--quiet", "--hard", "origin/main"});
    std::string tip = sandbox.commit(upstream, file, content, "upstream " + file);
    sandbox.git_ok(upstream, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
    return tip;
}

std::string World::at_origin(const std::string& ref) const {
    return sandbox.origin_id(ref);
}

std::string World::record(const std::string& series) const {
    // The raw commit is its headers, a blank line and the message. The first double line feed ends
    // the headers, so the text after those two characters is the message.
    std::string raw = sandbox.git_ok(sandbox.origin(),
                                     {"cat-file", "commit", "refs/quill/series/" + series});
    // git_ok drops the final line feeds; the stored message has one.
    return raw.substr(raw.find("\n\n") + 2) + "\n";
}

std::vector<std::string> World::parents(const std::string& rev) const {
    std::vector<std::string> out;
    std::string line = sandbox.git_ok(sandbox.origin(), {"show", "-s", "--format=%P", rev});
    // Splits at single spaces: for "aa bb" start is 0, then 3, then 6, which ends the loop. A root
    // commit gives an empty line and so an empty list.
    for (std::size_t start = 0; start < line.size();) {
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string World::origin_refs() const {
    // Git sorts this listing by reference name, so two results are equal exactly when no reference
    // was added, removed or moved between them.
    return sandbox.git_ok(sandbox.origin(), {"for-each-ref", "--format=%(objectname) %(refname)"});
}

// For topic, 2, abc and D this gives the lines quill-state 1, version topic/v2, tag abc and D,
// each ended by a line feed. That matches the form World::record returns.
std::string state_message(const std::string& series, int version, const std::string& tag,
                          const std::string& disposition) {
    return "quill-state 1\nversion " + series + "/v" + std::to_string(version) + "\ntag " + tag +
           "\n" + disposition + "\n";
}

::testing::AssertionResult fails_with(const Outcome& outcome, const std::string& message) {
    std::string line = "git-quill: " + message + "\n";
    // The length is compared first because the subtraction is unsigned: with a shorter err it
    // would wrap around and compare would throw.
    bool ends = outcome.err.size() >= line.size() &&
                outcome.err.compare(outcome.err.size() - line.size(), line.size(), line) == 0;
    if (outcome.status == 1 && outcome.out.empty() && ends) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status " << outcome.status << "\nstdout: "
                                         << outcome.out << "\nstderr: " << outcome.err
                                         << "\nexpected last line: " << line;
}

::testing::AssertionResult succeeds_with(const Outcome& outcome, const std::string& out) {
    // Searches all of standard error for the program's prefix, so messages from git itself do not
    // count as a failure.
    bool quiet = outcome.err.find("git-quill:") == std::string::npos;
    if (outcome.status == 0 && outcome.out == out && quiet) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status " << outcome.status << "\nstdout: "
                                         << outcome.out << "\nstderr: " << outcome.err
                                         << "\nexpected stdout: " << out;
}

}  // namespace quill::test
