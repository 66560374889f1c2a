#pragma once

// A sandbox with an author clone that publishes versions of a series, and
// helpers to look at origin and at reviewers' clones.

#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"

namespace quill::test {

class ReviewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.seed();
        author = sandbox.clone("author");
    }

    /// Commits a change in the author clone and publishes it as the next
    /// version of `series`; returns origin's tag object ID for it.
    std::string publish(const std::string& series, const std::string& version) {
        sandbox.commit(author, "file", series + " " + version + "\n", "work " + version);
        Outcome done = sandbox.quill(author, {"publish", series, "-m", "version " + version});
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out, "review/" + series + "/" + version + "\n");
        return origin_id("refs/tags/review/" + series + "/" + version);
    }

    /// The object ID of a reference in `dir` (origin when empty); "" when absent.
    std::string id_in(const fs::path& dir, const std::string& ref) const {
        Outcome done = sandbox.git(dir, {"rev-parse", "--verify", "--quiet", ref});
        std::string out = done.out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return done.status == 0 ? out : "";
    }
    std::string origin_id(const std::string& ref) const { return id_in(sandbox.origin(), ref); }

    /// The note that `reviewer` holds for `tag` in `dir`; "" when there is none.
    std::string note_in(const fs::path& dir, const std::string& reviewer,
                        const std::string& tag) const {
        Outcome done =
            sandbox.git(dir, {"notes", "--ref=refs/notes/reviews/" + reviewer, "show", tag});
        return done.status == 0 ? done.out : "";
    }

    Outcome reply(const fs::path& dir, const std::string& version, const std::string& reviewer,
                  const std::string& message, const Env& env = {}) const {
        return sandbox.quill(dir, {"reply", version, "--as", reviewer, "-m", message}, env);
    }

    /// Ends the series on origin with a state commit carrying `disposition`
    /// on its latest version `version` (tag `tag`), as land or close would.
    std::string record(const std::string& series, const std::string& version,
                       const std::string& tag, const std::string& disposition) {
        std::string head = origin_id("refs/quill/series/" + series);
        std::string commit = sandbox.git_ok(author, {"rev-parse", tag + "^{commit}"});
        std::string message = "quill-state 1\nversion " + series + "/" + version + "\ntag " + tag +
                              "\n" + disposition;
        std::string state = sandbox.git_ok(
            author, {"commit-tree", commit + "^{tree}", "-p", commit, "-p", head, "-m", message});
        sandbox.git_ok(author, {"push", "--quiet", "origin", state + ":refs/quill/series/" + series});
        return state;
    }

    /// The git children of quill runs since the last clear, without the
    /// leading configuration pair.
    std::vector<Args> commands() const {
        std::vector<Args> out;
        for (const GitCall& call : sandbox.calls()) out.push_back(call.command());
        return out;
    }

    Sandbox sandbox;
    fs::path author;
};

}  // namespace quill::test
