// Hostile texts in every argument position. For each run: no user text
// stands where git reads an option, nothing appears outside the repository
// and the requested worktree, and the answer is a success or one clear
// error, in bounded time.

#include <gtest/gtest.h>

#include <set>

#include "review_fixture.h"

namespace quill::test {
namespace {

struct Hostile {
    std::string text;
    /// Occurs in no fixed git argument, so every occurrence is the user's.
    bool distinctive;
};

const std::vector<Hostile>& hostile_texts() {
    static const std::vector<Hostile> texts = {
        {"--upload-pack=touch x", true},
        {"--receive-pack=touch x", true},
        {"--exec=touch x", true},
        {"--output=x", true},
        {"-ccore.hooksPath=x", true},
        {"--help", true},
        {"-x", true},
        {"-h", false},
        {"-", false},
        {"--", false},
        {"a\nb", true},
        {"a\"b", true},
        {"a'b", true},
        {"\x01\x1b[31mred\x7f", true},
        {"tab\there", true},
        {" lead", true},
        {"@", false},
        {"HEAD", false},
        {"a..b", true},
        {"*", false},
        {"~1", false},
        {"a{}b", true},
        {"\xE2\x80\xAE" "evil", true},
        {std::string(10000, 'q'), true},
        {"-" + std::string(9999, 'q'), true},
    };
    return texts;
}

/// Arguments beginning with these are never read as options, whatever follows.
bool fixed_prefix(std::string_view arg) {
    for (std::string_view prefix :
         {"refs/quill/", "refs/tags/review/", "refs/notes/reviews/", "refs/heads/", "review/",
          "--ref=refs/notes/reviews/", "--force-with-lease=refs/"}) {
        if (arg.starts_with(prefix)) return true;
    }
    // A push refspec "ID:REF".
    std::size_t colon = arg.find(':');
    return colon != std::string_view::npos && colon >= 40 &&
           arg.find_first_not_of("0123456789abcdef") == colon &&
           fixed_prefix(arg.substr(colon + 1));
}

/// Where `text` may stand in one git command line: after "--", as the value
/// of "-m", or inside an argument with a fixed prefix.
void expect_never_an_option(const Args& args, const Hostile& h) {
    std::size_t separator = std::find(args.begin(), args.end(), "--") - args.begin();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool after_separator = i > separator;
        bool message = i > 0 && args[i - 1] == "-m" && i - 1 < separator;
        // The option position proper: an argument that begins with the text
        // ("-" and "--" begin every option, so those must be the whole argument).
        bool leads = h.text == "-" || h.text == "--" ? arg == h.text : arg.starts_with(h.text);
        if (i == separator && h.text == "--") leads = false;
        bool occurs = h.distinctive && arg.find(h.text) != std::string::npos;
        if ((leads || occurs) && !after_separator && !message && !fixed_prefix(arg)) {
            std::string line;
            for (const std::string& a : args) line += " [" + a.substr(0, 80) + "]";
            ADD_FAILURE() << "user text at an option position:" << line;
        }
    }
}

/// Every path below `root`, except inside the repositories' own git
/// directories and the log, which git-quill's runs may change.
std::set<fs::path> paths_below(const fs::path& root, const fs::path& clone) {
    std::set<fs::path> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        if (p == root / "origin.git" || p == clone / ".git" || p == root / "git.log") {
            it.disable_recursion_pending();
            continue;
        }
        found.insert(p);
    }
    return found;
}

/// Any file or directory named "x" anywhere, git directories included.
std::vector<fs::path> canaries(const fs::path& root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == "x") found.push_back(entry.path());
    }
    return found;
}

bool inside(const fs::path& p, const fs::path& dir) {
    auto [d, q] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
    return d == dir.end();
}

/// A world with one published series and a clone to run in.
struct World : Review {
    World() {
        sandbox.set_time_limit(60);
        tag = publish("topic", "v1");
    }

    /// Runs git-quill in the author clone with `h` somewhere in `args`, and
    /// checks all that must hold for any text. `worktree` is the path that
    /// the run may create (below the clone).
    Outcome run(const Args& args, const Hostile& h, std::optional<fs::path> worktree = {}) {
        std::set<fs::path> before = paths_below(sandbox.root(), author);
        sandbox.clear_log();
        Outcome done = sandbox.quill(author, args);
        std::string shown = args[0] + " with " + h.text.substr(0, 40);
        EXPECT_FALSE(done.timed_out) << shown;
        EXPECT_TRUE(done.status == 0 || done.status == 1) << shown << ": " << done.err;
        if (done.status == 1) {
            EXPECT_NE(done.err.find("git-quill: "), std::string::npos) << shown << ": " << done.err;
            EXPECT_TRUE(done.err.ends_with("\n")) << shown;
        }
        for (const GitCall& call : sandbox.calls()) expect_never_an_option(call.command(), h);

        fs::path allowed = worktree ? (author / *worktree).lexically_normal() : fs::path();
        bool own = worktree && allowed != author && inside(allowed, author);
        for (const fs::path& p : paths_below(sandbox.root(), author)) {
            if (before.contains(p)) continue;
            // The requested worktree, and directories made on the way to it.
            if (own && (inside(p, allowed) || (inside(allowed, p) && inside(p, author)))) continue;
            ADD_FAILURE() << shown << " created " << p.string().substr(0, 200);
        }
        EXPECT_EQ(canaries(sandbox.root()), std::vector<fs::path>()) << shown;
        return done;
    }

    std::string tag;
};

TEST(HostileArgs, Publish) {
    World w;
    for (const Hostile& h : hostile_texts()) {
        w.run({"publish", h.text}, h);
        w.run({"publish", h.text, "-m", "message"}, h);
        Outcome done = w.run({"publish", "msg", "-m", h.text}, h);
        EXPECT_EQ(done.status, 0) << done.err;
    }
}

