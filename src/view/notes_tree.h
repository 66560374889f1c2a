#pragma once

// Reading reviewers' notes by path: a tag's note is found in a notes commit's
// tree under its object ID, split into folders of two hex digits (git's
// fan-out) once the tree grows. A reviewer's replies are the commits of their
// notes history that changed that note.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/objects.h"
#include "review/verdict.h"
#include "support/error.h"
#include "view/objects_text.h"

namespace quill::view {

/// The most of a tag, commit or note that the readers hold: an object larger
/// than this is read past, its first bytes kept and the cut said.
inline constexpr std::uint64_t kTextLimit = 64 * 1024;

/// One entry of a raw tree object.
struct TreeEntry {
    std::string mode;
    std::string id;  ///< hexadecimal
};

/// The entry NAME of a raw tree whose object IDs are `id_bytes` long (20 or
/// 32); absent when there is none or the tree does not parse. Pure.
std::optional<TreeEntry> tree_entry(std::string_view raw, std::string_view name,
                                    std::size_t id_bytes);

/// What a history walk needs of a raw commit's header. Pure; absent without
/// a "tree" line.
struct CommitFields {
    std::string tree;
    std::vector<std::string> parents;
    std::optional<Identity> author;
};
std::optional<CommitFields> parse_commit(std::string_view raw);

/// What a reply added to a note: the text after the earlier note when the new
/// one begins with it, all of it when it was written anew; the blank lines
/// between gone. Pure.
std::string_view added_text(std::string_view before, std::string_view after);

/// A note's text as the readers hold it.
struct NoteText {
    std::string text;
    std::optional<std::uint64_t> size;  ///< the whole size, when the text was cut
};

/// One change of a note in a notes history.
struct NoteChange {
    std::string tag;
    std::string commit;  ///< the notes commit
    std::optional<Identity> author;
    std::string note;   ///< the whole note after it
    std::string added;  ///< what it added (added_text)
    std::string blob;   ///< of `note`
    std::optional<std::string> before = {};  ///< the blob it changed; absent when it added one
};

/// A notes history walked from `tip` for `tags`, by its objects alone: what
/// a later run is given instead of walking it again (commits never change).
struct KnownHistory {
    struct Step {
        std::string tag, commit, blob;
        std::optional<std::string> before;
    };
    std::string tip;
    std::vector<std::string> tags;
    std::vector<Step> steps;  ///< oldest first
};
KnownHistory known_history(std::string_view tip, const std::vector<std::string>& tags,
                           const std::vector<NoteChange>& changes);

/// The notes that the reviewers left on any of `tags` (every tag gets an
/// entry, reviewers in notes-list order), their texts at most kTextLimit
/// bytes: every notes tree listed by "git diff-tree -r --stdin" against the
/// empty tree, 256 trees per child read as it comes, and only the notes on `tags`
/// read, each blob once. The notes of the reviewer `also_of` on the tags
/// `also` are read too (entries only where there is one).
Result<NotesByTag> notes_listed(const std::vector<std::string_view>& tags,
                                const std::vector<NotesTip>& notes, Objects& reader,
                                const std::vector<std::string_view>& also = {},
                                std::optional<std::string_view> also_of = std::nullopt);

/// The note entries of "git diff-tree -r" output, added against the empty
/// tree: the blob and the annotated object (the path, fan-out "/" removed),
/// each after the "TREE1 TREE2" line of its pair, numbered from 0. Pure.
struct ListedNote {
    std::size_t tree;  ///< which pair of the input
    std::string blob;
    std::string key;
};
/// Which of them to keep, by pair and key (all when empty).
using NoteFilter = std::function<bool(std::size_t tree, std::string_view key)>;
std::vector<ListedNote> listed_notes(std::string_view diff_tree, const NoteFilter& wanted = {});

/// The same a line at a time, for output read as it comes.
class NoteLines {
public:
    std::optional<ListedNote> take(std::string_view line, const NoteFilter& wanted);

private:
    std::optional<std::size_t> tree_;
    std::string key_;  // one buffer for every line: most are not wanted
};

/// Looks notes up through one object reader (of Objects::open_commands),
/// each tree entry and note once.
class NotesTrees {
public:
    explicit NotesTrees(Objects& reader) : reader_(reader) {}

    /// The note blob on `tag` in notes commit `commit`; absent without one.
    Result<std::optional<std::string>> note_blob(std::string_view commit, std::string_view tag);

    /// What another reader of whole notes trees knows: for a notes commit it
    /// read, the note blob on a tag (absent: none); absent for other commits.
    using Known = std::function<std::optional<std::optional<std::string>>(std::string_view commit,
                                                                          std::string_view tag)>;
    /// Lookups of the commits KNOWN knows are answered by it, not by reading.
    void take_known(Known known) { known_ = std::move(known); }

    /// A history that a walk reaching its tip, for the same tags, takes as
    /// the rest of its own instead of walking on.
    void know_history(KnownHistory known);
    /// That no note on any of TAGS is in notes commit TIP: its lookups are
    /// answered so, without reading its tree.
    void know_no_notes(const std::string& tip, const std::vector<std::string>& tags);

    /// Reads the commits and notes of the known histories that are not read
    /// yet, in one run of questions each (one round trip apiece would cost
    /// more than the rest of a series' loads).
    Result<> read_known();

    /// A note blob's text, at most kTextLimit bytes of it.
    Result<const NoteText*> note(std::string_view blob);

    /// Walks a notes history from `tip` along first parents while it holds a
    /// note on any of `tags`, and returns each change of one, oldest first.
    Result<std::vector<NoteChange>> history(std::string_view tip,
                                            const std::vector<std::string>& tags);

private:
    Result<std::optional<std::string>> entry(const std::string& tree, std::string_view name,
                                             std::string_view kind);
    Result<CommitFields> commit(std::string_view id);
    /// The changes of the history known from AT, newest first, onto OUT;
    /// false, and OUT as it was, when none is known or its objects do not read.
    bool known_rest(const std::string& at, const std::string& tags, std::vector<NoteChange>& out);

    Objects& reader_;
    Known known_;
    std::map<std::string, CommitFields, std::less<>> commits_;
    std::map<std::pair<std::string, std::string>, std::optional<std::string>, std::less<>> entries_;
    std::map<std::string, std::string, std::less<>> trees_of_;  // commit to its tree
    std::map<std::string, NoteText, std::less<>> notes_;
    std::map<std::string, KnownHistory, std::less<>> histories_;  // by "TIP\nTAG\nTAG..."
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> no_notes_;  // tip to tags
    std::string last_tree_;
    std::optional<std::string> last_raw_;
};

}  // namespace quill::view
