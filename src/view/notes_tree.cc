/*
 * Finds the notes that reviewers left on tag objects, either for many reviewers at once or by
 * walking one notes history. In bulk, notes_listed turns each notes tip into its root tree, has
 * one git child per run list those trees, lets NoteLines pick out the wanted lines and then reads
 * the blobs they name. One at a time, NotesTrees descends from a commit through its tree to a
 * blob, and history compares each commit with its first parent to see which notes changed. The
 * methods of NotesTrees share maps of what was already read, so a repeated lookup costs no read.
 * Knowledge from elsewhere helps only the calls that follow it: know_history comes before
 * read_known, and both before history.
 */
#include "view/notes_tree.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "git/runner.h"
#include "support/text.h"

namespace quill::view {
namespace {

// Unsigned bytes keep the shift within 0 to 15: byte 0xaf gives index 10, then 15, so "af".
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace

// Entries lie back to back as "MODE NAME", a NUL and the raw ID. With 20-byte IDs, "100644 ab" has
// its NUL at 9, so the next entry begins at 30. A broken entry ends the search, but a match before
// it is still found.
std::optional<TreeEntry> tree_entry(std::string_view raw, std::string_view name,
                                    std::size_t id_bytes) {
    while (!raw.empty()) {
        std::size_t space = raw.find(' ');
        std::size_t nul = raw.find('\0');
        // The size check comes before the ID is cut out and the prefix removed, so neither reaches
        // past the end of a truncated tree.
        if (space == std::string_view::npos || nul == std::string_view::npos || space > nul ||
            raw.size() < nul + 1 + id_bytes)
            return std::nullopt;
        if (raw.substr(space + 1, nul - space - 1) == name)
            return TreeEntry{std::string(raw.substr(0, space)), hex(raw.substr(nul + 1, id_bytes))};
        raw.remove_prefix(nul + 1 + id_bytes);
    }
    return std::nullopt;
}

// Reading stops at the first empty line, so a message line that begins with "parent " is not taken
// for a header. Parents keep their order, which history relies on when it takes the front one as
// the first parent. A malformed tree or parent ID makes the whole commit absent.
std::optional<CommitFields> parse_commit(std::string_view raw) {
    CommitFields fields;
    for (std::string_view line : split(raw, '\n')) {
        if (line.empty()) break;
        if (line.starts_with("tree ") && fields.tree.empty()) fields.tree = std::string(line.substr(5));
        else if (line.starts_with("parent ")) fields.parents.emplace_back(line.substr(7));
        else if (line.starts_with("author ") && !fields.author) fields.author = parse_identity(line.substr(7));
    }
    if (!is_object_id(fields.tree)) return std::nullopt;
    for (const std::string& parent : fields.parents)
        if (!is_object_id(parent)) return std::nullopt;
    return fields;
}

// With "Fine\n" before and "Fine\n\nVerdict: approve\n" after, five bytes go, then the empty line,
// leaving "Verdict: approve\n". Leading empty lines go from a note written anew too. The result is
// a view into `after`, which must outlive it.
std::string_view added_text(std::string_view before, std::string_view after) {
    if (!before.empty() && after.starts_with(before)) after.remove_prefix(before.size());
    while (after.starts_with('\n') || after.starts_with("\r\n"))
        after.remove_prefix(after.starts_with('\n') ? 1 : 2);
    return after;
}

std::optional<ListedNote> NoteLines::take(std::string_view line, const NoteFilter& wanted) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(':')) {
        // Any line without a leading colon starts the next pair: the first makes the number 0, the
        // second 1. Entry lines before the first such line are dropped.
        tree_ = tree_ ? *tree_ + 1 : 0;
        return std::nullopt;
    }
    // ":MODE MODE ID ID STATUS\tPATH": the fourth field is the note's blob.
    std::size_t tab = line.find('\t');
    if (!tree_ || tab == std::string_view::npos) return std::nullopt;
    std::string_view fields = line.substr(0, tab);
    std::size_t at = 0;
    // Each round moves past one space. In ":000000 100644 " followed by a 40-digit ID, `at` goes
    // from 0 to 8, 15 and 56, where the fourth field starts.
    for (int skipped = 0; skipped < 3 && at != std::string_view::npos; ++skipped) {
        at = fields.find(' ', at);
        if (at != std::string_view::npos) ++at;
    }
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t after = fields.find(' ', at);
    if (after == std::string_view::npos) return std::nullopt;  // no status field
    std::string_view blob = fields.substr(at, after - at);
    if (!is_object_id(blob)) return std::nullopt;
    key_.assign(line.substr(tab + 1));
    // Fan-out folders vanish here: "ab/cdef" becomes "abcdef", the form in which tags are
    // compared.
    std::erase(key_, '/');
    // The filter sees the key while it is still in the shared buffer, so an unwanted line costs no
    // new strings.
    if (wanted && !wanted(*tree_, key_)) return std::nullopt;
    return ListedNote{*tree_, std::string(blob), key_};
}

