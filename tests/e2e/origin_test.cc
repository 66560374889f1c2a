/*
 * Runs fetch_oids, fetch and pin_review against a real origin in a sandbox and checks the git
 * commands they start, the objects that arrive and the local references they leave. The usual path
 * is to seed origin, clone it, enter the clone through InSandbox, record git's calls through
 * LoggedGit and read them back with sandbox.calls(). The last test chains two steps: fetch turns a
 * name into an object ID and brings the object in, then pin_review writes a local tag for it.
 */
#include "git/origin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "sandbox.h"
#include "support.h"
#include "support/text.h"

namespace quill::test {
namespace {

// The expected fetch up to the remote's name; the object IDs follow. The empty --refmap= makes git
// ignore the configured fetch refspecs, so no remote-tracking branch moves.
const Args kFetch = {"fetch",  "--no-tags", "--no-prune", "--no-write-fetch-head",
                     "--no-recurse-submodules", "--refmap=", "origin"};

/// Everything a fetch could leave behind in the local references.
std::string ref_state(const Sandbox& sandbox, const fs::path& repo) {
    std::string state =
        sandbox.git_ok(repo, {"for-each-ref", "--format=%(refname) %(objectname) %(symref)"});
    fs::path dir = repo / ".git";
    std::vector<std::string> files;
    // for-each-ref shows neither empty directories nor stray lock files, so the paths are listed
    // too. Directory iteration has no fixed order, hence the sort below.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "refs")) {
        files.push_back(fs::relative(entry.path(), dir).string());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) state += "\n" + file;
    state += "\nFETCH_HEAD " + std::to_string(fs::exists(dir / "FETCH_HEAD"));
    state += "\npacked-refs " + read_file(dir / "packed-refs");
    return state;
}

/// The commands of the logged `git fetch` children.
std::vector<Args> fetches(const Sandbox& sandbox) {
    std::vector<Args> out;
    for (const auto& call : sandbox.calls()) {
        if (call.command().front() == "fetch") out.push_back(call.command());
    }
    return out;
}

std::set<std::string> local_objects(const Sandbox& sandbox, const fs::path& repo) {
    // --batch-all-objects lists unreachable objects as well, which is needed because the fetched
    // ones get no reference.
    std::string all = sandbox.git_ok(
        repo, {"cat-file", "--batch-all-objects", "--batch-check=%(objectname)"});
    std::set<std::string> out;
    for (std::string_view line : split_lines(all)) out.emplace(line);
    return out;
}

std::string recased(std::string text, bool up) {
    for (char& c : text) {
        auto byte = static_cast<unsigned char>(c);
        c = static_cast<char>(up ? std::toupper(byte) : std::tolower(byte));
    }
    return text;
}

// Origin holds 257 blobs reachable from refs/extra/many, which no clone fetches.
TEST(FetchOids, BatchesValidatesAndNeverTouchesLocalRefs) {
    Sandbox sandbox;
    sandbox.seed();
    fs::path maker = sandbox.clone("maker");
    // One more than the 256 IDs that go into one fetch, so the whole list needs a second child for
    // the last ID.
    for (int i = 0; i < 257; ++i) {
        write_file(maker / "many" / std::to_string(i), "blob " + std::to_string(i) + "\n");
    }
    sandbox.git_ok(maker, {"add", "many"});
    sandbox.git_ok(maker, {"commit", "--quiet", "-m", "many"});
    sandbox.git_ok(maker, {"push", "--quiet", "origin", "HEAD:refs/extra/many"});
    std::vector<std::string> ids;
    std::string tree = sandbox.git_ok(maker, {"ls-tree", "HEAD:many"});
    for (std::string_view line : split_lines(tree)) {
        ids.emplace_back(split(split(line, '\t')[0], ' ')[2]);  // mode type id<TAB>path
    }
    ASSERT_EQ(ids.size(), 257u);
    std::vector<std::string> first(ids.begin(), ids.begin() + 256);
    // Index 256 opens the second batch. The bad ID has the right length of 40 but ends in g, so it
    // is refused after the first batch was fetched.
    std::vector<std::string> bad_second = first;
    bad_second.push_back(std::string(39, '0') + "g");
    // All ones is well-formed, but origin has no such object, so git itself fails on the first
    // batch. The valid ids[256] behind it would show up as a second child if the run went on.
    std::vector<std::string> unknown_first = first;
    unknown_first.back() = std::string(40, '1');
    unknown_first.push_back(ids[256]);

    struct Case {
        std::string label;
        std::vector<std::string> list;
        std::string error;                 // empty for success
        std::vector<std::size_t> batches;  // sizes of the fetch children that ran
        std::size_t fetched;               // leading IDs of `list` present afterwards
    };
    // With 41 characters, the valid ids[0] shares its batch with the bad ID and no child runs: a
    // batch is checked as a whole before it is fetched.
    const Case cases[] = {
        {"empty list", {}, "", {}, 0},
        {"257 IDs", ids, "", {256, 1}, 257},
        {"upper-case hex", {recased(ids[0], true)}, "", {1}, 1},
        {"41 characters", {ids[0], ids[1] + "a"}, "invalid advertised object ID", {}, 0},
        {"a g among 40", {std::string(39, 'a') + "g"}, "invalid advertised object ID", {}, 0},
        {"invalid ID in the second batch", bad_second, "invalid advertised object ID", {256}, 256},
        {"failed batch stops later ones", unknown_first, "git fetch failed (exit code: 128)",
         {256}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A local clone would copy origin's whole object store.
        fs::path work = sandbox.root() / ("work" + std::to_string(n++));
        sandbox.git_ok(sandbox.root(), {"clone", "--quiet", "--no-local",
                                        sandbox.origin().string(), work.string()});
        std::string refs_before = ref_state(sandbox, work);
        Result<> done = [&] {
            InSandbox in(sandbox, work);
            LoggedGit logged(sandbox);
            return fetch_oids(std::vector<std::string_view>(c.list.begin(), c.list.end()));
        }();
        EXPECT_EQ(done ? "" : done.error().message(), c.error);

        std::vector<Args> expected;
        // For {256, 1} the first child takes indexes 0 to 255, start becomes 256, and the second
        // takes index 256. IDs are expected as the caller wrote them, upper case included.
        for (std::size_t start = 0; std::size_t size : c.batches) {
            Args args = kFetch;
            args.insert(args.end(), c.list.begin() + start, c.list.begin() + start + size);
            expected.push_back(args);
            start += size;
        }
        EXPECT_EQ(fetches(sandbox), expected);
        // Equal totals mean that no other git command ran. The cases share the sandbox, so this
        // relies on each LoggedGit beginning with an empty log.
        EXPECT_EQ(sandbox.calls().size(), expected.size());
        std::set<std::string> present = local_objects(sandbox, work);
        std::set<std::string> fetched;
        // cat-file prints lower-case IDs, hence the recasing. The loop below covers all 257 blobs,
        // so one that came unasked is caught too.
        for (std::size_t i = 0; i < c.fetched; ++i) fetched.insert(recased(c.list[i], false));
        for (const std::string& id : ids) {
            EXPECT_EQ(present.count(id), fetched.count(id)) << id;
        }
        EXPECT_EQ(ref_state(sandbox, work), refs_before);
    }
}

// Both clones are made before a test pushes anything, so `reviewer` lacks what `work` pushes
// later, while `work` already holds it.
struct Fetched {
    Sandbox sandbox;
    fs::path work, reviewer;
    Fetched() {
        sandbox.seed();
        work = sandbox.clone("work");
        reviewer = sandbox.clone("reviewer");
    }
};

TEST(Fetch, MatchesNamesExactlyAndFetchesOnlyWhatIsAdvertised) {
    Fetched w;
    // ls-remote lists both for the patterns asked; neither is refs/heads/topic.
    std::string longer = w.sandbox.commit(w.work, "long", "long\n");
    w.sandbox.git_ok(w.work, {"push", "--quiet", "origin", "HEAD:refs/heads/topic-long"});
    // ls-remote matches a pattern against the end of a reference name, so asking for
    // refs/heads/topic also lists refs/x/refs/heads/topic.
    std::string nested = w.sandbox.commit(w.work, "nested", "nested\n");
    w.sandbox.git_ok(w.work, {"push", "--quiet", "origin", "HEAD:refs/x/refs/heads/topic"});
    const fs::path& reviewer = w.reviewer;
    std::string refs_before = ref_state(w.sandbox, reviewer);

    InSandbox in(w.sandbox, reviewer);
    LoggedGit logged(w.sandbox);
    auto found = fetch<2>({"refs/heads/topic", "refs/heads/topic-long"});
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ((*found)[0], std::nullopt);
    EXPECT_EQ((*found)[1], longer);
    std::vector<GitCall> calls = w.sandbox.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].command(),
              (Args{"ls-remote", "--refs", "origin", "refs/heads/topic", "refs/heads/topic-long"}));
    Args fetch_args = kFetch;
    fetch_args.push_back(longer);
    EXPECT_EQ(calls[1].command(), fetch_args);
    EXPECT_EQ(w.sandbox.git(reviewer, {"cat-file", "-e", longer}).status, 0);
    // `nested` was committed after `longer`, so it is not among the ancestors that come with it;
    // finding it would mean the inexact match was fetched.
    EXPECT_NE(w.sandbox.git(reviewer, {"cat-file", "-e", nested}).status, 0);
    EXPECT_EQ(ref_state(w.sandbox, reviewer), refs_before);
}

