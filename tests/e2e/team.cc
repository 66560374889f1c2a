/*
 * Plays out a fixed history of a small review team against one sandbox origin, so that tests can
 * inspect the result. Four clones act in turn: ada and carol publish series, bob and carol reply,
 * max moves main and lands or closes series. Steps run strictly in order, because each branch
 * starts from whatever origin/main is at that moment. Along the way the commit ids are stored in
 * fields and in two maps keyed by series and version, such as "parser/v2".
 */
#include "team.h"

#include <gtest/gtest.h>

namespace quill::test {
namespace {

// Git's raw date form, seconds then zone: hour 2 gives kEpoch + 7200 and " +0000". Dates never
// come from the clock, and steps in the same hour share a timestamp.
std::string date(int hour) { return std::to_string(kEpoch + hour * 3600L) + " +0000"; }

}  // namespace

Env Team::as(const std::string& who, int hour) {
    std::string name = who == "ada" ? "Ada Lovelace" : who == "max" ? "Max Maintainer" : who;
    std::string email = who + "@example.com";
    return {{"GIT_AUTHOR_NAME", name},        {"GIT_AUTHOR_EMAIL", email},
            {"GIT_COMMITTER_NAME", name},     {"GIT_COMMITTER_EMAIL", email},
            {"GIT_AUTHOR_DATE", date(hour)},  {"GIT_COMMITTER_DATE", date(hour)}};
}

Team::Team(Sandbox& box, const std::function<fs::path(const std::string&)>& clone)
    : sandbox(box) {
    ada = clone("ada");
    bob = clone("bob");
    carol = clone("carol");
    max = clone("max");
    // Read before anything is pushed, so it is main as the clones first saw it.
    seed = sandbox.origin_id("refs/heads/main");

    auto commit = [&](const fs::path& dir, const std::string& who, int hour, const std::string& file,
                      const std::string& content, const std::string& message) {
        write_file(dir / file, content);
        sandbox.git_ok(dir, {"add", "--", file});
        sandbox.git_ok(dir, {"commit", "--quiet", "-m", message}, as(who, hour));
        return sandbox.git_ok(dir, {"rev-parse", "HEAD"});
    };
    // Fetches first and resets the branch with -B, so work starts at origin's current main; the
    // returned id is therefore the base of the series.
    auto branch = [&](const fs::path& dir, const std::string& name) {
        sandbox.git_ok(dir, {"fetch", "--quiet", "origin"});
        sandbox.git_ok(dir, {"checkout", "--quiet", "-B", name, "origin/main"});
        return sandbox.git_ok(dir, {"rev-parse", "HEAD"});
    };
    // A failure is recorded without stopping the script. The message reads args[1], so pass at
    // least two arguments.
    auto quill = [&](const fs::path& dir, const std::string& who, int hour, const Args& args) {
        Outcome done = sandbox.quill(dir, args, as(who, hour));
        EXPECT_EQ(done.status, 0) << args[0] << " " << args[1] << ": " << done.err;
    };
    // The version is counted from series_commits, which the caller fills in after this returns.
    // With no "parser/v1" entry the result is parser/v1; once that entry exists, the next call
    // gives 0 + 1 + 1, parser/v2. Recording the commits before publishing would shift the number.
    auto publish = [&](const std::string& who, int hour, const std::string& series,
                       const std::string& cover) {
        fs::path dir = who == "carol" ? carol : ada;
        quill(dir, who, hour, {"publish", series, "-m", cover});
        std::string version = series + "/v" +
                              std::to_string(series_commits.count(series + "/v1") +
                                             series_commits.count(series + "/v2") + 1);
        commits[version] = sandbox.git_ok(dir, {"rev-parse", "HEAD"});
        return version;
    };
    auto main_commit = [&](int hour, const std::string& file) {
        branch(max, "main");
        std::string id = commit(max, "max", hour, file, file + " on main\n", "main: " + file);
        sandbox.git_ok(max, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
        return id;
    };

    branch(ada, "parser");
    std::string p1 = commit(ada, "ada", 1, "parser.txt", "a\nb\nc\n", "parser: start");
    std::string p2 = commit(ada, "ada", 1, "lexer.txt", "tokens\n", "lexer: start");
    publish("ada", 1, "parser", "Parser\n\nA first cut of the parser.");
    series_commits["parser/v1"] = {p1, p2};
    quill(bob, "bob", 1, {"reply", "parser/v1", "--as", "bob", "-m",
                          "parser.txt:2: b is wrong\nTests?\nVerdict: needs work"});

    // Touches a file the parser series does not, so the rebase below meets no conflict.
    main_moved = main_commit(1, "main.txt");
    sandbox.git_ok(ada, {"fetch", "--quiet", "origin"});
    sandbox.git_ok(ada, {"rebase", "--quiet", "origin/main"}, as("ada", 2));
    // The rebase gave both commits new ids, so they are read again: version 2 is these two plus
    // the new fix.
    std::string r1 = sandbox.git_ok(ada, {"rev-parse", "HEAD~1"});
    std::string r2 = sandbox.git_ok(ada, {"rev-parse", "HEAD"});
    std::string r3 = commit(ada, "ada", 2, "parser.txt", "a\nB\nc\nd\n", "parser: fix b, add d");
    publish("ada", 2, "parser", "Parser, rebased\n\nb fixed; d added.");
    series_commits["parser/v2"] = {r1, r2, r3};
    quill(bob, "bob", 2, {"reply", "parser/v2", "--as", "bob", "-m",
                          "parser.txt:2: better now\nparser.txt:99: no such line\n"
                          "missing.txt:1: no such file\nVerdict: approve"});
    // A reply without a verdict line.
    quill(carol, "carol", 2, {"reply", "parser/v2", "--as", "carol", "-m", "I have not read it all."});

    quick_base = branch(ada, "quick");
    std::string q1 = commit(ada, "ada", 3, "quick.txt", "one\n", "quick: one");
    std::string q2 = commit(ada, "ada", 3, "quick.txt", "one\ntwo\n", "quick: two");
    publish("ada", 3, "quick", "Quick fix");
    series_commits["quick/v1"] = {q1, q2};
    quill(max, "max", 3, {"land", "quick/v1", "--into", "main"});

    wide_base = branch(ada, "wide");
    std::string w1 = commit(ada, "ada", 4, "wide.txt", "wide\n", "wide: change");
    publish("ada", 4, "wide", "Wide change");
    series_commits["wide/v1"] = {w1};
    // Main moves after wide is published, so landing it cannot be a plain fast-forward to w1.
    main_again = main_commit(4, "again.txt");
    quill(max, "max", 4, {"land", "wide/v1", "--into", "main"});
    merge = sandbox.origin_id("refs/heads/main");

    branch(ada, "dropped");
    std::string d1 = commit(ada, "ada", 5, "dropped.txt", "no\n", "dropped: try");
    publish("ada", 5, "dropped", "Dropped idea");
    series_commits["dropped/v1"] = {d1};
    quill(max, "max", 5, {"close", "dropped/v1", "-m", "superseded by parser"});

    branch(ada, "hostile");
    Env evil = as("ada", 6);
    std::string file = "evil\x1b[31m.txt";
    write_file(ada / file, "line one\n\x1b]0;title\x07\n");
    sandbox.git_ok(ada, {"add", "--", file});
    // The literal is split because a hex escape takes all the hex digits that follow, and would
    // swallow the 31.
    sandbox.git_ok(ada, {"commit", "--quiet", "-m", "subject \x1b[2J\xc2\x9b" "31m cleared"}, evil);
    series_commits["hostile/v1"] = {sandbox.git_ok(ada, {"rev-parse", "HEAD"})};
    // Index 2 is GIT_COMMITTER_NAME. The commit already exists, so the altered name affects just
    // the publish.
    evil[2].second = "Eve \x1b[7mil";
    Outcome published = sandbox.quill(
        ada, {"publish", "hostile", "-m", "Hostile \x1b]0;owned\x07 cover\n\x1b[1A\x1b[2Khidden"}, evil);
    EXPECT_EQ(published.status, 0) << published.err;
    // Set by hand, as this series bypasses the publish helper to pass its own environment.
    commits["hostile/v1"] = series_commits["hostile/v1"][0];
    // A verdict with control characters, which a guard refuses.
    Sandbox::before_the_guard(sandbox.origin(), [&] {
        quill(bob, "bob", 6, {"reply", "hostile/v1", "--as", "bob", "-m",
                              file + ":1: \x1b[5mblink\n\x1b[8mconcealed\nVerdict: \x1b[32mapprove"});
    });

    // Published last and left without a reply, landing or close.
    branch(carol, "docs");
    std::string c1 = commit(carol, "carol", 7, "docs.txt", "docs\n", "docs: write");
    publish("carol", 7, "docs", "Docs for the parser");
    series_commits["docs/v1"] = {c1};
}

}  // namespace quill::test