// One NoteLines serves the whole text, since the pair number carries over from line to line.
std::vector<ListedNote> listed_notes(std::string_view diff_tree, const NoteFilter& wanted) {
    std::vector<ListedNote> out;
    NoteLines lines;
    for (std::string_view line : split_lines(diff_tree))
        if (std::optional<ListedNote> note = lines.take(line, wanted)) out.push_back(std::move(*note));
    return out;
}

Result<NotesByTag> notes_listed(const std::vector<std::string_view>& tags,
                                const std::vector<NotesTip>& notes, Objects& reader,
                                const std::vector<std::string_view>& also,
                                std::optional<std::string_view> also_of) {
    NotesByTag found;
    // Gives a tag without notes its empty entry; a tag listed twice still gets one.
    for (std::string_view tag : tags) found.try_emplace(std::string(tag));
    // Asked for every note of every listed tree: hashed, not searched.
    std::unordered_set<std::string_view> primary(tags.begin(), tags.end());
    std::unordered_set<std::string_view> more(also.begin(), also.end());
    // Each child's input, some 80 bytes a tree, stays far below what a pipe
    // holds (see git_each_line); its output is taken a line at a time.
    constexpr std::size_t kRun = 256;
    // Each blob read once: its ID and text by position.
    std::unordered_map<std::string, std::size_t> blob_at;
    std::vector<std::string> blob_ids, blob_texts;
    for (std::size_t start = 0; start < notes.size(); start += kRun) {
        std::size_t end = std::min(notes.size(), start + kRun);
        std::string input;
        // Maps a pair's number in the child's output back to its position in `notes`. They differ
        // once a tip is skipped: if notes[0] has no valid ID, pair 0 is notes[1].
        std::vector<std::size_t> who;
        std::vector<std::string_view> tips;
        for (std::size_t i = start; i < end; ++i)
            if (is_object_id(notes[i].tip)) tips.push_back(notes[i].tip);
        std::vector<Result<Excerpt>> commits = TRY(reader.excerpt_many(tips, "commit", kTextLimit));
        std::size_t next = 0;
        for (std::size_t i = start; i < end; ++i) {
            // The same test as when `tips` was filled, so that `next` stays in step with the
            // commits read.
            if (!is_object_id(notes[i].tip)) continue;
            Excerpt raw = TRY(std::move(commits[next++]));
            std::optional<CommitFields> fields = parse_commit(raw.text);
            if (!fields) return fail(fill("invalid notes commit {}", {notes[i].tip}));
            // The empty tree's ID in the notes' own object format.
            input += (fields->tree.size() == 64
                          ? "6ef19b41225c5369f1c104d45d8d85efa9b057b53b14b4b9b939dd74decc5321"
                          : "4b825dc642cb6eb9a060e54bf8d69288fbee4904");
            input += " " + fields->tree + "\n";
            who.push_back(i);
        }
        // No tip in this run was an object ID, so there is nothing to list.
        if (who.empty()) continue;
        // The bound on `tree` guards the index into `who`. Without `also_of` the comparison is
        // false for every reviewer, and only the primary tags count.
        auto wanted = [&](std::size_t tree, std::string_view key) {
            // Of the tags `also`, only the one reviewer's notes are kept.
            return tree < who.size() &&
                   (primary.contains(key) || (also_of == notes[who[tree]].reviewer && more.contains(key)));
        };
        // Where each wanted note goes, small: a run may list a million notes.
        struct Found {
            std::vector<TagNote>* slot;
            std::size_t reviewer;
            std::size_t blob;
        };
        // The slots point into `found` while later lines may still add entries to it, so
        // NotesByTag has to keep its elements in place as it grows. Blobs are held by position
        // because their vectors do grow.
        std::vector<Found> kept;
        // Blobs from here on are new in this run. If earlier runs met three, this is 3, and a note
        // that shares one of those keeps its old position and is not read again.
        std::size_t first_unread = blob_ids.size();
        NoteLines lines;
        TRY(git_each_line({"diff-tree", "-r", "--stdin"}, input, [&](std::string_view line) -> Result<> {
            std::optional<ListedNote> note = lines.take(line, wanted);
            if (!note) return {};
            // The map copies the ID as its key before the string is moved into the list, so
            // position and ID stay paired.
            auto [at, added] = blob_at.try_emplace(note->blob, blob_ids.size());
            if (added) blob_ids.push_back(std::move(note->blob));
            kept.push_back({&found.try_emplace(note->key).first->second, who[note->tree], at->second});
            return {};
        }));
        std::vector<std::string_view> unread(blob_ids.begin() + static_cast<std::ptrdiff_t>(first_unread),
                                             blob_ids.end());
        std::vector<Result<Excerpt>> texts = TRY(reader.excerpt_many(unread, "blob", kTextLimit));
        // Texts are appended in the order of `blob_ids`, so one position serves both vectors. A
        // blob that does not read fails the whole call.
        for (Result<Excerpt>& text : texts) blob_texts.push_back(TRY(std::move(text)).text);
        // Runs, and the pairs within them, follow `notes`, which keeps the reviewers under a tag
        // in that order.
        for (const Found& f : kept) f.slot->push_back({notes[f.reviewer].reviewer, blob_texts[f.blob]});
    }
    return found;
}

