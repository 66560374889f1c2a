/*
 * Runs the quill commands end to end against an origin reached over several transports, and checks
 * that servers stop with their Remote. The cycle test is one long story in which three clones
 * share state only through origin, so each step relies on what earlier steps pushed. IDs are read
 * straight from origin and then used to build the exact output expected from the commands. A
 * second, smaller test starts a Remote in an inner scope and probes its process group and URL
 * after the scope ends.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "served.h"

namespace quill::test {
namespace {

// Every command, as users type them, over one transport and hash format:
// an author publishes two versions and a side series, a reviewer lists,
// opens and replies, a maintainer lands with a merge and closes the other.
class Cycle : public ::testing::TestWithParam<std::tuple<Transport, std::string>> {};

TEST_P(Cycle, PublishReplyListStatusOpenLandClose) {
    auto [transport, format] = GetParam();
    // Has to come before Served is built for this transport.
    SKIP_UNLESS_SERVED(transport);
    Served world(transport, format);
    Sandbox& sandbox = world.sandbox;
    fs::path author = world.clone("author");
    fs::path reviewer = world.clone("reviewer");
    fs::path maintainer = world.clone("maintainer");
    // The clones know origin only by the served URL.
    EXPECT_EQ(sandbox.git_ok(reviewer, {"remote", "get-url", "origin"}), world.remote->url());
    // Object IDs in hex: 160 bits make 40 digits, 256 bits make 64.
    const std::size_t id_size = format == "sha1" ? 40 : 64;

    world.publish(author, "topic", "parser.txt", "first try\n");
    std::string revised = world.publish(author, "topic", "parser.txt", "second try\n");
    world.publish(author, "side", "side.txt", "aside\n");
    std::string v1 = world.at_origin("refs/tags/review/topic/v1");
    std::string v2 = world.at_origin("refs/tags/review/topic/v2");
    std::string side = world.at_origin("refs/tags/review/side/v1");
    ASSERT_EQ(v2.size(), id_size);
    // The author's own tag must be the very object that origin holds, not just a tag of the same
    // name.
    EXPECT_EQ(sandbox.git_ok(author, {"rev-parse", "refs/tags/review/topic/v2"}), v2);

    Outcome listed = sandbox.quill(reviewer, {"list", "--open"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // Only the latest version of a series is listed, so topic/v1 is absent, and side sorts before
    // topic although it was published last.
    EXPECT_EQ(listed.out, "side/v1\ntopic/v2\n");

    fs::path review = sandbox.root() / "review";
    Outcome opened = sandbox.quill(reviewer, {"open", "topic/v2", review.string()});
    // Fatal on failure, since the checks below read from the review directory.
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(sandbox.git_ok(review, {"rev-parse", "HEAD"}), revised);
    EXPECT_EQ(read_file(review / "parser.txt"), "second try\n");
    // Opening also leaves the tag in the reviewer's clone, which had not fetched it explicitly.
    EXPECT_EQ(sandbox.git_ok(reviewer, {"rev-parse", "refs/tags/review/topic/v2"}), v2);

    Outcome replied = sandbox.quill(
        reviewer, {"reply", "topic/v2", "--as", "qa", "-m", "Reads well.\nVerdict: approve"});
    EXPECT_EQ(replied.status, 0) << replied.err;
    EXPECT_EQ(replied.out, "");
    EXPECT_EQ(world.at_origin("refs/notes/reviews/qa"),
              sandbox.git_ok(reviewer, {"rev-parse", "refs/notes/reviews/qa"}));

    // Shared by the status checks before and after landing: landing changes the disposition but
    // not the recorded verdicts. The approval names v2 only, so v1 stays at none recorded.
    const std::string verdicts = "latest published: topic/v2\nverdict topic/v1 " + v1 +
                                 ": none recorded\nverdict topic/v2 " + v2 + ": qa: approve\n";
    // Asked from a clone that took no part in the reply, so the verdict has to arrive through
    // origin.
    Outcome open_status = sandbox.quill(maintainer, {"status", "topic"});
    EXPECT_EQ(open_status.status, 0) << open_status.err;
    EXPECT_EQ(open_status.out, verdicts + "disposition: unresolved\n");

    // main moves meanwhile, so the landing needs a merge.
    std::string tip = sandbox.commit(maintainer, "meanwhile.txt", "meanwhile\n", "meanwhile");
    sandbox.git_ok(maintainer, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
    Outcome landed = sandbox.quill(maintainer, {"land", "topic/v2", "--into", "main"});
    // Read from origin before the output is checked, because the expected text contains this new
    // commit's ID.
    std::string merged = world.at_origin("refs/heads/main");
    EXPECT_EQ(landed.status, 0) << landed.err;
    EXPECT_EQ(landed.out, "landed topic/v2 (merge) on origin refs/heads/main at " + merged + "\n");
    // Parent order matters: main's previous tip comes first and the reviewed commit second, so
    // first-parent history follows main.
    EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"rev-parse", merged + "^1", merged + "^2"}),
              tip + "\n" + revised);
    // The file ends in a newline but the expected text does not, as git_ok returns output without
    // it.
    EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"show", "main:parser.txt"}), "second try");
    EXPECT_EQ(sandbox.git_ok(sandbox.origin(), {"show", "main:meanwhile.txt"}), "meanwhile");
    // The maintainer's checkout and branches stay where they were.
    EXPECT_EQ(sandbox.git_ok(maintainer, {"rev-parse", "HEAD", "refs/heads/main"}),
              tip + "\n" + tip);

    const std::string by = "recorded by: C O Mitter <committer@example.com>\n";
    Outcome landed_status = sandbox.quill(reviewer, {"status", "topic"});
    EXPECT_EQ(landed_status.status, 0) << landed_status.err;
    // Observed tip and landing commit are the same ID here because nothing was pushed to main
    // after the merge.
    EXPECT_EQ(landed_status.out, verdicts +
                                     "disposition: landed\ndestination: origin refs/heads/main\n"
                                     "observed tip: " + merged + "\nlanding commit: " + merged +
                                     "\nevidence: reachable\n" + by);

    Outcome closed = sandbox.quill(maintainer, {"close", "side/v1", "-m", "folded into topic"});
    EXPECT_EQ(closed.status, 0) << closed.err;
    EXPECT_EQ(closed.out, "closed side/v1\n");
    Outcome none_open = sandbox.quill(reviewer, {"list", "--open"});
    EXPECT_EQ(none_open.status, 0) << none_open.err;
    // Topic has landed and side is closed, so neither counts as open any more.
    EXPECT_EQ(none_open.out, "");
    Outcome closed_status = sandbox.quill(author, {"status", "side"});
    EXPECT_EQ(closed_status.status, 0) << closed_status.err;
    EXPECT_EQ(closed_status.out, "latest published: side/v1\nverdict side/v1 " + side +
                                     ": none recorded\ndisposition: closed\nreason: folded into "
                                     "topic\n" + by);
}

// Five transports times two hash formats give ten runs of the cycle.
INSTANTIATE_TEST_SUITE_P(
    Transports, Cycle,
    ::testing::Combine(::testing::Values(Transport::Path, Transport::FileUrl, Transport::Daemon,
                                         Transport::Http, Transport::Ssh),
                       ::testing::Values("sha1", "sha256")),
    [](const auto& p) {
        // GoogleTest needs unique names made of letters, digits and underscores, hence the
        // underscore as separator.
        return transport_name(std::get<0>(p.param)) + "_" + std::get<1>(p.param);
    });

// A server goes with its Remote, children of its connections included.
class Servers : public ::testing::TestWithParam<Transport> {};

TEST_P(Servers, StopWhenTheirRemoteGoes) {
    SKIP_UNLESS_SERVED(GetParam());
    Sandbox sandbox;
    std::string url;
    pid_t group = 0;
    {
        Remote remote(sandbox, GetParam());
        url = remote.url();
        // Dereferenced without a check, so this suite must be given only transports that run a
        // server; Path and FileUrl are left out below. The value is copied out because remote is
        // gone when it is used again.
        group = *remote.server_group();
        // Without this check the one after the scope would also pass for a server that had never
        // started.
        EXPECT_TRUE(group_running(group));
    }
    EXPECT_FALSE(group_running(group));
    // The URL must be dead as well: ls-remote has to fail once nothing serves it.
    EXPECT_NE(sandbox.git(sandbox.root(), {"ls-remote", url}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Network, Servers,
                         ::testing::Values(Transport::Daemon, Transport::Http, Transport::Ssh),
                         [](const auto& p) { return transport_name(p.param); });

}  // namespace
}  // namespace quill::test
