/*
 * Checks what list --open prints and which git children it starts to get there. The expected
 * children are assembled from the constants and helpers below and compared, in order, with the
 * sandbox's log. Two or more heads are fetched in batches and read through one cat-file process,
 * while a lone head, or heads whose batch fetch failed, are loaded one at a time. One clone
 * publishes and another lists, so the listing has to get its data from origin.
 */
#include <gtest/gtest.h>

#include "lifecycle.h"
#include "sandbox.h"
#include "world.h"

namespace quill::test {
namespace {

const Args kListing = {"ls-remote", "origin", "refs/quill/series/*", "refs/tags/review/*/v*"};
// Common start of each fetch; the wanted object IDs follow. The empty --refmap keeps the
// configured refspecs from updating tracking refs, so listing leaves the user's refs alone.
const Args kFetch = {"fetch",       "--no-tags", "--no-prune", "--no-write-fetch-head",
                     "--no-recurse-submodules", "--refmap=",  "origin"};
const Args kReader = {"cat-file", "--batch"};

Args fetch_of(std::vector<std::string>::const_iterator begin,
              std::vector<std::string>::const_iterator end) {
    Args args = kFetch;
    args.insert(args.end(), begin, end);
    return args;
}

/// The listing's children when it reads the heads through one reader.
std::vector<Args> batched(const std::vector<std::string>& heads) {
    std::vector<Args> expected = {kListing};
    // Steps through the heads 256 at a time, the last batch taking what is left: 257 heads give
    // fetches of 256 and 1, and 1000 give three full ones and one of 232.
    for (std::size_t at = 0; at < heads.size(); at += 256) {
        expected.push_back(fetch_of(heads.begin() + at,
                                    heads.begin() + std::min(heads.size(), at + 256)));
    }
    // The reader starts once, after the last fetch, when the objects it needs are present.
    expected.push_back(kReader);
    return expected;
}

/// The children of Series::load reading one head on its own.
void add_single_load(std::vector<Args>& expected, const std::string& head) {
    Args fetch = kFetch;
    fetch.push_back(head);
    expected.push_back(fetch);
    expected.push_back({"cat-file", "-t", head});
    expected.push_back({"cat-file", "commit", head});
}

class List : public ::testing::Test {
protected:
    void SetUp() override {
        // Origin needs its first history before the clones are made.
        sandbox.seed();
        author = sandbox.clone("author");
        user = sandbox.clone("user");
    }
    Outcome list() {
        // Leaves only this listing's children in the log, without those of earlier publishes.
        sandbox.clear_log();
        return sandbox.quill(user, {"list", "--open"});
    }
    void publish(const std::string& name) {
        // A fatal failure here leaves only this helper; the calling test carries on.
        ASSERT_EQ(sandbox.quill(author, {"publish", name, "-m", "x"}).status, 0) << name;
    }
    Sandbox sandbox;
    fs::path author;
    fs::path user;
};

TEST_F(List, NoHeadOrOneHeadLoadsAlone) {
    Outcome none = list();
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(sandbox.commands(), std::vector<Args>{kListing});

    // A tag without a lifecycle head is still listed as open, and with no head to read nothing is
    // fetched.
    push_tag(sandbox, author, "gamma/v1");
    Outcome tags_only = list();
    EXPECT_EQ(tags_only.status, 0);
    EXPECT_EQ(tags_only.out, "gamma/v1\n");
    EXPECT_EQ(sandbox.commands(), std::vector<Args>{kListing});

    publish("topic");
    Outcome one = list();
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "gamma/v1\ntopic/v1\n");
    std::vector<Args> expected = {kListing};
    add_single_load(expected, sandbox.origin_id("refs/quill/series/topic"));
    EXPECT_EQ(sandbox.commands(), expected) << shown(sandbox.commands());
}

// One listing and one reader whatever the number of series; one fetch per
// 256 heads.
TEST(ListScale, ChildrenGrowOnlyByFetchBatches) {
    // Two is the smallest count that uses the reader, 257 just passes one batch, and 1000 needs
    // four.
    for (int count : {2, 257, 1000}) {
        Sandbox sandbox;
        sandbox.seed();
        make_series(sandbox, count);
        fs::path user = sandbox.clone("user");
        std::string expected_out;
        for (int i = 0; i < count; ++i) {
            char name[16];
            // Five digits with leading zeros match the names make_series creates and keep number
            // order equal to name order.
            std::snprintf(name, sizeof name, "s%05d", i);
            expected_out += std::string(name) + "/v1\n";
        }
        EXPECT_TRUE(succeeds_with(sandbox.quill(user, {"list", "--open"}), expected_out)) << count;
        std::vector<std::string> heads = origin_heads(sandbox);
        EXPECT_EQ(heads.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(sandbox.commands(), batched(heads)) << count;
    }
}

TEST_F(List, FailedBatchFetchFallsBackToSingleLoads) {
    publish("a");
    publish("b");
    fs::path hook = sandbox.root() / "hook";
    // The batch fetch of both heads has 11 arguments, a single one 10.
    write_script(hook, "case \"$3\" in fetch) [ $# -le 10 ] || exit 1;; esac\n");
    sandbox.clear_log();
    EXPECT_TRUE(succeeds_with(
        sandbox.quill(user, {"list", "--open"}, {{"QUILL_GIT_HOOK", hook.string()}}),
        "a/v1\nb/v1\n"));
    std::vector<std::string> heads = origin_heads(sandbox);
    // The failed batch stays in the log. No reader follows it; each head is then loaded separately
    // in listing order.
    std::vector<Args> expected = {kListing, fetch_of(heads.begin(), heads.end())};
    for (const std::string& head : heads) add_single_load(expected, head);
    EXPECT_EQ(sandbox.commands(), expected) << shown(sandbox.commands());
}

TEST_F(List, FailedSeriesAreReportedAndTheRestListed) {
    publish("good");
    publish("drift");
    push_tag(sandbox, author, "drift/v2");  // without a lifecycle advance
    // This number is 2 to the power of 64, one more than an unsigned 64-bit integer can hold.
    push_tag(sandbox, author, "big/v18446744073709551616");
    Outcome out = list();
    // One bad series makes the exit status 1 but does not hide the good one from the output.
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "good/v1\n");
    const std::string expected_err =
        "big: published version exceeds supported range\n"
        "drift: drift: lifecycle head disagrees with latest published tag; reconcile before "
        "continuing\n"
        "git-quill: open series listing is incomplete\n";
    // git's own fetch report comes first, before any series is loaded.
    EXPECT_TRUE(out.err.ends_with(expected_err)) << out.err;
}

// alpha open at v3, beta closed, gamma published without a lifecycle
// reference, delta landed.
TEST_F(List, OnlyOpenSeriesArePrinted) {
    publish("alpha");
    publish("alpha");
    publish("alpha");
    std::string base = sandbox.git_ok(author, {"rev-parse", "HEAD"});
    for (const auto& [name, disposition] :
         {std::pair<std::string, std::string>{"beta", "closed\nreason: superseded"},
          {"delta", "landed\ndestination: origin refs/heads/main\nobserved tip: " + base +
                        "\nlanding commit: " + base + "\nevidence: reachable"}}) {
        publish(name);
        std::string tag = sandbox.origin_id("refs/tags/review/" + name + "/v1");
        // The base commit supplies the tree, and the current head as second parent continues the
        // series' history.
        push_state(sandbox, author, name, state_message(name, 1, tag, disposition),
                   {base, sandbox.origin_id("refs/quill/series/" + name)});
    }
    push_tag(sandbox, author, "gamma/v1");
    EXPECT_TRUE(succeeds_with(list(), "alpha/v3\ngamma/v1\n"));
}

}  // namespace
}  // namespace quill::test