TEST(Fetch, AbsentNamesStartNoFetchAndErrorsPassUnchanged) {
    Fetched w;
    InSandbox in(w.sandbox, w.work);
    {
        LoggedGit logged(w.sandbox);
        auto found = fetch<1>({"refs/heads/nothing"});
        ASSERT_TRUE(found) << found.error().message();
        EXPECT_EQ((*found)[0], std::nullopt);
        ASSERT_EQ(w.sandbox.calls().size(), 1u);
        EXPECT_EQ(w.sandbox.calls()[0].command(),
                  (Args{"ls-remote", "--refs", "origin", "refs/heads/nothing"}));
    }
    w.sandbox.git_ok(w.work, {"remote", "remove", "origin"});
    // Unlike an absent name, which gives an empty optional, a failed ls-remote is an error.
    auto found = fetch<1>({"refs/heads/main"});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message(), "git ls-remote failed (exit code: 128)");
}

// Origin: v1 and v2 annotated tags of the seed commit, v3 a lightweight tag of
// it, v4 an annotated tag of its tree; all made after the clone, so the clone
// has none of them.
struct Pinning {
    Sandbox sandbox;
    fs::path work;
    std::map<std::string, std::string> id;  // "commit", "t1", "t2"
    Pinning() {
        sandbox.seed();
        work = sandbox.clone("work");
        fs::path o = sandbox.origin();
        sandbox.git_ok(o, {"tag", "-a", "-m", "v1", "review/topic/v1", "main"});
        sandbox.git_ok(o, {"tag", "-a", "-m", "v2", "review/topic/v2", "main"});
        sandbox.git_ok(o, {"tag", "review/topic/v3", "main"});
        sandbox.git_ok(o, {"tag", "-a", "-m", "v4", "review/topic/v4", "main^{tree}"});
        id["commit"] = sandbox.git_ok(o, {"rev-parse", "main"});
        id["t1"] = sandbox.git_ok(o, {"rev-parse", "refs/tags/review/topic/v1"});
        id["t2"] = sandbox.git_ok(o, {"rev-parse", "refs/tags/review/topic/v2"});
    }
    // Gives the ID and a trailing space for a direct reference, the ID and the target for a
    // symbolic one, and an empty string for none. The test's `state` builds the same forms.
    std::string local(const std::string& ref) const {
        return sandbox.git_ok(work, {"for-each-ref", "--format=%(objectname) %(symref)", ref});
    }
};

