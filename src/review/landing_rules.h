#pragma once

// Which reviewers are checks rather than people (quill.view.bot), and the
// rules origin sets for landing a version (quill.guard.requireApprovals,
// quill.guard.blockingVerdict, quill.guard.requireCheck): one reading of
// them, and one judgement of a version's verdicts, for the guard that
// refuses a landing and for the pages that tell what a version still needs.
// Pure, but for `quill_config`.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quill {

/// The landing rules of origin's configuration; none set when `any` is false.
struct LandingRules {
    std::uint64_t approvals = 0;        ///< quill.guard.requireApprovals, the last value
    std::vector<std::string> blocking;  ///< quill.guard.blockingVerdict, every value
    std::vector<std::string> checks;    ///< quill.guard.requireCheck, every value
    std::vector<std::string> bots;      ///< quill.view.bot, every value

    bool any() const { return approvals != 0 || !blocking.empty() || !checks.empty(); }
};

/// The output of "git config -z --get-regexp ^quill\." (keys in lower case,
/// as git prints them) read as landing rules. "quill.guard.requireApprovals
/// is not a number" for a count git-quill cannot read.
Result<LandingRules> parse_landing_rules(std::string_view config);

/// That output for the repository git runs in (with the user's and the
/// system's settings, as git reads them); empty when nothing is set.
Result<std::string> quill_config();

/// Whether NAME names the person of that name and e-mail address: the name,
/// or the local part of the address.
bool is_person(std::string_view person_name, std::string_view email, std::string_view name);

/// Whether REVIEWER is a check (named in quill.view.bot).
bool is_bot(const std::vector<std::string>& bots, std::string_view reviewer);

/// One reviewer's verdict on the version being judged.
struct Given {
    std::string_view reviewer;
    std::string_view verdict;
};

/// What a version still needs before it may land, one text per unmet rule
/// in the rules' order: "landing needs 2 approvals, has 1 (qa)", "landing is
/// blocked by rework (lead)", "landing needs check ci to pass, has fail".
/// Approvals count reviewers whose verdict is "approve", leaving out the
/// tagger (by name or e-mail local part) and the bots. Empty: it may land.
std::vector<std::string> landing_needs(const LandingRules& rules, const std::vector<Given>& given,
                                       std::string_view tagger_name, std::string_view tagger_email);

}  // namespace quill