TEST(HostileArgs, Open) {
    World w;
    int n = 0;
    for (const Hostile& h : hostile_texts()) {
        for (const std::string& version : {h.text, h.text + "/v1", "topic/v" + h.text}) {
            std::string path = "wt" + std::to_string(++n);
            w.run({"open", version, path}, h, path);
            EXPECT_FALSE(fs::exists(w.author / path)) << version.substr(0, 40);
        }
        Outcome done = w.run({"open", "topic/v1", h.text}, h, h.text);
        // Git itself cannot use "@" as a worktree name; longer names than
        // the file system's limit fail as well.
        if (h.text.size() < 255 && h.text != "@") {
            EXPECT_EQ(done.status, 0) << h.text << ": " << done.err;
            EXPECT_TRUE(fs::is_regular_file(w.author / h.text / "file")) << h.text;
        }
    }
    // "-" and "--" are paths too: of directories named so.
    EXPECT_TRUE(fs::is_regular_file(w.author / "-" / "file"));
    EXPECT_TRUE(fs::is_regular_file(w.author / "--" / "file"));
}

TEST(HostileArgs, Reply) {
    World w;
    for (const Hostile& h : hostile_texts()) {
        w.run({"reply", h.text, "--as", "qa", "-m", "m"}, h);
        w.run({"reply", h.text + "/v1", "--as", "qa", "-m", "m"}, h);
        w.run({"reply", "topic/v" + h.text, "--as", "qa", "-m", "m"}, h);
        w.run({"reply", "topic/v1", "--as", h.text, "-m", "m"}, h);
        w.run({"reply", "topic/v1", "--as", h.text}, h);
        Outcome done = w.run({"reply", "topic/v1", "--as", "qa", "-m", h.text}, h);
        EXPECT_EQ(done.status, 0) << done.err;
    }
}

TEST(HostileArgs, Status) {
    World w;
    for (const Hostile& h : hostile_texts()) w.run({"status", h.text}, h);
}

TEST(HostileArgs, Land) {
    World w;
    for (const Hostile& h : hostile_texts()) {
        for (const std::string& version : {h.text, h.text + "/v1", "topic/v" + h.text}) {
            w.run({"land", version, "--into", "main"}, h);
        }
        w.run({"land", "topic/v1", "--into", h.text}, h);
        w.run({"land", "topic/v1", "--into", "refs/heads/" + h.text}, h);
        w.run({"land", "topic/v1", "--into", h.text, "--record-only"}, h);
        w.run({"land", "topic/v1", "--into", "main", "--record-only", "--commit", h.text}, h);
    }
}

TEST(HostileArgs, LandIntoBranchesNamedLikeOptions) {
    World w;
    // Origin's branch has a commit that the series lacks, so land builds a
    // merge and pushes it: the name reaches ls-remote, the merge message,
    // the lease and the refspec.
    fs::path side = w.sandbox.clone("side");
    w.sandbox.commit(side, "side.txt", "side\n");
    int n = 0;
    for (const Hostile& h : hostile_texts()) {
        std::string fullref = "refs/heads/" + h.text;
        if (h.text.size() > 200 || w.sandbox.git(side, {"check-ref-format", fullref}).status != 0)
            continue;
        w.sandbox.git_ok(side, {"push", "--quiet", "origin", "HEAD:" + fullref});
        std::string series = "l" + std::to_string(++n);
        w.publish(series, "v1");
        Outcome done = w.run({"land", series + "/v1", "--into", fullref}, h);
        EXPECT_EQ(done.status, 0) << h.text << ": " << done.err;
        EXPECT_TRUE(done.out.starts_with("landed " + series + "/v1 (merge) on origin " + fullref))
            << done.out;
    }
    EXPECT_GE(n, 10);
}

TEST(HostileArgs, Close) {
    World w;
    int n = 0;
    for (const Hostile& h : hostile_texts()) {
        for (const std::string& version : {h.text, h.text + "/v1", "topic/v" + h.text}) {
            w.run({"close", version, "-m", "reason"}, h);
        }
        // A series of its own for each reason, so that every close gets as
        // far as it can.
        std::string series = "c" + std::to_string(++n);
        w.publish(series, "v1");
        w.run({"close", series + "/v1", "-m", h.text}, h);
    }
}

TEST(HostileArgs, ReasonThatMakesTheRecordTooLongForOneArgument) {
    World w;
    // Fits one argument of git-quill, but not once the record wraps it.
    const Hostile reason = {std::string(131'000, 'r'), true};
    std::string head = w.origin_id("refs/quill/series/topic");
    Outcome done = w.run({"close", "topic/v1", "-m", reason.text}, reason);
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(w.origin_id("refs/quill/series/topic"), head);
}

TEST(HostileArgs, ArgumentsThatAreNoUtf8StartNoGit) {
    World w;
    const Hostile bad = {"\xff\xfe", true};
    const std::vector<Args> lines = {
        {"publish", bad.text},
        {"publish", "topic", "-m", bad.text},
        {"open", "topic/v1", bad.text},
        {"reply", "topic/v1", "--as", bad.text, "-m", "m"},
        {"status", bad.text},
        {"land", "topic/v1", "--into", bad.text},
        {"close", "topic/v1", "-m", "why " + bad.text},
    };
    for (const Args& args : lines) {
        Outcome done = w.run(args, bad);
        EXPECT_EQ(done.status, 1);
        EXPECT_TRUE(done.err.ends_with(" is not valid UTF-8\n")) << done.err;
        EXPECT_TRUE(w.sandbox.calls().empty());
    }
}

}  // namespace
}  // namespace quill::test
