#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "review_fixture.h"

namespace quill::test {
namespace {

using nlohmann::json;
using ChecksTest = ReviewFixture;

TEST_F(ChecksTest, BotsAreChecksApartFromReviewers) {
    publish("topic", "v1");
    publish("topic", "v2");
    fs::path qa = sandbox.clone("qa");
    ASSERT_EQ(reply(qa, "topic/v1", "ci", "Ran: make\nVerdict: fail").status, 0);
    ASSERT_EQ(reply(qa, "topic/v2", "ci", "Ran: make\nVerdict: pass").status, 0);
    ASSERT_EQ(reply(qa, "topic/v2", "lint", "Verdict: pending").status, 0);
    ASSERT_EQ(reply(qa, "topic/v2", "qa", "Verdict: approve").status, 0);

    // Without quill.view.bot every name is a reviewer.
    Outcome plain = sandbox.view(qa, {"show", "topic", "--json"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(json::parse(plain.out)["reviews"].size(), 3u);
    EXPECT_EQ(json::parse(plain.out)["checks"], json::array());

    // One bot in the repository's configuration, one in the user's.
    sandbox.git_ok(qa, {"config", "quill.view.bot", "ci"});
    sandbox.git_ok(qa, {"config", "--global", "quill.view.bot", "lint"});
    Outcome done = sandbox.view(qa, {"show", "topic", "--json"});
    ASSERT_EQ(done.status, 0) << done.err;
    json shown = json::parse(done.out);
    ASSERT_EQ(shown["reviews"].size(), 1u);
    EXPECT_EQ(shown["reviews"][0]["reviewer"], "qa");
    ASSERT_EQ(shown["checks"].size(), 2u);
    EXPECT_EQ(shown["checks"][0]["name"], "ci");
    EXPECT_EQ(shown["checks"][0]["verdict"], "pass");
    EXPECT_EQ(shown["checks"][0]["text"], "Ran: make\nVerdict: pass");
    EXPECT_TRUE(shown["checks"][0].contains("date"));
    EXPECT_EQ(shown["checks"][1]["name"], "lint");
    EXPECT_EQ(shown["checks"][1]["verdict"], "pending");
    EXPECT_EQ(shown["earlier"][0]["verdicts"], json::object());
    EXPECT_EQ(shown["earlier"][0]["checks"][0]["name"], "ci");
    EXPECT_EQ(shown["earlier"][0]["checks"][0]["verdict"], "fail");
    EXPECT_FALSE(shown.contains("landing"));  // origin's rules are not known here

    Outcome text = sandbox.view(qa, {"show", "topic"});
    EXPECT_NE(text.out.find("\nReviews of v2:\n\nqa: approve\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nChecks of v2:\n\nci: pass\n    Ran: make\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n  v1: no verdicts (checks: ci: fail)\n"), std::string::npos) << text.out;

    Outcome inbox = sandbox.view(qa, {"inbox", "--json"});
    json listed = json::parse(inbox.out);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["verdicts"], json::parse(R"({"qa":"approve"})"));
    EXPECT_EQ(listed[0]["checks"][0]["name"], "ci");
    EXPECT_EQ(listed[0]["checks"][1]["verdict"], "pending");
    Outcome line = sandbox.view(qa, {"inbox"});
    EXPECT_NE(line.out.find("  [qa: approve] (checks: ci: pass; lint: pending)\n"), std::string::npos)
        << line.out;
    // A check's verdict is no review: the version still waits for a person.
    Outcome waiting = sandbox.view(qa, {"inbox", "--reviewer", "ci", "--json"});
    EXPECT_EQ(json::parse(waiting.out).size(), 1u);
    sandbox.git_ok(qa, {"config", "--global", "--unset", "quill.view.bot"});
}

}  // namespace
}  // namespace quill::test
