/*
 * Runs the built program's open command in a reviewer's clone and checks what it leaves behind.
 * Review supplies an author who publishes tags and a reviewer who has none of them yet, so the
 * command has to find, fetch, check and pin the tag before it adds a worktree. One test fixes the
 * exact git commands, one shows that the reviewer's own checkout stays as it was, and one goes
 * through the ways the sequence can stop early.
 */
#include <gtest/gtest.h>

#include <map>

#include "sandbox.h"

namespace quill::test {
namespace {

/// An author who publishes review tags with plain git, and a reviewer whose
/// clone predates them.
struct Review {
    Sandbox sandbox;
    fs::path author, reviewer;
    // Both clones are made before publish() can run, which is why the reviewer starts without the
    // tags.
    explicit Review(Sandbox::Options options = {}) : sandbox(options) {
        sandbox.seed();
        author = sandbox.clone("author");
        reviewer = sandbox.clone("reviewer");
    }
    /// Commits a change, pushes an annotated tag of it; returns {commit, tag}.
    std::pair<std::string, std::string> publish(const std::string& version) {
        std::string commit = sandbox.commit(author, "file", version + "\n", version);
        std::string name = "review/topic/" + version;
        sandbox.git_ok(author, {"tag", "-a", "-m", version, name});
        // Only the tag is pushed, not the branch, so the reviewer can get the commit through the
        // tag alone.
        sandbox.git_ok(author, {"push", "--quiet", "origin", "refs/tags/" + name});
        // For an annotated tag this is the ID of the tag object, not of the commit it points to;
        // the tests need both.
        return {commit, sandbox.git_ok(author, {"rev-parse", "refs/tags/" + name})};
    }
    std::string local_tag(const std::string& version) const {
        // for-each-ref succeeds and prints nothing when the tag is missing, so the result is then
        // an empty string; rev-parse would fail instead.
        return sandbox.git_ok(reviewer, {"for-each-ref", "--format=%(objectname)",
                                         "refs/tags/review/topic/" + version});
    }
    /// What open must leave alone in the reviewer's checkout.
    std::string checkout_state() const {
        // Tags are left out because open is meant to add one. status gives only names and states,
        // so the two diffs are needed to notice changed content. The text of untracked files is
        // not covered.
        std::string state;
        for (const Args& args : std::vector<Args>{
                 {"symbolic-ref", "HEAD"},
                 {"rev-parse", "HEAD"},
                 {"for-each-ref", "refs/heads", "refs/remotes"},
                 {"ls-files", "--stage"},
                 {"status", "--porcelain", "--untracked-files=all"},
                 {"diff", "--cached"},
                 {"diff"}}) {
            state += sandbox.git_ok(reviewer, args) + "\n";
        }
        return state;
    }
};

TEST(Open, RunsExactlyTheseGitChildren) {
    Review r;
    auto [commit, tag] = r.publish("v1");
    std::string path = (r.sandbox.root() / "review").string();
    Outcome run = r.sandbox.quill(r.reviewer, {"open", "topic/v1", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Git may report progress on standard error; only a message with the program's own prefix
    // counts as a failure.
    EXPECT_EQ(run.err.find("git-quill:"), std::string::npos) << run.err;

    const std::string ref = "refs/tags/review/topic/v1";
    // The order matters. The fetch names the tag by the ID that ls-remote gave, so a tag moved in
    // between cannot change what is opened. Type and commit are checked before update-ref, so an
    // unsuitable tag is not pinned. The empty --refmap keeps the fetch from updating tracking
    // branches, and the empty old value of update-ref makes it fail if the reference already
    // exists.
    const std::vector<Args> expected = {
        {"check-ref-format", "refs/quill/topic"},
        {"ls-remote", "--refs", "origin", ref},
        {"fetch", "--no-tags", "--no-prune", "--no-write-fetch-head", "--no-recurse-submodules",
         "--refmap=", "origin", tag},
        {"cat-file", "-t", tag},
        {"rev-parse", "--verify", tag + "^{commit}"},
        {"for-each-ref", "--format=%(refname)%09%(objectname)%09%(symref)", ref},
        {"update-ref", "--no-deref", ref, tag, ""},
        {"worktree", "add", "--detach", "--", path, tag + "^{commit}"},
    };
    std::vector<GitCall> calls = r.sandbox.calls();
    std::vector<Args> commands;
    for (const GitCall& call : calls) {
        commands.push_back(call.command());
        // Each child must carry this option in front; command() gives the rest, which is why the
        // list above does not show it.
        EXPECT_EQ(Args(call.args.begin(), call.args.begin() + 2),
                  (Args{"-c", "advice.graftFileDeprecated=false"}));
        EXPECT_EQ(call.no_replace_objects, "1");
        EXPECT_EQ(call.graft_file, "/dev/null");
    }
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(r.local_tag("v1"), tag);
}

TEST(Open, DetachedWorktreeLeavesTheCheckoutAlone) {
    struct Case {
        std::string object_format;
        bool file_url;  // origin as a file:// URL instead of a plain path
    };
    for (const Case& c : {Case{"sha1", false}, Case{"sha1", true}, Case{"sha256", false},
                          Case{"sha256", true}}) {
        SCOPED_TRACE(c.object_format + (c.file_url ? " file://" : " path"));
        Review r(Sandbox::Options{.object_format = c.object_format});
        auto [commit, tag] = r.publish("v1");
        // Proves that the requested object format is really in use.
        ASSERT_EQ(tag.size(), c.object_format == "sha1" ? 40u : 64u);
        if (c.file_url) {
            r.sandbox.git_ok(r.reviewer, {"remote", "set-url", "origin",
                                          "file://" + r.sandbox.origin().string()});
        }
        // A checkout in the middle of work: a side branch, staged and unstaged edits.
        r.sandbox.git_ok(r.reviewer, {"checkout", "--quiet", "-b", "side"});
        // Three different states of README result: committed, staged and unstaged. A command that
        // reset the index or the file would change at least one of the outputs compared below.
        write_file(r.reviewer / "README", "staged\n");
        r.sandbox.git_ok(r.reviewer, {"add", "README"});
        write_file(r.reviewer / "README", "unstaged\n");
        write_file(r.reviewer / "scratch", "untracked\n");
        std::string before = r.checkout_state();

        fs::path path = r.sandbox.root() / "review";
        Outcome run = r.sandbox.quill(r.reviewer, {"open", "topic/v1", path.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");

        EXPECT_EQ(r.checkout_state(), before);
        EXPECT_EQ(r.local_tag("v1"), tag);
        EXPECT_EQ(r.sandbox.git_ok(path, {"rev-parse", "HEAD"}), commit);
        // With -q, symbolic-ref exits with 1 and no message when HEAD is detached; on a branch it
        // would exit with 0.
        EXPECT_EQ(r.sandbox.git(path, {"symbolic-ref", "-q", "HEAD"}).status, 1);
        EXPECT_EQ(r.sandbox.git_ok(path, {"status", "--porcelain"}), "");
    }
}

TEST(Open, EdgeCases) {
    struct Case {
        std::string label;
        std::string version;
        std::string path;        // relative to the reviewer's clone
        std::string prepare;     // "", "busy path", "local tag"
        std::string error_line;  // empty for success
        std::string worktree;    // version whose commit is checked out, or "" for none
        std::string tag_after;   // version whose origin tag is pinned, "local", or ""
        std::string last_git;    // the last git child: nothing runs after a failure
    };
    // The rows show how far a failure gets. With a busy path the tag is already pinned when
    // worktree fails, and it stays: tag_after is "v1" though no worktree exists. A differing local
    // tag stops the run at for-each-ref, before anything is written, and keeps its own value.
    const Case cases[] = {
        {"older version", "topic/v1", "older", "", "", "v1", "v1", "worktree"},
        {"path beginning with -", "topic/v2", "-dash", "", "", "v2", "v2", "worktree"},
        {"tag not advertised", "topic/v9", "none", "",
         "git-quill: origin lacks refs/tags/review/topic/v9\n", "", "", "ls-remote"},
        {"non-empty path", "topic/v1", "busy", "busy path",
         "git-quill: git worktree failed (exit code: 128)\n", "", "v1", "worktree"},
        {"local tag differs", "topic/v1", "differs", "local tag",
         "git-quill: local refs/tags/review/topic/v1 differs from origin\n", "", "local",
         "for-each-ref"},
        {"lightweight tag", "topic/v3", "light", "",
         "git-quill: not an annotated tag: refs/tags/review/topic/v3\n", "", "", "cat-file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Review r;
        std::map<std::string, std::pair<std::string, std::string>> published;
        published["v1"] = r.publish("v1");
        published["v2"] = r.publish("v2");
        // Pushes the commit itself to the tag name, so no tag object exists and cat-file will
        // report a commit.
        r.sandbox.git_ok(r.author, {"push", "--quiet", "origin", "HEAD:refs/tags/review/topic/v3"});
        // Takes the part after the slash: in "topic/v9" the "/v" is found at 5, so the text from 6
        // on is "v9".
        std::string version = c.version.substr(c.version.find("/v") + 1);
        fs::path path = r.reviewer / c.path;
        if (c.prepare == "busy path") write_file(path / "keep", "keep\n");
        std::string local;
        if (c.prepare == "local tag") {
            // The same name as the author's v1 but another tag object, so the IDs differ. The ID
            // is kept to show later that open did not overwrite it.
            r.sandbox.git_ok(r.reviewer, {"tag", "-a", "-m", "mine", "review/topic/v1"});
            local = r.local_tag("v1");
        }

        Outcome run = r.sandbox.quill(r.reviewer, {"open", c.version, c.path});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(r.sandbox.calls().back().command().front(), c.last_git);
        if (c.error_line.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err.find("git-quill:"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.status, 1);
            // Only "worktree" has anything of its own to say before the error line.
            if (c.last_git == "worktree") {
                // Git's own lines may come first, so only the end is compared. Equal first and
                // last positions mean that the program's prefix appears exactly once.
                EXPECT_TRUE(run.err.ends_with(c.error_line)) << run.err;
                EXPECT_EQ(run.err.find("git-quill:"), run.err.rfind("git-quill:")) << run.err;
            } else {
                EXPECT_EQ(run.err, c.error_line);
            }
        }
        if (c.worktree.empty()) {
            EXPECT_FALSE(fs::exists(path / ".git"));
            // The list is checked as well as the directory, because git could keep a worktree
            // registered whose files are gone.
            EXPECT_EQ(r.sandbox.git_ok(r.reviewer, {"worktree", "list", "--porcelain"}).find(
                          path.string()),
                      std::string::npos);
        } else {
            EXPECT_EQ(r.sandbox.git_ok(path, {"rev-parse", "HEAD"}), published[c.worktree].first);
            // The path lies inside the reviewer's clone, where git would also answer from the
            // enclosing repository. The top level must be the path itself to prove that it is a
            // worktree of its own.
            EXPECT_EQ(r.sandbox.git_ok(path, {"rev-parse", "--show-toplevel"}), path.string());
        }
        if (c.prepare == "busy path") {
            EXPECT_EQ(read_file(path / "keep"), "keep\n");
        }
        // An empty tag_after becomes an empty string, which is what local_tag() returns when
        // nothing was pinned.
        std::string tag = c.tag_after == "local" ? local
                          : c.tag_after.empty()  ? ""
                                                 : published[c.tag_after].second;
        EXPECT_EQ(r.local_tag(version), tag);
    }
}

}  // namespace
}  // namespace quill::test
