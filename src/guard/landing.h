#pragma once

// Origin's landing rules (quill.guard.requireApprovals, blockingVerdict,
// requireCheck) on the landings of one push, once the guard's other rules
// have let them through: a version may land only with the verdicts they ask
// for. The judgement itself is the one the pages show (review/landing_rules).

#include <optional>
#include <vector>

#include "guard/reader.h"
#include "guard/rules.h"

namespace quill::guard {

/// One refusal for each landing record among UPDATES (lifecycle updates not
/// in REFUSED) whose version lacks what the rules ask for, naming all of it
/// in one line: "landing needs 2 approvals, has 1 (qa)". Nothing when no
/// rule is set. CONFIG is origin's "git config -z --get-regexp ^quill\."
/// output in VIEW, as the driver read it once for every rule. Reads through
/// PROBE (opened here when the driver has none) the state commit, its tag,
/// and the reviewers' notes on the tag down their notes trees, each object
/// only within VIEW's quill.guard.maxObjectSize: a larger one refuses the
/// landing for its size, and what it cannot read refuses it too.
std::vector<Refusal> landing_refusals(const std::vector<Update>& updates,
                                      const std::vector<Refusal>& refused, const View& view,
                                      std::optional<ObjectProbe>& probe);

}  // namespace quill::guard
