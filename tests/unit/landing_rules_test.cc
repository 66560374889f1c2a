/*
 * Checks how landing rules are read from git's configuration and how they are applied to the
 * verdicts a version has been given. Parsing yields the number of approvals, the blocking
 * verdicts, the required checks and the bots; landing_needs turns these and the verdicts into a
 * list of sentences. An empty list means that nothing is left to ask for.
 */
#include "review/landing_rules.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(LandingRules, ReadFromGitConfig) {
    // Each entry is a key, a newline, the value and a NUL, as git config writes them with -z. A
    // repeated key adds to its list in order, and the maintainer key must not make the parse fail.
    std::string config = std::string("quill.guard.requireapprovals\n2") + '\0' +
                         "quill.guard.blockingverdict\nrework" + '\0' +
                         "quill.guard.blockingverdict\nreject" + '\0' +
                         "quill.guard.requirecheck\nci" + '\0' + "quill.view.bot\nci" + '\0' +
                         "quill.guard.maintainer\nmax" + '\0';
    Result<LandingRules> rules = parse_landing_rules(config);
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->approvals, 2u);
    EXPECT_EQ(rules->blocking, (std::vector<std::string>{"rework", "reject"}));
    EXPECT_EQ(rules->checks, std::vector<std::string>{"ci"});
    EXPECT_EQ(rules->bots, std::vector<std::string>{"ci"});
    EXPECT_TRUE(rules->any());

    // Naming a bot asks nothing of a version, so any() stays false when that is all there is.
    Result<LandingRules> none = parse_landing_rules(std::string("quill.view.bot\nci") + '\0');
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->any());
    Result<LandingRules> bad = parse_landing_rules(std::string("quill.guard.requireapprovals\ntwo") + '\0');
    ASSERT_FALSE(bad);
    // The message spells the key in its usual mixed case, though the input has it in small
    // letters.
    EXPECT_EQ(bad.error().message(), "quill.guard.requireApprovals is not a number");
}

TEST(LandingRules, WhatAVersionStillNeeds) {
    LandingRules rules;
    rules.approvals = 2;
    rules.blocking = {"rework"};
    rules.checks = {"ci"};
    rules.bots = {"ci", "lint"};
    struct Case {
        std::vector<Given> given;
        std::vector<std::string> needs;
    };
    // The whole list is compared, so order counts: the missing approvals come before the missing
    // check. A blocking verdict is reported even when there are approvals enough.
    const Case cases[] = {
        {{{"qa", "approve"}, {"lead", "approve"}, {"ci", "pass"}}, {}},
        {{{"qa", "approve"}, {"ci", "pass"}}, {"landing needs 2 approvals, has 1 (qa)"}},
        {{{"qa", "approve"}, {"lead", "approve"}, {"bea", "rework"}, {"ci", "pass"}},
         {"landing is blocked by rework (bea)"}},
        {{{"qa", "approve"}, {"lead", "approve"}, {"ci", "fail"}},
         {"landing needs check ci to pass, has fail"}},
        {{{"qa", "approve"}, {"lead", "approve"}}, {"landing needs check ci to pass, has none"}},
        // A bot's approval and the tagger's own (by name or address) count not.
        {{{"qa", "approve"}, {"lint", "approve"}, {"ci", "pass"}}, {"landing needs 2 approvals, has 1 (qa)"}},
        {{{"qa", "approve"}, {"ada", "approve"}, {"Ada L", "approve"}, {"ci", "pass"}},
         {"landing needs 2 approvals, has 1 (qa)"}},
        {{}, {"landing needs 2 approvals, has 0", "landing needs check ci to pass, has none"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(landing_needs(rules, c.given, "Ada L", "ada@example.com"), c.needs)
            << (c.needs.empty() ? "" : c.needs.front());
    }
    // One approval is asked for in the singular, and rules with nothing set ask for nothing.
    LandingRules one;
    one.approvals = 1;
    EXPECT_EQ(landing_needs(one, {}, "a", "a@b"), std::vector<std::string>{"landing needs 1 approval, has 0"});
    EXPECT_EQ(landing_needs(LandingRules{}, {}, "a", "a@b"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quill