Result<std::optional<std::string>> NotesTrees::entry(const std::string& tree, std::string_view name,
                                                     std::string_view kind) {
    // The key leaves out `kind`, so within a tree a name must be asked for as one kind only.
    // note_blob keeps to this: its folder names have two digits, its note names more.
    auto key = std::make_pair(tree, std::string(name));
    if (auto known = entries_.find(key); known != entries_.end()) return known->second;
    // The same tree is mostly asked for several names in a row.
    if (last_tree_ != tree) {
        // A failed read returns before last_tree_ changes, so the new tree is not mistaken for one
        // already held.
        last_raw_ = TRY(reader_.raw(tree, "tree"));
        last_tree_ = tree;
    }
    std::optional<std::string> found;
    if (last_raw_) {
        // Half the digits of the tree's own ID give the raw ID length: 40 digits mean 20 bytes, 64
        // mean 32.
        std::optional<TreeEntry> e = tree_entry(*last_raw_, name, tree.size() / 2);
        bool is_tree = e && e->mode == "40000";
        if (e && (kind == "tree") == is_tree) found = e->id;
    }
    // A missing name is remembered as well, so asking for it again needs no search.
    entries_.emplace(std::move(key), found);
    return found;
}

Result<CommitFields> NotesTrees::commit(std::string_view id) {
    if (auto known = commits_.find(id); known != commits_.end()) return known->second;
    Excerpt raw = TRY(reader_.excerpt(id, "commit", kTextLimit));
    std::optional<CommitFields> fields = parse_commit(raw.text);
    if (!fields) return fail(fill("invalid notes commit {}", {id}));
    return commits_.emplace(std::string(id), std::move(*fields)).first->second;
}

