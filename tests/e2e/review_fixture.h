#pragma once

// A sandbox with an author clone that publishes versions of a series, and
// helpers to look at origin and at reviewers' clones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"

namespace quill::test {

/// One world of its own: tests that need several build one per case.
struct Review {
    Review() {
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
        return sandbox.object_id(dir, ref);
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

    /// Writes a state commit naming `version` (tag `tag`) with `disposition`
    /// and pushes it as origin's lifecycle head, as land or close would.
    std::string record(const std::string& series, const std::string& version,
                       const std::string& tag, const std::string& disposition,
                       const Env& env = {}) {
        std::string head = origin_id("refs/quill/series/" + series);
        std::string commit = sandbox.git_ok(author, {"rev-parse", tag + "^{commit}"});
        std::string message = "quill-state 1\nversion " + series + "/" + version + "\ntag " + tag +
                              "\n" + disposition;
        std::string state = sandbox.git_ok(
            author, {"commit-tree", commit + "^{tree}", "-p", commit, "-p", head, "-m", message}, env);
        sandbox.git_ok(author, {"push", "--quiet", "origin", state + ":refs/quill/series/" + series});
        return state;
    }

    /// The git children of quill runs since the last clear, without the
    /// leading configuration pair.
    std::vector<Args> commands() const { return sandbox.commands(); }

    /// A tree written in origin from "MODE,ID,PATH" entries (paths may hold
    /// "/"), through an index of its own.
    std::string tree(const std::vector<std::string>& entries) const {
        fs::path index = sandbox.root() / "scratch-index";
        fs::remove(index);
        Args add = {"update-index", "--add"};
        for (const std::string& entry : entries) add.insert(add.end(), {"--cacheinfo", entry});
        Env env = {{"GIT_INDEX_FILE", index.string()}};
        sandbox.git_ok(sandbox.origin(), add, env);
        return sandbox.git_ok(sandbox.origin(), {"write-tree"}, env);
    }

    /// A blob with `content`, written in origin.
    std::string blob(const std::string& content) const {
        fs::path file = sandbox.root() / "scratch-blob";
        write_file(file, content);
        return sandbox.git_ok(sandbox.origin(), {"hash-object", "-w", "--", file.string()});
    }

    /// Points origin's notes reference of `reviewer` at a new notes commit of `tree`.
    std::string notes_ref(const std::string& reviewer, const std::string& tree_id) const {
        std::string commit = sandbox.git_ok(sandbox.origin(), {"commit-tree", tree_id, "-m", "notes"});
        sandbox.git_ok(sandbox.origin(), {"update-ref", "refs/notes/reviews/" + reviewer, commit});
        return commit;
    }

    Sandbox sandbox;
    fs::path author;
};

class ReviewFixture : public ::testing::Test, public Review {};

}  // namespace quill::test
