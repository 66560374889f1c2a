/*
 * Takes one review from first publication to landing through the built programs and checks what
 * each command prints. Two series share one origin: topic is published twice, reviewed from a
 * second clone and landed, while side is published once and closed. The steps build on each other,
 * since object IDs read from origin along the way are pasted into the text expected later, and the
 * open list shrinks from two entries to none.
 */
#include <gtest/gtest.h>

#include "world.h"

namespace quill::test {
namespace {

// One review from first publication to landing, next to a series that is
// given up, with every command as a user types it.
TEST(Scenario, PublishReviseReviewLandAndClose) {
    World world;
    Sandbox& sandbox = world.sandbox;
    world.publish("topic", "parser.txt", "first try\n");
    // Kept because this commit must be HEAD of the review checkout and later the second parent of
    // the merge.
    std::string revised = world.publish("topic", "parser.txt", "second try\n");
    world.publish("side", "side.txt");
    EXPECT_TRUE(succeeds_with(world.quill({"list", "--open"}), "side/v1\ntopic/v2\n"));

    fs::path qa = sandbox.clone("qa");
    fs::path review = sandbox.root() / "review";
    EXPECT_TRUE(succeeds_with(sandbox.quill(qa, {"open", "topic/v2", review.string()}), ""));
    EXPECT_EQ(sandbox.git_ok(review, {"rev-parse", "HEAD"}), revised);
    EXPECT_EQ(read_file(review / "parser.txt"), "second try\n");
    EXPECT_TRUE(succeeds_with(
        sandbox.quill(qa, {"reply", "topic/v2", "--as", "qa", "-m", "Reads well.\nVerdict: approve"}),
        ""));
    std::string v1 = world.at_origin("refs/tags/review/topic/v1");
    std::string v2 = world.at_origin("refs/tags/review/topic/v2");
    // Reused unchanged after the landing, which must leave verdicts alone. The reply named v2
    // only, so v1 stays at "none recorded".
    const std::string verdicts = "latest published: topic/v2\nverdict topic/v1 " + v1 +
                                 ": none recorded\nverdict topic/v2 " + v2 + ": qa: approve\n";
    EXPECT_TRUE(succeeds_with(world.quill({"status", "topic"}),
                              verdicts + "disposition: unresolved\n"));

    // Main gains a commit that topic lacks, so landing has to join two histories: this tip becomes
    // the first parent, the revised commit the second.
    std::string tip = world.main_commit("meanwhile.txt");
    Outcome landed = world.quill({"land", "topic/v2", "--into", "main"});
    std::string merged = world.at_origin("refs/heads/main");
    EXPECT_TRUE(succeeds_with(landed, "landed topic/v2 (merge) on origin refs/heads/main at " +
                                          merged + "\n"));
    EXPECT_EQ(world.parents(merged), (std::vector<std::string>{tip, revised}));
    // git_ok strips trailing line feeds, hence no "\n" here although the file ends with one.
    EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"show", "main:parser.txt"}), "second try");
    EXPECT_TRUE(succeeds_with(world.quill({"list", "--open"}), "side/v1\n"));
    const std::string by = "recorded by: C O Mitter <committer@example.com>\n";
    EXPECT_TRUE(succeeds_with(world.quill({"status", "topic"}),
                              verdicts +
                                  "disposition: landed\ndestination: origin refs/heads/main\n"
                                  "observed tip: " + merged + "\nlanding commit: " + merged +
                                  "\nevidence: reachable\n" + by));
    // Landing again succeeds and reports the earlier landing; the full ref name means the same
    // destination as the short "main" used before.
    EXPECT_TRUE(succeeds_with(world.quill({"land", "topic/v2", "--into", "refs/heads/main"}),
                              "already landed topic/v2 on origin refs/heads/main\n"));

    EXPECT_TRUE(succeeds_with(world.quill({"close", "side/v1", "-m", "folded into topic"}),
                              "closed side/v1\n"));
    EXPECT_TRUE(succeeds_with(world.quill({"list", "--open"}), ""));
    std::string side = world.at_origin("refs/tags/review/side/v1");
    EXPECT_TRUE(succeeds_with(world.quill({"status", "side"}),
                              "latest published: side/v1\nverdict side/v1 " + side +
                                  ": none recorded\ndisposition: closed\nreason: folded into "
                                  "topic\n" + by));
}

}  // namespace
}  // namespace quill::test
