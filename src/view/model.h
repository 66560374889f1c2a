#pragma once

// What git-quill-view shows, read once from origin: plain data that every
// renderer (terminal, JSON, HTML) takes as it is. Texts are owned, decoded
// as lossy UTF-8 and unescaped; escaping is the renderers' business. Nothing
// here reads git or decides how anything looks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::view {

/// Where a series stands.
enum class State { Open, Landed, Closed };

/// "open", "landed" or "closed".
const char* state_name(State state);

/// A name and e-mail address as git holds them ("Name <email>").
struct Person {
    std::string name;
    std::string email;
};

/// A moment as git writes it: seconds since the epoch and the writer's
/// offset from UTC.
struct When {
    std::int64_t seconds = 0;
    int offset_minutes = 0;
    std::string iso;  ///< ISO 8601 in the writer's offset, "2026-12-25T05:37:09+01:00"
};

/// The fields of a landing record.
struct Landing {
    std::string destination;  ///< the branch's full reference name
    std::string observed_tip;
    std::string landing_commit;
    std::string evidence;  ///< "reachable" or "maintainer-attested"
};

/// Where a text read from origin was cut to its bounded excerpt: an object
/// larger than the readers hold is kept only up to `kept` of its `size`
/// bytes.
struct Cut {
    std::uint64_t size = 0;  ///< the object's whole size
    std::uint64_t kept = 0;  ///< the bytes read and shown
};

/// The disposition of the lifecycle head.
struct Record {
    State state = State::Open;
    std::string disposition;             ///< as recorded, empty without a lifecycle
    std::optional<Landing> landing;      ///< when it is a landing record
    std::optional<std::string> reason;   ///< when it is a closing record
    std::optional<Person> recorder;      ///< the committer of the lifecycle head
    std::optional<When> recorded;        ///< and its commit date
};

/// One review tag.
struct Tag {
    std::string id;      ///< tag object ID
    std::string commit;  ///< the reviewed commit
    Person tagger;
    When date;
    std::string message;  ///< the cover letter, signature left out
    std::optional<Cut> cut;  ///< when the tag object was too large to read whole
};

/// What a verdict word means for the series, for colour (never the only sign).
enum class Tone { Good, Bad, Neutral };

/// approve: good; rework, reject, needs-work: bad; any other word: neutral.
/// Case is ignored.
Tone verdict_tone(std::string_view verdict);

/// One reviewer's verdict on one version.
struct Verdict {
    std::string reviewer;
    std::string verdict;
};

/// A comment block of a note: a "PATH:LINE: text" line, a comment on one
/// line of the diff, and the lines after it that begin with white space.
/// "PATH:-LINE:" names a removed line by its number on the base's side.
struct InlineComment {
    std::string path;    ///< as the diff's new side names it (the old side for a deleted file)
    std::uint64_t line;  ///< on the version's side, or the base's when `removed`
    std::string text;    ///< all its lines, the following ones without the white space they share
    bool removed = false;  ///< written "PATH:-LINE:"
};

/// One reviewer's note on the shown version.
struct Review {
    std::string reviewer;
    std::optional<std::string> verdict;
    std::string note;                     ///< the whole note
    std::string text;                     ///< the note without its inline comments
    std::vector<InlineComment> comments;   ///< on lines the diff shows, in the note's order
    std::vector<InlineComment> elsewhere;  ///< naming no line the diff shows, in the note's order
    std::optional<Cut> cut;               ///< when the note was too large to read whole
};

/// One reply in the discussion of a version: a notes commit of a reviewer's
/// notes reference that changed the note on the version's tag.
struct Reply {
    std::string reviewer;  ///< the notes reference's name
    std::string commit;    ///< the notes commit, which names the reply for good
    Person who;            ///< its author
    When date;             ///< its author date
    bool author = false;   ///< written by the version's tagger
    std::optional<std::string> verdict;   ///< the reply's own "Verdict:" line
    std::string text;                     ///< what the reply added, without its comments
    std::vector<InlineComment> comments;  ///< the comment blocks it added, in its order
};

/// A comment written on an earlier version whose line is still there, with
/// the same text, in the shown version.
struct Carried {
    std::uint64_t version = 0;  ///< the version it was written on
    std::string reviewer;
    When date;                  ///< the reply's date
    bool author = false;        ///< written by that version's tagger
    std::string path;           ///< in the shown version
    std::uint64_t line = 0;     ///< in the shown version
    std::uint64_t old_line = 0; ///< where it was written
    std::string text;
};

/// The last version before the shown one that a reviewer replied to.
struct LastReviewed {
    std::uint64_t version = 0;
    std::optional<std::string> verdict;  ///< the reviewer's verdict on it
};

/// What show --for NAME found for NAME.
struct ForReviewer {
    std::string reviewer;
    bool known = true;  ///< whether origin has a notes reference of NAME
    std::optional<LastReviewed> last;  ///< absent when NAME replied to no earlier version
};

/// A check's verdict on a version: a reviewer named in quill.view.bot, kept
/// apart from the people who review.
struct Check {
    std::string name;
    std::optional<std::string> verdict;  ///< "pass", "fail", "pending" or another word, as given
    std::optional<When> date;            ///< when it gave its last reply, when known
    std::string text;                    ///< its note without inline comments
};

