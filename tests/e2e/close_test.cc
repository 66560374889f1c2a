/*
 * Runs close against an origin and reads back the state commit that it adds to the series: its
 * message, its parents and the disposition that series loads from it. Refusals are checked for
 * their exact report, and in the tests with a published series a snapshot of origin's references
 * must be the same before and after. Closing moves the series reference and leaves the review tag
 * and main alone.
 */
#include <gtest/gtest.h>

#include "lifecycle/catalog.h"
#include "support.h"
#include "world.h"

namespace quill::test {
namespace {

const std::string kTerminal = "series is terminal; publish follow-up work as a new series";

TEST(Close, ReasonIsCheckedBeforeAnythingElse) {
    Sandbox sandbox;
    // The last entry is the ideographic space U+3000, so a reason counts as blank by Unicode white
    // space and not only by ASCII.
    const std::string reasons[] = {"   ", "", " \t\n\r ", "\xE3\x80\x80"};
    for (const std::string& reason : reasons) {
        // The first version has no valid form, yet the report is about the reason, which shows the
        // order of the checks.
        for (const std::string version : {"nope", "topic/v1"}) {
            SCOPED_TRACE(version + " [" + reason + "]");
            sandbox.clear_log();
            EXPECT_TRUE(fails_with(sandbox.quill(sandbox.root(), {"close", version, "-m", reason}),
                                   "closure reason is required"));
            EXPECT_TRUE(sandbox.calls().empty());
        }
    }
}

TEST(Close, RecordKeepsTheReasonAsTypedAndReadsBackTrimmed) {
    World world;
    std::string reviewed = world.publish("topic", "topic.txt");
    world.publish("side", "side.txt");
    std::string tag = world.at_origin("refs/tags/review/topic/v1");
    std::string head = world.at_origin("refs/quill/series/topic");
    std::string branch = world.at_origin("refs/heads/main");
    const std::string reason = "  superseded\n  by side \t ";

    EXPECT_TRUE(succeeds_with(world.quill({"close", "topic/v1", "-m", reason}), "closed topic/v1\n"));
    EXPECT_EQ(world.record("topic"), state_message("topic", 1, tag, "closed\nreason: " + reason));
    // The new state commit keeps the earlier head as its second parent, so the series' history
    // stays reachable.
    EXPECT_EQ(world.parents("refs/quill/series/topic"), (std::vector<std::string>{reviewed, head}));
    EXPECT_EQ(world.at_origin("refs/tags/review/topic/v1"), tag);
    EXPECT_EQ(world.at_origin("refs/heads/main"), branch);
    {
        InSandbox in(world.sandbox, world.work);
        Result<Series> loaded = series("topic");
        ASSERT_TRUE(loaded) << loaded.error().message();
        // Only the end of the disposition is trimmed. Three spaces follow "reason:", one from the
        // record's format and two typed ones, while the closing space, tab and space are gone.
        EXPECT_EQ(loaded->disposition, "closed\nreason:   superseded\n  by side");
    }
    EXPECT_TRUE(succeeds_with(world.quill({"list", "--open"}), "side/v1\n"));

    std::string before = world.origin_refs();
    EXPECT_TRUE(fails_with(world.quill({"close", "topic/v1", "-m", "again"}), kTerminal));
    EXPECT_TRUE(fails_with(world.quill({"land", "topic/v1", "--into", "main"}), kTerminal));
    EXPECT_EQ(world.origin_refs(), before);
}

TEST(Close, LandedSeriesAndOlderVersionsAreRefused) {
    World world;
    world.publish("topic", "topic.txt");
    ASSERT_EQ(world.quill({"land", "topic/v1", "--into", "main"}).status, 0);
    world.publish("side", "one.txt");
    // This second publish makes side/v2 the latest version, so side/v1 below is refused for its
    // age and not for a terminal state.
    world.publish("side", "two.txt");
    std::string before = world.origin_refs();
    EXPECT_TRUE(fails_with(world.quill({"close", "topic/v1", "-m", "late"}), kTerminal));
    EXPECT_TRUE(fails_with(world.quill({"close", "side/v1", "-m", "old"}),
                           "not the latest published version"));
    EXPECT_TRUE(fails_with(world.quill({"close", "side", "-m", "old"}), "expected SERIES/vN"));
    EXPECT_EQ(world.origin_refs(), before);
}

TEST(Close, SeriesWithoutLifecycleReferenceGetsOne) {
    World world;
    const Sandbox& sandbox = world.sandbox;
    std::string reviewed = sandbox.commit(world.work, "topic.txt", "by hand\n");
    sandbox.git_ok(world.work, {"tag", "-a", "-m", "by hand", "review/topic/v1"});
    sandbox.git_ok(world.work, {"push", "--quiet", "origin", "refs/tags/review/topic/v1"});
    std::string tag = world.at_origin("refs/tags/review/topic/v1");
    ASSERT_EQ(world.at_origin("refs/quill/series/topic"), "");

    EXPECT_TRUE(succeeds_with(world.quill({"close", "topic/v1", "-m", "abandoned"}),
                              "closed topic/v1\n"));
    EXPECT_EQ(world.record("topic"), state_message("topic", 1, tag, "closed\nreason: abandoned"));
    // With no earlier head to follow, the reviewed commit is the sole parent.
    EXPECT_EQ(world.parents("refs/quill/series/topic"), std::vector<std::string>{reviewed});
}

}  // namespace
}  // namespace quill::test
