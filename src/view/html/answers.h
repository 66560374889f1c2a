#pragma once

// What the loads of a series asked git that can never change (commands on
// object IDs alone, and name checks) and the notes histories they walked,
// kept in the site's folder between runs, one file per series
// ("quill-site.answers/NAME", NAME as the series' folder is named): a run
// that makes the series' pages again starts none of those children and
// walks none of those histories. A file holds only what the series' last
// loads used. One that this program did not write as it is (garbled, cut
// short, made by hand) is no store: everything is asked again.
//
// Format: "quill-site-answers 1\n", then fields, each "LENGTH:BYTES\n":
//   the series' name, quill.view.maxOutput;
//   per answer "a", the number of arguments, each argument, "0" or "1" and
//   then the input, the limit or "-", "0" or "1" (cut), the output;
//   per history "h", its tip, the number of tags, each tag, the number of
//   changes, and per change its tag, notes commit, blob, and the blob it
//   replaced or "";
//   per group of notes commits without a note on any of some tags "e", the
//   number of tags, each tag, the number of commits, each commit;
// and last "end HASH\n", HASH the FNV-1a of everything before it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/runner.h"
#include "support/error.h"
#include "view/notes_tree.h"

namespace quill::html {

inline constexpr std::string_view kAnswersFolder = "quill-site.answers";

/// Notes commits (reviewers' tips) none of which holds a note on any of
/// `tags`: where a walk of their history ends at once.
struct NoNotes {
    std::vector<std::string> tags;
    std::vector<std::string> tips;
};

struct Answers {
    std::vector<std::pair<GitJob, CappedOutput>> answers;
    std::vector<view::KnownHistory> histories;  ///< each with a change
    std::vector<NoNotes> no_notes;
};

/// Whether git's answer to JOB can never change: a log, diff, range-diff,
/// merge-base or rev-list of the loader's options whose every revision and
/// input line is a full object ID (a range of two, an exclusion), or a
/// check of a name. Anything naming a reference or HEAD is not. Pure.
bool never_changes(const GitJob& job);

/// The file's text and back. Parsing gives nothing for a text that is not
/// exactly one written for SERIES under LIMIT (quill.view.maxOutput), or
/// that holds an answer that could change or a history not of object IDs.
std::string format_answers(std::string_view series, std::uint64_t limit, const Answers& answers);
std::optional<Answers> parse_answers(std::string_view text, std::string_view series,
                                     std::uint64_t limit);

/// The store of SERIES in the site's folder DIR: read (nothing when it is
/// missing or no store), written, and removed with the series.
std::optional<Answers> read_answers(const std::filesystem::path& dir, std::string_view series,
                                    std::uint64_t limit);
Result<> keep_answers(const std::filesystem::path& dir, std::string_view series,
                      std::uint64_t limit, const Answers& answers);
Result<> drop_answers(const std::filesystem::path& dir, std::string_view series);

}  // namespace quill::html
