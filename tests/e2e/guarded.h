#pragma once

// A guarded origin with a few series on it and the clone of a forger: the
// ground of the guard's end-to-end tables (guard_test.cc, guard_applied_test.cc).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "world.h"

namespace quill::test {

inline const std::string kTopic = "refs/quill/series/topic";
inline const std::string kDone = "refs/quill/series/done";
inline const std::string kNotes = "refs/notes/reviews/qa";
inline const std::string kMain = "refs/heads/main";

inline std::string tag_ref(const std::string& series, int version) {
    return "refs/tags/review/" + series + "/v" + std::to_string(version);
}

/// Every line that git relayed from origin's side, without git's padding:
/// the guard's and whatever else its git children might have said.
inline std::vector<std::string> guard_lines(const std::string& err) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = err.substr(start, end - start);
        if (!line.starts_with("remote: ")) continue;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        lines.push_back(line.substr(8));
    }
    return lines;
}

/// A guarded origin on which git-quill published topic v1 and v2, qa replied
/// twice to v1, and done v1 was published and closed; and the clone of a
/// forger who holds every object of origin.
class Guarded : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::guard_origin(sandbox.origin());
        c1 = w.publish("topic", "a.txt");
        ASSERT_EQ(w.quill({"reply", "topic/v1", "--as", "qa", "-m", "first"}).status, 0);
        ASSERT_EQ(w.quill({"reply", "topic/v1", "--as", "qa", "-m", "Verdict: ok"}).status, 0);
        c2 = w.publish("topic", "b.txt");
        w.publish("done", "d.txt");
        ASSERT_EQ(w.quill({"close", "done/v1", "-m", "dropped"}).status, 0);
        forger = sandbox.clone("forger");
        sandbox.git_ok(forger, {"fetch", "--quiet", "origin", "+refs/*:refs/origin/*"});
        t1 = w.at_origin(tag_ref("topic", 1));
        t2 = w.at_origin(tag_ref("topic", 2));
        head = w.at_origin(kTopic);
        notes = w.at_origin(kNotes);
        main = w.at_origin(kMain);
    }

    std::string git(const Args& args) { return sandbox.git_ok(forger, args); }

    /// A commit on the tree of PARENTS' first with MESSAGE, written by git.
    std::string commit(const std::vector<std::string>& parents, const std::string& message) {
        Args args = {"commit-tree", parents.at(0) + "^{tree}"};
        for (const std::string& parent : parents) args.insert(args.end(), {"-p", parent});
        args.insert(args.end(), {"-m", message});
        return git(args);
    }

    /// An object of TYPE with exactly TEXT, as no porcelain would write it.
    std::string raw(const std::string& type, const std::string& text) {
        fs::path file = sandbox.root() / "raw";
        write_file(file, text);
        return git({"hash-object", "-t", type, "-w", "--literally", file.string()});
    }

    /// A commit with exactly MESSAGE on c2's tree, parents c2 and the head.
    std::string raw_commit(const std::string& message) {
        return raw("commit", "tree " + git({"rev-parse", c2 + "^{tree}"}) + "\nparent " + c2 +
                                 "\nparent " + head +
                                 "\nauthor F <f@example.com> 1 +0000\ncommitter F "
                                 "<f@example.com> 1 +0000\n\n" +
                                 message);
    }

    std::string tag(const std::string& name, const std::string& target, const std::string& type) {
        return raw("tag", "object " + target + "\ntype " + type + "\ntag " + name +
                              "\ntagger F <f@example.com> 1 +0000\n\nforged\n");
    }

    /// The forger's push through origin's hook.
    Outcome push(const Args& refspecs, const Env& env = {}) {
        Args args = {"push", "--atomic", "origin"};
        args.insert(args.end(), refspecs.begin(), refspecs.end());
        return sandbox.push(forger, args, env);
    }

    World w;
    Sandbox& sandbox = w.sandbox;
    fs::path forger;
    std::string c1, c2, t1, t2, head, notes, main;
};

/// A forged push: what it pushes (made in the forger's clone) and the one
/// refusal it must meet.
struct Forgery {
    std::string name;
    std::function<Args()> refspecs;
    std::string ref;
    std::string reason;
    std::vector<std::string> also = {};  ///< "REF: REASON" of further refusals
};

class GuardRefuses : public Guarded {
protected:
    void expect_refused(const std::vector<Forgery>& cases) {
        for (const Forgery& c : cases) {
            SCOPED_TRACE(c.name);
            std::string before = w.origin_refs();
            Args refspecs = c.refspecs();
            Outcome pushed = push(refspecs);
            EXPECT_NE(pushed.status, 0);
            std::vector<std::string> lines = {"git-quill-guard: " + c.ref + ": " + c.reason};
            for (const std::string& line : c.also) lines.push_back("git-quill-guard: " + line);
            EXPECT_EQ(guard_lines(pushed.err), lines) << pushed.err;
            EXPECT_EQ(w.origin_refs(), before);
        }
    }
};

}  // namespace quill::test
