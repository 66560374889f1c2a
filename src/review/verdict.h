#pragma once

// Reading the reviewers' notes back: which notes references origin has, which
// note of a notes tree belongs to which tag, and the verdict a note states.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/origin.h"
#include "support/error.h"

namespace quill {

class Objects;
struct Series;

/// One reviewer's notes reference as origin advertises it.
struct NotesTip {
    std::string_view tip;       ///< notes commit object ID
    std::string_view reviewer;  ///< the name after "refs/notes/reviews/", unchanged
};

/// Review tag object ID to the "REVIEWER: VERDICT" texts found for it.
using VerdictMap = std::map<std::string_view, std::vector<std::string>, std::less<>>;

/// The notes references of an advertisement, in its order; peeled "^{}"
/// lines and other namespaces are left out. Borrows from the text.
std::vector<NotesTip> notes_list(std::string_view advertisement);
/// The same from the advertisement's lines, split already.
std::vector<NotesTip> notes_list(const std::vector<AdvertisedRef>& refs);

/// The verdict of a note: the last line starting with "Verdict:" whose rest
/// is not blank, that rest trimmed of white space; absent when none counts.
std::optional<std::string_view> note_verdict(std::string_view note);

/// A note that says VERDICT (one that note_verdict gave) and nothing else:
/// for a reader that needs no more of a note than its verdict. Empty for
/// none.
std::string verdict_only_note(std::string_view verdict);

/// One line of "git ls-tree -r": the text before the tab, and the path with
/// the fan-out "/" removed, which is the annotated object ID. Absent for a
/// line without a tab.
struct NoteEntry {
    std::string_view meta;
    std::string key;
};
std::optional<NoteEntry> note_entry(std::string_view line);

/// The note blob ID: the last white-space separated word of the entry's
/// meta text; "invalid note entry" when there is none.
Result<std::string_view> note_blob(std::string_view meta);

/// One note found on a review tag.
struct TagNote {
    std::string_view reviewer;  ///< borrowed from the notes list
    std::string text;           ///< the note as lossy UTF-8, trailing line feeds gone
};

/// Review tag object ID to the notes found on it, reviewers in notes-list order.
using NotesByTag = std::map<std::string, std::vector<TagNote>, std::less<>>;

/// Reads the notes that the reviewers left on any of `tags` (every tag gets
/// an entry). Lists each notes tree once and reads only the notes on `tags`.
Result<NotesByTag> notes_on(const std::vector<std::string_view>& tags,
                            const std::vector<NotesTip>& notes, Objects& reader);

/// Collects, for every version of the loaded series, the verdicts that the
/// reviewers' notes state on its tag, reviewers in notes-list order. Lists
/// each notes tree once and reads only the notes on this series' tags.
Result<VerdictMap> verdicts(const Series& series, const std::vector<NotesTip>& notes,
                            Objects& reader);

}  // namespace quill
