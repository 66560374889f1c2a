/*
 * End-to-end tests of how names set as quill.view.bot turn from reviewers into checks. Replies are
 * sent from a clone like those of a person; the configuration of the repository where a view runs,
 * plus the user's, decides on which side each name lands. The tests therefore change configuration
 * between runs and compare the same data in the JSON, the terminal text, the inbox and the HTML
 * site.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "review_fixture.h"

namespace quill::test {
namespace {

using nlohmann::json;
using ChecksTest = ReviewFixture;

// The replies stay the same while the view runs before and after the names are configured, so the
// configuration alone explains the difference.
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
    // ci, lint and qa replied to v2, which makes three; ci's other reply belongs to v1 and is not
    // counted here.
    EXPECT_EQ(json::parse(plain.out)["reviews"].size(), 3u);
    EXPECT_EQ(json::parse(plain.out)["checks"], json::array());

    // One bot in the repository's configuration, one in the user's.
    sandbox.git_ok(qa, {"config", "quill.view.bot", "ci"});
    // The two levels add up: ci from the clone and lint from the user are both taken out of the
    // reviews below, neither setting replacing the other.
    sandbox.git_ok(qa, {"config", "--global", "quill.view.bot", "lint"});
    Outcome done = sandbox.view(qa, {"show", "topic", "--json"});
    ASSERT_EQ(done.status, 0) << done.err;
    json shown = json::parse(done.out);
    // Counted before indexing, because operator[] on a non-const json array fills a missing
    // element with null instead of failing.
    ASSERT_EQ(shown["reviews"].size(), 1u);
    EXPECT_EQ(shown["reviews"][0]["reviewer"], "qa");
    ASSERT_EQ(shown["checks"].size(), 2u);
    EXPECT_EQ(shown["checks"][0]["name"], "ci");
    // ci said fail on v1 and pass on v2. The shown version is v2, so the fail may appear only
    // under earlier[0].
    EXPECT_EQ(shown["checks"][0]["verdict"], "pass");
    EXPECT_EQ(shown["checks"][0]["text"], "Ran: make\nVerdict: pass");
    EXPECT_TRUE(shown["checks"][0]["date"].is_string()) << shown["checks"][0];
    EXPECT_EQ(shown["checks"][1]["name"], "lint");
    EXPECT_EQ(shown["checks"][1]["verdict"], "pending");
    // v1 has no reply but ci's, and a check leaves no entry among the verdicts, so the object is
    // there but empty.
    EXPECT_EQ(shown["earlier"][0]["verdicts"], json::object());
    EXPECT_EQ(shown["earlier"][0]["checks"][0]["name"], "ci");
    EXPECT_EQ(shown["earlier"][0]["checks"][0]["verdict"], "fail");
    EXPECT_FALSE(shown.contains("landing"));  // origin's rules are not known here

    Outcome text = sandbox.view(qa, {"show", "topic"});
    EXPECT_NE(text.out.find("\nReviews of v2:\n\nqa: approve\n"), std::string::npos) << text.out;
    // The date comes from the JSON output, so the test needs no fixed clock and also holds both
    // outputs to the same date text.
    std::size_t checks = text.out.find("\nChecks of v2:\n\nci: pass " + shown["checks"][0]["date"].get<std::string>() +
                                       "\n    Ran: make\n");
    EXPECT_NE(checks, std::string::npos) << text.out;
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
    // Asked as reviewer ci, the inbox still lists the version although ci has replied pass to it.
    EXPECT_EQ(json::parse(waiting.out).size(), 1u);
    // Removes the one setting written at the user's level; the other lives in the qa clone.
    sandbox.git_ok(qa, {"config", "--global", "--unset", "quill.view.bot"});
}

// The same site folder is built three times as the state at origin changes: no approval, one of
// one, one of two. A last site is built from a clone for contrast.
TEST_F(ChecksTest, OriginsSiteShowsChecksAndWhatALandingNeeds) {
    publish("topic", "v1");
    fs::path qa = sandbox.clone("qa");
    ASSERT_EQ(reply(qa, "topic/v1", "ci", "Ran: make\nVerdict: pass").status, 0);
    fs::path origin = sandbox.origin();
    // These three settings are made in origin alone, which is also where the site is built; qa has
    // none of them yet.
    sandbox.git_ok(origin, {"config", "quill.view.bot", "ci"});
    sandbox.git_ok(origin, {"config", "quill.guard.requireApprovals", "1"});
    sandbox.git_ok(origin, {"config", "quill.guard.requireCheck", "ci"});
    fs::path site = sandbox.root() / "site";
    Outcome built = sandbox.view(origin, {"html", site.string(), "--here"});
    ASSERT_EQ(built.status, 0) << built.err;
    std::string page = read_file(site / "series" / "topic" / "v1.html");
    EXPECT_NE(page.find("<h2 id=\"checks\">Checks</h2>\n<section class=\"review check\"><h3>ci: "
                        "<span class=\"verdict good\">pass</span></h3>"),
              std::string::npos)
        << page;
    // ci's pass does not count as an approval, hence "has 0" although one reply with a good
    // verdict exists.
    EXPECT_NE(page.find("Not ready to land; it still needs:</p>\n<ul>\n<li>landing needs 1 approval, has 0</li>"),
              std::string::npos)
        << page;
    EXPECT_NE(read_file(site / "index.html").find("· checks: ci: <span class=\"verdict good\">pass</span>"),
              std::string::npos);

    // With ci already passing, this one approval meets the last open rule.
    ASSERT_EQ(reply(qa, "topic/v1", "qa", "Verdict: approve").status, 0);
    built = sandbox.view(origin, {"html", site.string(), "--here"});
    ASSERT_EQ(built.status, 0) << built.err;
    // Read again after each build, since page still holds the text of the build before.
    page = read_file(site / "series" / "topic" / "v1.html");
    EXPECT_NE(page.find("May land: origin's landing rules are met."), std::string::npos) << page;
    // Checks have no reviewer page; a change of the rules alone renews the pages.
    EXPECT_FALSE(fs::exists(site / "reviewers" / "ci.html"));
    EXPECT_TRUE(fs::exists(site / "reviewers" / "qa.html"));
    // No version or reply is new here. A build that looked only for those would leave "May land"
    // standing on the page.
    sandbox.git_ok(origin, {"config", "quill.guard.requireApprovals", "2"});
    built = sandbox.view(origin, {"html", site.string(), "--here"});
    ASSERT_EQ(built.status, 0) << built.err;
    page = read_file(site / "series" / "topic" / "v1.html");
    EXPECT_NE(page.find("<li>landing needs 2 approvals, has 1 (qa)</li>"), std::string::npos) << page;
    // A site made from a clone does not know origin's rules.
    fs::path other = sandbox.root() / "other-site";
    // Cloning does not copy origin's configuration, so the bot has to be named here again for ci
    // to be shown as a check.
    sandbox.git_ok(qa, {"config", "quill.view.bot", "ci"});
    ASSERT_EQ(sandbox.view(qa, {"html", other.string()}).status, 0);
    page = read_file(other / "series" / "topic" / "v1.html");
    EXPECT_EQ(page.find("May land"), std::string::npos);
    EXPECT_EQ(page.find("Not ready to land"), std::string::npos);
    // Shows that the page was really written, so the two texts missing above are not missing just
    // because the page is empty.
    EXPECT_NE(page.find("<h2 id=\"checks\">Checks</h2>"), std::string::npos);
}

}  // namespace
}  // namespace quill::test
