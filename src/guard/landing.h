#pragma once

// Origin's landing rules (quill.guard.requireApprovals, blockingVerdict,
// requireCheck) on the landings of one push, once the guard's other rules
// have let them through: a version may land only with the verdicts they ask
// for. The judgement itself is the one the pages show (review/landing_rules).

#include <vector>

#include "guard/rules.h"

namespace quill::guard {

/// One refusal for each landing record among UPDATES (lifecycle updates not
/// in REFUSED) whose version lacks what the rules ask for, naming all of it
/// in one line: "landing needs 2 approvals, has 1 (qa)". Nothing when no
/// rule is set. Reads with git children in the hook's environment: the
/// configuration, the state commit and its tag, and the reviewers' notes on
/// the tag; what it cannot read refuses the landing.
std::vector<Refusal> landing_refusals(const std::vector<Update>& updates,
                                      const std::vector<Refusal>& refused);

}  // namespace quill::guard