Result<std::optional<std::string>> NotesTrees::note_blob(std::string_view commit_id,
                                                         std::string_view tag) {
    // The outer optional says whether known_ can answer for this commit, the inner one whether
    // there is a note. A known "none" is thus returned at once and does not lead to a read.
    if (known_)
        if (std::optional<std::optional<std::string>> blob = known_(commit_id, tag)) return *blob;
    if (auto none = no_notes_.find(commit_id); none != no_notes_.end() && none->second.contains(tag))
        return std::nullopt;
    auto known = trees_of_.find(commit_id);
    if (known == trees_of_.end())
        known = trees_of_.emplace(std::string(commit_id), TRY(commit(commit_id)).tree).first;
    // A copy, because the descent overwrites it while trees_of_ must keep the commit's root tree.
    std::string tree = known->second;
    // Each level holds the rest of the name as a note, or its next two digits
    // as a folder.
    for (std::size_t at = 0; at + 2 < tag.size(); at += 2) {
        // For a tag "abcd12...", the root is searched for the whole name, then for the folder
        // "ab", and that folder for "cd12...". The first missing folder means there is no note.
        if (std::optional<std::string> blob = TRY(entry(tree, tag.substr(at), "blob"))) return blob;
        std::optional<std::string> folder = TRY(entry(tree, tag.substr(at, 2), "tree"));
        if (!folder) return std::nullopt;
        tree = std::move(*folder);
    }
    return std::nullopt;
}

// The pointer stays good while this object lives: std::map does not move its elements, and nothing
// here removes one from notes_.
Result<const NoteText*> NotesTrees::note(std::string_view blob) {
    auto known = notes_.find(blob);
    if (known == notes_.end()) {
        Excerpt read = TRY(reader_.excerpt(blob, "blob", kTextLimit));
        NoteText text{std::move(read.text), std::nullopt};
        if (read.cut) text.size = read.size;
        known = notes_.emplace(std::string(blob), std::move(text)).first;
    }
    return &known->second;
}

// Texts and authors are left out; known_rest gets them back from the commit and blob IDs.
KnownHistory known_history(std::string_view tip, const std::vector<std::string>& tags,
                           const std::vector<NoteChange>& changes) {
    KnownHistory out{std::string(tip), tags, {}};
    for (const NoteChange& c : changes) out.steps.push_back({c.tag, c.commit, c.blob, c.before});
    return out;
}

void NotesTrees::know_history(KnownHistory known) {
    // The key is built before `known` is moved from. The order of the tags is part of it, so
    // history must be asked with the same order to find this entry.
    std::string key = known.tip;
    for (const std::string& tag : known.tags) key += "\n" + tag;
    histories_.insert_or_assign(std::move(key), std::move(known));
}

void NotesTrees::know_no_notes(const std::string& tip, const std::vector<std::string>& tags) {
    no_notes_[tip].insert(tags.begin(), tags.end());
}

Result<> NotesTrees::read_known() {
    // The sets drop duplicates, as one commit may change several notes and one step's blob is
    // often the next one's `before`. Their views point into histories_, which stays unchanged
    // here.
    std::set<std::string_view> commits, blobs;
    for (const auto& [key, known] : histories_)
        for (const KnownHistory::Step& step : known.steps) {
            if (!commits_.contains(step.commit)) commits.insert(step.commit);
            for (const std::string* blob : {&step.blob, step.before ? &*step.before : nullptr})
                if (blob && !notes_.contains(*blob)) blobs.insert(*blob);
        }
    std::vector<std::string_view> ids(commits.begin(), commits.end());
    std::vector<Result<Excerpt>> raw = TRY(reader_.excerpt_many(ids, "commit", kTextLimit));
    // One that does not read is read again when asked for, and fails then.
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (raw[i])
            if (std::optional<CommitFields> fields = parse_commit(raw[i]->text))
                commits_.emplace(std::string(ids[i]), std::move(*fields));
    ids.assign(blobs.begin(), blobs.end());
    raw = TRY(reader_.excerpt_many(ids, "blob", kTextLimit));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!raw[i]) continue;
        NoteText text{std::move(raw[i]->text), std::nullopt};
        if (raw[i]->cut) text.size = raw[i]->size;
        notes_.emplace(std::string(ids[i]), std::move(text));
    }
    return {};
}

