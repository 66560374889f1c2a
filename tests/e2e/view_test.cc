/*
 * Runs git-quill-view as a program against a small review history and checks its exit status, both
 * output streams, the git commands it starts and the references it leaves behind. The TeamView
 * tests share one sandbox and one team, and most of their runs go through view() in bob's clone;
 * json_of() adds the checks for a clean run and parses the result. Expected IDs come from the
 * team's own records or from origin, since they are not written out here. The last suite builds
 * the history anew for a network transport and repeats the central checks there.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "served.h"
#include "team.h"
#include "view/grammar.h"

namespace quill::test {
namespace {

using nlohmann::json;

/// One team's week on a path origin, built once for the suite: every test
/// here only reads it.
class TeamView : public ::testing::Test {
protected:
    // The sandbox must be seeded before the team is built, because Team works on it and makes its
    // clones through the callback.
    static void SetUpTestSuite() {
        box = std::make_unique<Sandbox>();
        box->seed();
        team = std::make_unique<Team>(*box, [](const std::string& name) { return box->clone(name); });
    }
    // The team was built on a reference to the sandbox, so it goes first.
    static void TearDownTestSuite() {
        team.reset();
        box.reset();
    }

    static Outcome view(const Args& args, const Env& env = {}) { return box->view(team->bob, args, env); }
    // Standard error must be empty, so even a warning on a successful run fails the test. Output
    // that is not JSON makes parse throw, which fails it too.
    static json json_of(const Args& args) {
        Outcome done = view(args);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.err, "");
        return json::parse(done.out);
    }

    static std::unique_ptr<Sandbox> box;
    static std::unique_ptr<Team> team;
};
std::unique_ptr<Sandbox> TeamView::box;
std::unique_ptr<Team> TeamView::team;

// Keeps the order of the listing, so comparing the result with a series checks the order of its
// commits as well as their IDs.
std::vector<std::string> ids(const json& commits) {
    std::vector<std::string> out;
    for (const json& c : commits) out.push_back(c["id"]);
    return out;
}

// For each target this checks which commit the version is measured from, how that base was found,
// and the commits between. A target without a version means the latest: "parser" shows parser/v2,
// while "parser/v1" still shows the older one with its own base.
TEST_F(TeamView, EachVersionShowsTheCommitsFromItsBase) {
    struct Case {
        std::string target;
        std::string base;
        std::string how;
        std::string version;  ///< the version shown
    };
    const Case cases[] = {
        {"parser/v1", team->seed, "default-branch", "parser/v1"},
        {"parser", team->main_moved, "default-branch", "parser/v2"},  // rebased since v1
        // Origin keeps no reflog a clone can read: the tip before is inferred.
        {"quick", team->quick_base, "inferred", "quick/v1"},
        {"wide", team->wide_base, "landing", "wide/v1"},  // main moved before the merge
        {"dropped", team->merge, "default-branch", "dropped/v1"},
        {"docs/v1", team->merge, "default-branch", "docs/v1"},
    };
    for (const Case& c : cases) {
        json shown = json_of({"show", c.target, "--json"});
        EXPECT_EQ(shown["base"]["commit"], c.base) << c.target;
        EXPECT_EQ(shown["base"]["how"], c.how) << c.target;
        EXPECT_EQ(shown["commit"], team->commits[c.version]) << c.target;
        EXPECT_EQ(ids(shown["commits"]), team->series_commits[c.version]) << c.target;
    }
    // The clone's remote-tracking main is long stale; it plays no part.
    EXPECT_NE(box->object_id(team->bob, "refs/remotes/origin/main"), box->origin_id("refs/heads/main"));
}

// With --base the series is measured from the tip of the named branch on origin. Taking the seed
// commit as that tip makes the listing reach back over everything merged since, not just the docs
// commit.
TEST_F(TeamView, ANamedBaseBranchReplacesOriginsHead) {
    // The branch stays on the shared origin for the tests that run later; main and the review tags
    // are not touched by this push.
    box->git_ok(team->max, {"push", "--quiet", "origin", team->seed + ":refs/heads/old"});
    json shown = json_of({"show", "docs", "--base", "old", "--json"});
    EXPECT_EQ(shown["base"]["commit"], team->seed);
    EXPECT_EQ(shown["base"]["how"], "branch");
    EXPECT_EQ(shown["base"]["ref"], "refs/heads/old");
    // main's own two, quick's two, wide's with its merge, and docs'.
    EXPECT_EQ(shown["commits"].size(), 7u);
    // A well-formed command that cannot be carried out exits with 1 and one message; status 2 is
    // for wrong command lines.
    Outcome missing = view({"show", "docs", "--base", "nowhere"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "git-quill-view: origin has no branch refs/heads/nowhere\n");
}

// Without --since a version is compared with the one before it, so parser/v2 reports "from" as 1,
// and asking for --since v1 must give the identical object.
TEST_F(TeamView, RangeDiffFromThePreviousVersionOrFromSince) {
    json v2 = json_of({"show", "parser/v2", "--json"});
    ASSERT_TRUE(v2["range_diff"].is_object());
    EXPECT_EQ(v2["range_diff"]["from"], 1);
    std::string text = v2["range_diff"]["text"];
    // "=" marks a commit whose patch is the same in both versions: the rebase gave the first
    // commit a new ID but left its change alone. IDs are cut to seven characters, as in the
    // range-diff text.
    EXPECT_NE(text.find("1:  " + team->series_commits["parser/v1"][0].substr(0, 7) + " = 1:  " +
                        team->series_commits["parser/v2"][0].substr(0, 7) + " parser: start"),
              std::string::npos)
        << text;
    // Dashes on the left mean that v1 has no counterpart, so the third commit is new in v2.
    EXPECT_NE(text.find("-:  ------- > 3:  " + team->series_commits["parser/v2"][2].substr(0, 7)),
              std::string::npos)
        << text;
    EXPECT_EQ(json_of({"show", "parser/v2", "--since", "v1", "--json"})["range_diff"], v2["range_diff"]);
    // A first version has nothing before it to compare with, so the field is null, not an empty
    // text.
    EXPECT_TRUE(json_of({"show", "parser/v1", "--json"})["range_diff"].is_null());
    EXPECT_TRUE(json_of({"show", "quick", "--json"})["range_diff"].is_null());
    Outcome since = view({"show", "parser", "--since", "v7"});
    EXPECT_EQ(since.err, "git-quill-view: no such version: parser/v7\n");
}

// Checks one set of notes twice, as JSON fields and as the text shown to a reader. Bob's review
// has a verdict and an inline comment; carol's has prose alone, so her verdict is null and her
// inline list is empty.
TEST_F(TeamView, ReviewsWithVerdictsInlineCommentsAndEarlierVersions) {
    json v2 = json_of({"show", "parser", "--json"});
    ASSERT_EQ(v2["reviews"].size(), 2u);
    const json& bob = v2["reviews"][0];
    EXPECT_EQ(bob["reviewer"], "bob");
    EXPECT_EQ(bob["verdict"], "approve");
    EXPECT_EQ(bob["inline"], json::parse(R"([{"path":"parser.txt","line":2,"text":"better now"}])"));
    // Comments that name no line of the diff are listed as such, not taken for text.
    EXPECT_EQ(bob["text"], "Verdict: approve");
    EXPECT_EQ(v2["comments_on_no_line"],
              json::parse(R"([{"reviewer":"bob","path":"parser.txt","line":99,"text":"no such line"},)"
                          R"({"reviewer":"bob","path":"missing.txt","line":1,"text":"no such file"}])"));
    const json& carol = v2["reviews"][1];
    EXPECT_EQ(carol["reviewer"], "carol");
    EXPECT_TRUE(carol["verdict"].is_null());
    EXPECT_EQ(carol["text"], "I have not read it all.");
    EXPECT_EQ(carol["inline"], json::array());
    // The expected text is pieced together around the tag's ID, which is read from origin. Bob's
    // old verdict stays with v1 and does not mix with his approval of v2.
    EXPECT_EQ(v2["earlier"], json::parse(R"([{"version":1,"tag":")" +
                                         box->origin_id("refs/tags/review/parser/v1") +
                                         R"(","verdicts":{"bob":"needs work"},"checks":[]}])"));

    Outcome text = view({"show", "parser"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("+a\n+B\n>> bob: better now\n+c\n+d\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nbob: approve\n    Verdict: approve\n    parser.txt:2: better now\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nComments on no line of this version:\n"
                            "    bob: parser.txt:99: no such line\n"
                            "    bob: missing.txt:1: no such file\n"),
              std::string::npos);
    EXPECT_NE(text.out.find("\ncarol: no verdict\n    I have not read it all.\n"), std::string::npos);
    EXPECT_NE(text.out.find("\nEarlier versions:\n  v1: bob: needs work\n"), std::string::npos);
}

TEST_F(TeamView, TheStateAndTheRecordOfEachSeries) {
    json quick = json_of({"show", "quick", "--json"});
    EXPECT_EQ(quick["state"], "landed");
    EXPECT_EQ(quick["record"]["destination"], "refs/heads/main");
    // Here the landing commit is the reviewed commit itself. For wide, checked below, it is the
    // merge commit, and both count as reachable.
    EXPECT_EQ(quick["record"]["landing_commit"], team->commits["quick/v1"]);
    EXPECT_EQ(quick["record"]["evidence"], "reachable");
    EXPECT_EQ(quick["record"]["recorded_by"]["name"], "Max Maintainer");
    json dropped = json_of({"show", "dropped", "--json"});
    EXPECT_EQ(dropped["state"], "closed");
    EXPECT_EQ(dropped["record"]["reason"], "superseded by parser");
    json parser = json_of({"show", "parser", "--json"});
    EXPECT_EQ(parser["state"], "open");
    EXPECT_TRUE(parser["record"].is_null());
    EXPECT_EQ(parser["tagger"], json::parse(R"({"name":"Ada Lovelace","email":"ada@example.com"})"));
    EXPECT_EQ(parser["date"], "2026-01-01T02:00:00+00:00");
    EXPECT_EQ(parser["cover_letter"], "Parser, rebased\n\nb fixed; d added.");
    // This is the ID of the tag object, not of the commit it points to, which is reported
    // separately as "commit".
    EXPECT_EQ(parser["tag"], box->origin_id("refs/tags/review/parser/v2"));

    Outcome text = view({"show", "wide"});
    EXPECT_NE(text.out.find("State:  landed on origin refs/heads/main at " + team->merge + " (reachable)\n"),
              std::string::npos)
        << text.out;
}

TEST_F(TeamView, InboxNewestFirstWithFilters) {
    struct Case {
        Args args;
        std::vector<std::string> series;
    };
    const Case cases[] = {
        {{}, {"docs", "hostile", "parser"}},
        {{"--all"}, {"docs", "hostile", "dropped", "wide", "quick", "parser"}},
        {{"--reviewer", "bob"}, {"docs"}},               // bob gave verdicts on the others
        {{"--reviewer", "carol"}, {"hostile", "parser"}},  // a note without verdict counts not; docs is hers
        {{"--tagger", "carol"}, {"docs"}},
        {{"--tagger", "Ada Lovelace", "--all"}, {"dropped", "wide", "quick", "parser"}},
        {{"--reviewer", "nobody", "--tagger", "ada"}, {"hostile", "parser"}},  // Eve's e-mail is ada's
    };
    for (const Case& c : cases) {
        Args args = {"inbox", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome done = view(args);
        EXPECT_EQ(done.status, 0) << done.err;
        // A reviewer without notes on origin is likely a typo: one warning, the listing all the same.
        bool unknown = std::find(args.begin(), args.end(), "nobody") != args.end();
        EXPECT_EQ(done.err, unknown ? "git-quill-view: warning: origin has no notes of reviewer nobody "
                                      "(refs/notes/reviews/nobody)\n"
                                    : "");
        json listed = json::parse(done.out);
        std::vector<std::string> names;
        for (const json& entry : listed) names.push_back(entry["series"]);
        EXPECT_EQ(names, c.series) << args[2];
    }
}

// The whole entry is compared, so an added, missing or renamed key fails the test as much as a
// wrong value. In the text form the entries have the same order, one to a line.
TEST_F(TeamView, InboxLinesAndJson) {
    json listed = json_of({"inbox", "--json"});
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[2], json::parse(R"({"series":"parser","version":2,"state":"open","record":null,"tag":")" +
                                     box->origin_id("refs/tags/review/parser/v2") + R"(","commit":")" +
                                     team->commits["parser/v2"] +
                                     R"(","tagger":{"name":"Ada Lovelace","email":"ada@example.com"},)"
                                     R"("date":"2026-01-01T02:00:00+00:00","subject":"Parser, rebased",)"
                                     R"("verdicts":{"bob":"approve"},"checks":[],"last_reviewed":null})"));
    Outcome text = view({"inbox"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The views point into text.out, so text has to outlive them.
    std::vector<std::string_view> lines = split_lines(text.out);
    ASSERT_EQ(lines.size(), 3u) << text.out;
    // The first column is as wide as its longest name plus two spaces: hostile/v1 has 10
    // characters, so the tagger starts after 12, with five spaces behind docs/v1 and three behind
    // parser/v2.
    EXPECT_TRUE(lines[0].starts_with("docs/v1     carol")) << lines[0];
    EXPECT_TRUE(lines[2].starts_with("parser/v2   Ada Lovelace ")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with("  Parser, rebased  [bob: approve]")) << lines[2];
    // With --all the state gets a column of its own, since closed and landed series now stand
    // beside open ones.
    Outcome all = view({"inbox", "--all"});
    EXPECT_NE(all.out.find("dropped/v1  closed  Ada Lovelace"), std::string::npos) << all.out;
}

TEST_F(TeamView, TextFromOthersNeverReachesTheTerminalAsControls) {
    for (const Args& args : std::vector<Args>{{"show", "hostile"},
                                              {"show", "hostile", "--color"},
                                              {"inbox"},
                                              {"inbox", "--all", "--color=always"}}) {
        Outcome done = view(args);
        ASSERT_EQ(done.status, 0) << done.err;
        // Works on a copy, from which the loop below cuts colour sequences: ESC, "[", digits and
        // semicolons, then "m", at most 12 characters after the ESC. "\x1b[1;35m" has its "m" at
        // offset 6, so seven characters go. The loop stops at the first sequence of another form,
        // such as "\x1b[2J", which then fails the search for ESC.
        std::string out = done.out;
        // Our own colours are the only escape sequences: drop them first.
        for (std::size_t at; (at = out.find("\x1b[")) != std::string::npos &&
                             out.find('m', at) != std::string::npos &&
                             out.find('m', at) - at <= 12 && out.substr(at + 2, out.find('m', at) - at - 2).find_first_not_of("0123456789;") == std::string::npos;) {
            out.erase(at, out.find('m', at) - at + 1);
        }
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << args[0] << " " << args.size() << "\n" << out;
        EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
        // These two bytes are U+009B in UTF-8, the single-character form of ESC "[", which some
        // terminals obey as well.
        EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;
    }
    Outcome shown = view({"show", "hostile"});
    EXPECT_NE(shown.out.find("    Hostile \\u{1b}]0;owned\\u{7} cover\n    \\u{1b}[1A\\u{1b}[2Khidden\n"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find(">> bob: \\u{1b}[5mblink\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Tagger: Eve \\u{1b}[7mil <ada@example.com>\n"), std::string::npos);
    EXPECT_NE(shown.out.find("subject \\u{1b}[2J\\u{9b}31m cleared"), std::string::npos);
    json j = json_of({"show", "hostile", "--json"});
    // JSON carries the original characters: its own escapes keep the output plain, and parsing
    // turns them back into ESC. A program reading it gets the path and verdict exactly as written.
    EXPECT_EQ(j["reviews"][0]["inline"][0]["path"], "evil\x1b[31m.txt");
    EXPECT_EQ(j["reviews"][0]["verdict"], "\x1b[32mapprove");
}

TEST_F(TeamView, ColourAndPagerOnlyAsGitShowHasThem) {
    fs::path paged = box->root() / "paged";
    // This pager only saves its input, so the existence of the file tells whether a pager ran.
    write_script(box->root() / "pager", "cat > '" + paged.string() + "'\n");
    Env pager = {{"GIT_PAGER", (box->root() / "pager").string()}};
    // Standard output is a pipe here: no pager, no colour by default.
    Outcome plain = view({"show", "parser"}, pager);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    EXPECT_FALSE(fs::exists(paged));
    struct Case {
        Args args;
        Env env;
        bool colour;
    };
    // Git reads these variables as configuration for one run, so the shared clone's config stays
    // as it is.
    const Env always = {{"GIT_CONFIG_COUNT", "1"}, {"GIT_CONFIG_KEY_0", "color.ui"}, {"GIT_CONFIG_VALUE_0", "always"}};
    // Sets the commit colour to blue, so the heading must start with code 34 where the default
    // gives 33.
    const Env yellow = {{"GIT_CONFIG_COUNT", "1"}, {"GIT_CONFIG_KEY_0", "color.diff.commit"},
                        {"GIT_CONFIG_VALUE_0", "blue"}};
    // An option on the command line wins over color.ui, in both commands; "auto" gives no colour
    // because the output is a pipe.
    const Case cases[] = {
        {{"show", "parser", "--color"}, {}, true},
        {{"show", "parser", "--color=auto"}, {}, false},
        {{"show", "parser"}, always, true},  // as git show into a pipe
        {{"show", "parser", "--no-color"}, always, false},
        {{"inbox", "--color=never"}, always, false},
        {{"inbox"}, always, true},
    };
    for (const Case& c : cases) {
        Outcome done = view(c.args, c.env);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out.find('\x1b') != std::string::npos, c.colour) << c.args.back();
    }
    Outcome coloured = view({"show", "parser", "--color"});
    EXPECT_TRUE(coloured.out.starts_with("\x1b[33mtag review/parser/v2 ")) << coloured.out.substr(0, 40);
    // The added line is green as in git's own diffs, while the comment below it is bold magenta.
    // Each is reset before its newline.
    EXPECT_NE(coloured.out.find("\x1b[32m+B\x1b[m\n\x1b[1;35m>> bob: better now\x1b[m\n"),
              std::string::npos);
    EXPECT_TRUE(view({"show", "parser", "--color"}, yellow).out.starts_with("\x1b[34mtag"));
}

TEST_F(TeamView, ATerminalGetsGitsPagerAndColours) {
    // Without script(1) there is no terminal to offer, so the test is skipped, not failed.
    if (box->git(box->root(), {"version"}).status != 0 || !fs::exists("/usr/bin/script"))
        GTEST_SKIP() << "script(1) is not installed";
    fs::path paged = box->root() / "paged-tty";
    write_script(box->root() / "tty-pager", "cat > '" + paged.string() + "'\n");
    // script(1) gives the program a terminal of its own.
    Outcome done = box->git(team->bob, {"-c", "alias.x=!script -qec '" QUILL_VIEW_BINARY " show parser' /dev/null", "x"},
                            {{"GIT_PAGER", (box->root() / "tty-pager").string()}});
    // With -e, script exits with the status of the command it ran, so this is the status of the
    // view itself.
    EXPECT_EQ(done.status, 0) << done.err;
    // The text went to the pager's file, so there is nothing to read if that file is missing.
    ASSERT_TRUE(fs::exists(paged)) << done.out;
    std::string out = read_file(paged);
    EXPECT_TRUE(out.starts_with("\x1b[33mtag review/parser/v2")) << out.substr(0, 40);
    EXPECT_NE(out.find(">> bob: better now"), std::string::npos);
}

// Limits the cost of a run by counting the git commands in the sandbox's log. Carol's clone is
// used because the other tests of this suite view from bob's, where objects may already be present
// and no fetch would be needed.
TEST_F(TeamView, OneListingOneReaderBatchedFetchesNoReferenceMoved) {
    std::string before = references(*box, team->carol);
    for (const Args& args : std::vector<Args>{{"show", "parser"}, {"inbox", "--all"}}) {
        // Empties the log so that the counts below belong to this one command.
        box->clear_log();
        Outcome done = box->view(team->carol, args);
        ASSERT_EQ(done.status, 0) << done.err;
        int listings = 0, readers = 0, fetches = 0;
        for (const Args& command : box->commands()) {
            listings += command[0] == "ls-remote";
            // One long-lived cat-file process is to serve all object reads. Other cat-file calls,
            // with more arguments or another option, are not counted here.
            readers += command[0] == "cat-file" && command.size() == 2 &&
                       (command[1] == "--batch" || command[1] == "--batch-command");
            fetches += command[0] == "fetch";
            EXPECT_NE(command[0], "for-each-ref");
        }
        EXPECT_EQ(listings, 1) << args[0];
        EXPECT_EQ(readers, 1) << args[0];
        EXPECT_EQ(fetches, 1) << args[0];
    }
    // The fetches may add objects but must not create or move a reference, remote-tracking ones
    // included.
    EXPECT_EQ(references(*box, team->carol), before);
}

TEST_F(TeamView, WrongCommandLines) {
    const std::string usage = std::string(view::kUsage) + "\n";
    // Among these, v0 is refused as a version, --since needs the "v" in front of its number, an
    // option may not be repeated, and "show --json" names no series. Each gives status 2, with the
    // usage on standard error and nothing on standard output.
    for (const Args& args : std::vector<Args>{{}, {"show"}, {"show", "parser/v0"}, {"show", "parser", "--since", "2"},
                                              {"show", "parser", "--json", "--json"}, {"inbox", "--reviewer"},
                                              {"inbox", "--color=sometimes"}, {"list"}, {"show", "--json"}}) {
        Outcome done = view(args);
        EXPECT_EQ(done.status, 2) << (args.empty() ? "" : args.back());
        EXPECT_EQ(done.out, "");
        EXPECT_EQ(done.err, usage);
    }
    // Help that was asked for is a result, so the same usage text goes to standard output with
    // status 0.
    for (const char* help : {"-h", "--help"}) {
        Outcome done = view({help});
        EXPECT_EQ(done.status, 0);
        EXPECT_EQ(done.out, usage);
    }
    // These command lines are well formed, so each gets a message about its own problem instead of
    // the usage.
    EXPECT_EQ(view({"show", "nothing"}).err, "git-quill-view: no published reviews\n");
    EXPECT_EQ(view({"show", "parser/v3"}).err, "git-quill-view: no such version: parser/v3\n");
    EXPECT_EQ(view({"show", "bad..name"}).err, "git-quill-view: invalid ref component: \"bad..name\"\n");
}

// The same week over a network transport.
class TeamViewServed : public ::testing::TestWithParam<Transport> {};

TEST_P(TeamViewServed, ShowAndInbox) {
    // Has to come before the world is built, so that an unavailable transport skips the test.
    SKIP_UNLESS_SERVED(GetParam());
    Served world(GetParam());
    // The callback clones through the served world, so the team's clones talk to origin over the
    // transport under test.
    Team team(world.sandbox, [&](const std::string& name) { return world.clone(name); });
    Outcome shown = world.sandbox.view(team.carol, {"show", "parser", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    json v2 = json::parse(shown.out);
    EXPECT_EQ(v2["base"]["commit"], team.main_moved);
    EXPECT_EQ(ids(v2["commits"]), team.series_commits["parser/v2"]);
    EXPECT_EQ(v2["reviews"][0]["inline"][0]["line"], 2);
    Outcome listed = world.sandbox.view(team.carol, {"inbox", "--reviewer", "carol"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Hostile and parser, the same two series that this filter gives on the path origin.
    EXPECT_EQ(split_lines(listed.out).size(), 2u) << listed.out;
    EXPECT_TRUE(listed.out.starts_with("hostile/v1")) << listed.out;
}

// The generator names each instance after its transport instead of its index.
INSTANTIATE_TEST_SUITE_P(Transports, TeamViewServed, ::testing::Values(Transport::Ssh),
                         [](const auto& row) { return transport_name(row.param); });

}  // namespace
}  // namespace quill::test
