/*
 * Checks the rules that guard lifecycle changes: which fetch refspecs are accepted, when the push
 * and fetch URLs count as one origin, and how a reference update is spelled for git push. The
 * first two are tables of input and expected outcome, where success reads ok and a refusal is
 * compared by its full message.
 */
#include "lifecycle/advance.h"

#include <gtest/gtest.h>

#include <string>

#include "lifecycle/series.h"

namespace quill {
namespace {

std::string outcome(const Result<>& result) { return result ? "ok" : result.error().message(); }

TEST(CheckFetchRefspecs, DestinationsThatCanReachLocalBranches) {
    const std::string kRefused =
        "remote.origin.fetch can update local branches; use a checkout with remote-tracking refs";
    struct Case {
        std::string refspecs;
        std::string expected;
    };
    const Case cases[] = {
        {"", "ok"},
        {"+refs/heads/*:refs/remotes/origin/*", "ok"},
        {"refs/heads/*:refs/remotes/origin/*", "ok"},
        {"refs/tags/*:refs/tags/*", "ok"},
        {"refs/heads/main", "ok"},
        {"refs/heads/main:", "ok"},
        {"refs/heads/*:refs/heads/*", kRefused},
        {"+refs/heads/*:refs/heads/*", kRefused},
        {"refs/heads/*:refs/*", kRefused},
        {"refs/heads/*:*", kRefused},
        {"refs/heads/main:refs/heads/main", kRefused},
        {"refs/heads/main:refs/heads", kRefused},
        {"refs/heads/*:refs/hea*", kRefused},
        {"refs/heads/*:refs/headsx/*", "ok"},
        {"a:b:refs/heads/x", "ok"},  // the destination starts after the first colon
        {"+refs/heads/*:refs/remotes/origin/*\nrefs/heads/main:refs/heads/main", kRefused},
        {"+refs/heads/*:refs/remotes/origin/*\r\nrefs/heads/x:refs/heads/x\r\n", kRefused},
        {"+refs/heads/*:refs/remotes/origin/*\r\n", "ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(check_fetch_refspecs(c.refspecs)), c.expected) << c.refspecs;
    }
}

TEST(CheckSameOrigin, ByteForByte) {
    const std::string kRefused =
        "lifecycle changes require one origin with matching fetch and push URLs";
    struct Case {
        std::string push;
        std::string fetch;
        std::string expected;
    };
    // Two push URLs are refused even when both equal the fetch URL, and a trailing slash already
    // makes a difference.
    const Case cases[] = {
        {"/srv/origin.git", "/srv/origin.git", "ok"},
        {"/srv/origin.git\n/srv/origin.git", "/srv/origin.git", kRefused},
        {"/srv/other.git", "/srv/origin.git", kRefused},
        {"/srv/origin.git/", "/srv/origin.git", kRefused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(check_same_origin(c.push, c.fetch)), c.expected) << c.push;
    }
}

TEST(RefUpdate, LeaseAndRefspec) {
    // An empty old ID leaves nothing after the colon, which tells git that the reference must not
    // exist yet.
    RefUpdate created("refs/tags/review/topic/v1", "", "abc");
    EXPECT_EQ(created.lease, "--force-with-lease=refs/tags/review/topic/v1:");
    EXPECT_EQ(created.refspec, "abc:refs/tags/review/topic/v1");
    // With an old ID, git refuses the push if the reference no longer points there.
    RefUpdate moved("refs/heads/main", "old", "new");
    EXPECT_EQ(moved.lease, "--force-with-lease=refs/heads/main:old");
    EXPECT_EQ(moved.refspec, "new:refs/heads/main");
}

}  // namespace
}  // namespace quill