bool NotesTrees::known_rest(const std::string& at, const std::string& tags,
                            std::vector<NoteChange>& out) {
    auto known = histories_.find(at + tags);
    if (known == histories_.end()) return false;
    // Collected apart from `out`, so that an object that fails to read halfway leaves `out`
    // untouched and the caller can walk on by itself.
    std::vector<NoteChange> rest;
    for (const KnownHistory::Step& step : known->second.steps) {
        Result<CommitFields> fields = commit(step.commit);
        Result<const NoteText*> after = note(step.blob);
        Result<const NoteText*> before = step.before ? note(*step.before) : Result<const NoteText*>(nullptr);
        if (!fields || !after || !before) return false;
        std::string earlier = *before ? (*before)->text : std::string();
        rest.push_back({step.tag, step.commit, fields->author, (*after)->text,
                        std::string(added_text(earlier, (*after)->text)), step.blob, step.before});
    }
    // Steps are oldest first but `out` is newest first. With c5 in `out` and steps c1, c2, the
    // result is c5, c2, c1, which history then turns round as a whole.
    out.insert(out.end(), std::make_move_iterator(rest.rbegin()), std::make_move_iterator(rest.rend()));
    return true;
}

Result<std::vector<NoteChange>> NotesTrees::history(std::string_view tip,
                                                    const std::vector<std::string>& tags) {
    std::vector<NoteChange> changes;
    std::string tag_key;
    if (!histories_.empty())
        for (const std::string& tag : tags) tag_key += "\n" + tag;
    // Below a commit whose history is known, the walk would find just it.
    auto rest_known = [&](const std::string& commit_id) {
        return !histories_.empty() && known_rest(commit_id, tag_key, changes);
    };
    auto blobs_at = [&](std::string_view commit_id) -> Result<std::vector<std::optional<std::string>>> {
        std::vector<std::optional<std::string>> out;
        for (const std::string& tag : tags) out.push_back(TRY(note_blob(commit_id, tag)));
        return out;
    };
    auto any = [](const std::vector<std::optional<std::string>>& blobs) {
        return std::any_of(blobs.begin(), blobs.end(), [](const auto& b) { return b.has_value(); });
    };
    std::string at(tip);
    std::vector<std::optional<std::string>> now;
    // When the history is known from the tip itself, `now` stays empty and the loop does not run.
    if (!rest_known(at)) now = TRY(blobs_at(at));
    while (any(now)) {
        CommitFields fields = TRY(commit(at));
        // A commit without parents is compared with no notes at all, so each note it holds counts
        // as added.
        std::vector<std::optional<std::string>> before(tags.size());
        if (!fields.parents.empty()) before = TRY(blobs_at(fields.parents.front()));
        for (std::size_t i = 0; i < tags.size(); ++i) {
            // Comparing blob IDs finds a change without reading texts. A note removed in this
            // commit yields no change.
            if (!now[i] || now[i] == before[i]) continue;
            std::string after = TRY(note(*now[i]))->text;
            std::string earlier = before[i] ? TRY(note(*before[i]))->text : std::string();
            // Copied out before `after` is moved into the change, since added_text returns a view
            // into it.
            std::string added(added_text(earlier, after));
            changes.push_back({tags[i], at, fields.author, std::move(after), std::move(added),
                               *now[i], before[i]});
        }
        // Asked only after this commit's own changes are stored, so that the older ones land
        // behind them. The test for parents must come first, as front() needs one.
        if (fields.parents.empty() || rest_known(fields.parents.front())) break;
        at = fields.parents.front();
        // The parent's blobs become the current ones, which saves looking them up a second time.
        now = std::move(before);
    }
    // This also turns round the changes within one commit: if it changed tags A and B, given in
    // that order, B comes first.
    std::reverse(changes.begin(), changes.end());
    return changes;
}

}  // namespace quill::view