TEST(PinReview, EveryOutcome) {
    struct Case {
        std::string label;
        std::string version;  // of topic
        std::string hand;     // "advertised", or an object of Pinning::id
        std::string before;   // local ref: "", "symref", or an object of Pinning::id
        std::string error;    // empty for success
        std::string after;    // as `before`
        bool hook_creates_ref;
        bool update_runs;
    };
    // The commit came with the clone, so it is refused for its type. In "object not fetched" only
    // v1's tag was brought in, so t2 cannot be read at all. The v4 tag is annotated and passes the
    // type check, then fails in rev-parse because a tree is behind it.
    const Case cases[] = {
        {"creates the missing tag", "v1", "advertised", "", "", "t1", false, true},
        {"local tag equal: nothing written", "v1", "advertised", "t1", "", "t1", false, false},
        {"local tag differs", "v1", "advertised", "t2",
         "local refs/tags/review/topic/v1 differs from origin", "t2", false, false},
        {"not advertised", "v9", "advertised", "", "origin lacks refs/tags/review/topic/v9", "",
         false, false},
        {"lightweight tag", "v3", "advertised", "",
         "not an annotated tag: refs/tags/review/topic/v3", "", false, false},
        {"a commit", "v1", "commit", "", "not an annotated tag: refs/tags/review/topic/v1", "",
         false, false},
        {"tag of a tree", "v4", "advertised", "", "git rev-parse failed (exit code: 128)", "",
         false, false},
        {"object not fetched", "v1", "t2", "", "git cat-file failed (exit code: 128)", "",
         false, false},
        {"local symbolic ref", "v1", "advertised", "symref",
         "not a direct ref: refs/tags/review/topic/v1", "symref", false, false},
        {"tag appears meanwhile", "v1", "advertised", "", "git update-ref failed (exit code: 128)",
         "commit", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pinning w;
        std::string ref = "refs/tags/review/topic/" + c.version;
        auto state = [&](const std::string& key) -> std::string {
            if (key.empty()) return "";
            if (key == "symref") return w.id["commit"] + " refs/heads/main";
            return w.id[key] + " ";
        };
        if (c.before == "symref") {
            w.sandbox.git_ok(w.work, {"symbolic-ref", ref, "refs/heads/main"});
        } else if (!c.before.empty()) {
            // update-ref refuses an object the clone does not have, so the tag object is brought
            // in first. --no-tags keeps this fetch from creating tags by itself.
            w.sandbox.git_ok(w.work, {"fetch", "--quiet", "--no-tags", "origin", w.id[c.before]});
            w.sandbox.git_ok(w.work, {"update-ref", ref, w.id[c.before]});
        }
        // Creates REF right before pin_review's update-ref runs.
        fs::path hook = w.sandbox.root() / "hook";
        // The spaces around $* let the pattern match update-ref as a whole argument in any place.
        // The rival value is the commit, not t1, so the row can tell that pin_review's own update
        // failed and left it there.
        write_script(hook, "case \" $* \" in *' update-ref '*) \"$QUILL_REAL_GIT\" -c "
                           "advice.graftFileDeprecated=false update-ref " +
                               ref + " " + w.id["commit"] + ";; esac\n");

        InSandbox in(w.sandbox, w.work);
        // Runs before LoggedGit exists, so the calls read at the end are those of pin_review. For
        // v9 the result is an empty optional, which is handed on as it is.
        auto fetched = fetch<1>({ref});
        ASSERT_TRUE(fetched) << fetched.error().message();
        std::optional<std::string> handed =
            c.hand == "advertised" ? (*fetched)[0] : std::optional(w.id[c.hand]);
        Result<std::string> pinned = [&] {
            LoggedGit logged(w.sandbox,
                             c.hook_creates_ref ? std::optional(hook.string()) : std::nullopt);
            return pin_review(ref, handed);
        }();
        if (c.error.empty()) {
            ASSERT_TRUE(pinned) << pinned.error().message();
            EXPECT_EQ(*pinned, w.id["t1"]);
        } else {
            ASSERT_FALSE(pinned);
            EXPECT_EQ(pinned.error().message(), c.error);
        }
        EXPECT_EQ(w.local(ref), state(c.after));
        bool updated = false;
        // Tells whether update-ref was started, not whether it worked: in the row where the tag
        // appears meanwhile it runs and fails.
        for (const auto& call : w.sandbox.calls()) updated |= call.command()[0] == "update-ref";
        EXPECT_EQ(updated, c.update_runs);
    }
}

}  // namespace
}  // namespace quill::test