/// A commit from the base to the version.
struct Commit {
    std::string id;
    std::string subject;
    Person author;
};

/// How the base was found.
enum class BaseHow {
    Landing,        ///< a landing merge: merge-base with its first parent, the tip before it
    FastForward,    ///< a fast-forward landing: merge-base with the tip origin kept from before it
    Inferred,       ///< a fast-forward landing whose earlier tip origin does not tell: the
                    ///< nearest commit below the landed version that something else reaches
    DefaultBranch,  ///< merge-base with the tip of origin's HEAD
    Branch,         ///< merge-base with the tip of a branch the user named
};

/// "landing", "fast-forward", "inferred", "default-branch" or "branch".
const char* base_how_name(BaseHow how);

struct Base {
    std::string commit;  ///< the merge-base
    BaseHow how = BaseHow::DefaultBranch;
    std::string ref;  ///< the branch's full reference name (the landing's destination)
    std::string tip;  ///< the commit the merge-base was taken with (the pre-landing tip)
};

/// One line of a hunk.
struct DiffLine {
    enum Kind { Context, Added, Removed, NoNewline };
    Kind kind = Context;
    std::string text;  ///< without its leading " ", "+", "-" or "\"
    std::optional<std::uint64_t> old_line;
    std::optional<std::uint64_t> new_line;
};

struct Hunk {
    std::string header;  ///< the whole "@@ -a,b +c,d @@ context" line
    std::vector<DiffLine> lines;
    std::uint64_t old_start = 0, old_count = 1;  ///< a and b (b is 1 when left out)
    std::uint64_t new_start = 0, new_count = 1;  ///< c and d
};

/// One file of the diff.
struct FileDiff {
    std::optional<std::string> old_path;  ///< absent for an added file
    std::optional<std::string> new_path;  ///< absent for a deleted file
    std::vector<std::string> header;      ///< from "diff --git" to "+++", as git wrote it
    std::vector<Hunk> hunks;
};

struct Diff {
    std::string stat;  ///< "git diff --stat" as git prints it
    std::vector<FileDiff> files;
};

/// The range-diff from an earlier version.
struct RangeDiff {
    std::uint64_t from = 0;  ///< the earlier version
    std::string text;        ///< "git range-diff" as git prints it
};

/// The verdicts of an earlier version.
struct Earlier {
    std::uint64_t version = 0;
    std::string tag;
    std::vector<Verdict> verdicts;  ///< reviewers in origin's order
    std::vector<Check> checks;      ///< without their texts
};

/// One version of a series, with all that show prints.
/// Where git's output for a version ran past quill.view.maxOutput: the
/// bytes of it kept, up to a whole line, for the log, the diff and the
/// range-diff.
struct OutputCuts {
    std::optional<std::uint64_t> commits;
    std::optional<std::uint64_t> diff;
    std::optional<std::uint64_t> range_diff;

    bool any() const { return commits || diff || range_diff; }
};

/// "WHAT cut: the first KEPT bytes of git's output shown (quill.view.maxOutput)",
/// as every renderer words it.
std::string output_cut_text(std::string_view what, std::uint64_t kept);

struct VersionView {
    std::string series;
    std::uint64_t version = 0;
    std::uint64_t latest = 0;  ///< the series' latest version
    Record record;
    Tag tag;
    Base base;
    std::vector<Commit> commits;  ///< oldest first
    Diff diff;
    std::optional<RangeDiff> range_diff;  ///< absent for v1 without --since
    std::vector<Review> reviews;          ///< reviewers in origin's order, checks left out
    std::vector<Check> checks;            ///< in origin's order
    std::vector<Earlier> earlier;         ///< older versions, oldest first
    /// For the open latest version, where origin's landing rules are known
    /// (in origin's own repository) and set: what it still needs before it
    /// may land, empty when it may.
    std::optional<std::vector<std::string>> landing_needs;
    /// The latest version, for a version below it of a landed or closed series.
    std::optional<std::uint64_t> superseded_by;
    std::vector<Reply> discussion;        ///< every reply to this version, oldest first
    std::vector<Carried> carried;         ///< earlier versions' comments still on a line here
    std::optional<ForReviewer> for_reviewer;  ///< with --for NAME
    std::int64_t now = 0;                 ///< when origin was read, for ages
    OutputCuts cut_output;                ///< git's output that was not read
};

/// One series in the inbox: its latest version.
struct InboxEntry {
    std::string series;
    std::uint64_t version = 0;
    Record record;
    Tag tag;
    std::string subject;            ///< the cover letter's first line
    std::vector<Verdict> verdicts;  ///< on the latest version, checks left out
    std::vector<Check> checks;      ///< on the latest version, without their texts
    /// With a reviewer asked for: the last earlier version they replied to.
    std::optional<LastReviewed> last_reviewed;
};

/// A series the inbox could not read, and why.
struct Problem {
    std::string series;
    std::string message;
};

struct Inbox {
    std::vector<InboxEntry> entries;  ///< newest tag first, then by name
    std::vector<Problem> problems;    ///< series left out, by name
    std::int64_t now = 0;             ///< when origin was read, for ages
    /// With a reviewer asked for: whether origin has a notes reference of theirs.
    bool reviewer_known = true;
};

}  // namespace quill::view
