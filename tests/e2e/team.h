#pragma once

// A team's week on one origin, for git-quill-view: an author, two reviewers
// and a maintainer. Series (tag hours after kEpoch in brackets):
//   parser  open: v1 [1] reviewed "needs work" with an inline comment, main
//           moves, v2 [2] rebased with one more commit; bob approves with
//           inline comments that do and do not name diff lines, carol
//           writes a plain note without a verdict
//   quick   landed by fast-forward [3]
//   wide    landed with a merge after main moved again [4]
//   dropped closed with a reason [5]
//   hostile open [6]: control sequences in its cover letter, commit
//           subject, file name, tagger and bob's note
//   docs    open [7], tagged by carol
// Clones are made by `clone`, so that origin may be served over any transport.

#include <functional>
#include <map>
#include <string>

#include "sandbox.h"

namespace quill::test {

inline constexpr long kEpoch = 1767225600;  // 2026-01-01T00:00:00Z

struct Team {
    /// Builds the week in `sandbox` (seeded) with clones from `clone`.
    Team(Sandbox& sandbox, const std::function<fs::path(const std::string&)>& clone);

    Sandbox& sandbox;
    fs::path ada, bob, carol, max;

    std::string seed;        ///< origin's first commit
    std::string main_moved;  ///< main's commit between parser v1 and v2
    std::string main_again;  ///< main's commit before wide landed
    std::string quick_base;  ///< main when quick was branched
    std::string wide_base;   ///< main when wide was branched (quick's landing)
    std::string merge;       ///< wide's landing merge
    std::map<std::string, std::string> commits;  ///< "parser/v1" etc. to the reviewed commit
    std::map<std::string, std::vector<std::string>> series_commits;  ///< the same to base..commit, oldest first

    /// The environment of a person at hour `hour` after kEpoch.
    static Env as(const std::string& who, int hour);
};

}  // namespace quill::test
