/*
 * Lands a reviewed version on a branch of origin and records that in its series. land checks the
 * version and destination, ends early if the same landing is already recorded, then fetches the
 * branch tip and lets decide choose between recording alone, a fast-forward and a merge. The
 * Outcome feeds both the record and the push, and advance sends the state commit and any branch
 * update together.
 */
#include <optional>
#include <variant>

#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/catalog.h"
#include "lifecycle/names.h"
#include "lifecycle/record.h"
#include "review/commands.h"
#include "review/merge.h"
#include "support/text.h"

namespace quill {
namespace {

constexpr std::string_view kNotCommit = "landing commit must be a full commit object ID";

/// What the landing decision produced.
struct Outcome {
    std::string commit;                ///< carries the change on the destination
    // Views a string literal, so it stays valid after the function that set it returns.
    std::string_view evidence;         ///< as printed
    std::optional<RefUpdate> update;   ///< present when the branch moves
};

Result<std::string> destination(std::string_view branch) {
    std::optional<std::string> ref = branch_ref(branch);
    if (!ref) return fail("destination must be a branch on origin");
    return *ref;
}

Result<Outcome> attested(std::string_view sha, std::string_view tip) {
    // Matching the tip's length demands a full ID: abbreviations and branch names, which git would
    // also resolve, are refused.
    if (sha.size() != tip.size() || !is_hex(sha)) return fail(std::string(kNotCommit));
    std::string type = TRY(git({"cat-file", "-t", std::string(sha)}));
    // An annotated tag's ID reports type "tag" and is refused, not peeled.
    if (type != "commit") return fail(std::string(kNotCommit));
    if (!TRY(ancestor(sha, tip))) {
        return fail("landing commit is not reachable from observed destination");
    }
    return Outcome{std::string(sha), "maintainer-attested", std::nullopt};
}

Result<Outcome> decide(std::string_view version, std::string_view branch,
                       std::string_view fullref, const LandMode& mode, const std::string& tip,
                       const std::string& reviewed) {
    // Attestation comes first because it does not need the reviewed commit to be in the branch,
    // only the named one.
    if (const auto* attest = std::get_if<Attested>(&mode)) return attested(attest->full_sha, tip);
    // Tested before the fast-forward, so a branch that already contains the commit is not moved.
    if (TRY(ancestor(reviewed, tip))) return Outcome{reviewed, "reachable", std::nullopt};
    if (std::holds_alternative<RecordOnly>(mode)) {
        return fail(fill("{} is not in origin/{}; --record-only cannot integrate it",
                         {version, branch}));
    }
    if (TRY(ancestor(tip, reviewed))) {
        return Outcome{reviewed, "fast-forward", RefUpdate(fullref, tip, reviewed)};
    }
    // Creates only a local commit; origin changes when advance pushes.
    std::string merged = TRY(merge(version, branch, tip, reviewed));
    return Outcome{merged, "merge", RefUpdate(fullref, tip, merged)};
}

/// Whether an earlier landing onto the same destination names `line`.
bool names_line(std::string_view disposition, std::string_view line) {
    for (std::string_view candidate : split_lines(disposition)) {
        if (candidate == line) return true;
    }
    return false;
}

}  // namespace

Result<> land(std::string_view version, std::string_view branch, const LandMode& mode) {
    VersionText parts = TRY(require_version_text(version));
    Series loaded = TRY(series(parts.series));
    std::string tag = TRY(loaded.current(version));
    std::string fullref = TRY(destination(branch));
    TRY(git({"check-ref-format", fullref}));
    // The header ends with a line feed, so a landing on refs/heads/a is not mistaken for one on
    // refs/heads/ab.
    std::string header = landing_header(fullref);

    // An earlier landing is recognised before origin is asked again, so a
    // retry after an unconfirmed but successful push ends here.
    if (loaded.disposition && loaded.disposition->starts_with(header)) {
        if (const auto* attest = std::get_if<Attested>(&mode)) {
            if (!names_line(*loaded.disposition, fill("landing commit: {}", {attest->full_sha}))) {
                return fail("already landed with a different commit; check series status");
            }
        }
        return emit(fill("already landed {} on origin {}\n", {version, fullref}));
    }
    // Must follow the check above: a landed series is terminal, so testing earlier would refuse
    // every retry.
    TRY(loaded.require_open());

    std::optional<std::string> tip = TRY(fetch<1>({fullref}))[0];
    if (!tip) return fail("destination branch not found on origin");
    // Peels the annotated tag to its commit, which the ancestry tests and the merge work on.
    std::string reviewed = TRY(git({"rev-parse", "--verify", tag + "^{commit}"}));
    Outcome outcome = TRY(decide(version, branch, fullref, mode, *tip, reviewed));

    // Once the branch moves, the tip it will have is what the record keeps.
    bool moves = outcome.update.has_value();
    // If tip A gains merge M, the record names M as both tip and landing commit, with evidence
    // "reachable"; if nothing moves, A stays the tip.
    std::string recorded_tip = moves ? outcome.commit : *tip;
    std::string_view recorded_evidence = moves ? "reachable" : outcome.evidence;
    std::string record =
        landing_record(fullref, recorded_tip, outcome.commit, recorded_evidence);

    // Only the update is moved from; outcome.commit and outcome.evidence are still read for the
    // final line.
    Result<> pushed = loaded.advance(parts.series, loaded.latest(), tag, record, recorded_tip,
                                     std::move(outcome.update));
    if (!pushed) {
        return fail(fill("landing not confirmed: {}; check git quill status {} and origin/{} "
                         "before retrying",
                         {pushed.error().message(), parts.series, branch}));
    }
    return emit(fill("landed {} ({}) on origin {} at {}\n",
                     {version, outcome.evidence, fullref, outcome.commit}));
}

}  // namespace quill
