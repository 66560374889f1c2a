/*
 * Finds the verdicts reviewers left on review tags by walking from notes references to trees,
 * blobs and text. The tips from notes_list go to notes_on, which matches tree entries to tags
 * through note_entry and note_blob and reads the blobs that match. On top of that, verdicts keeps
 * what note_verdict finds in each note. Many results are views, so the advertisement and the
 * series must outlive them.
 */
#include "review/verdict.h"

#include "git/objects.h"
#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "lifecycle/series.h"
#include "support/text.h"
#include "support/unicode.h"

namespace quill {
namespace {

constexpr std::string_view kVerdictLine = "Verdict:";

}  // namespace

std::vector<NotesTip> notes_list(std::string_view advertisement) {
    return notes_list(advertised_refs(advertisement));
}

std::vector<NotesTip> notes_list(const std::vector<AdvertisedRef>& refs) {
    std::vector<NotesTip> notes;
    for (const auto& [id, ref] : refs) {
        if (!ref.starts_with(kNotesRefPrefix) || ref.ends_with("^{}")) continue;
        notes.push_back({id, ref.substr(kNotesRefPrefix.size())});
    }
    return notes;
}

std::optional<std::string_view> note_verdict(std::string_view note) {
    std::vector<std::string_view> lines = split_lines(note);
    // Searching from the end makes the latest verdict win. A blank one is passed over: "Verdict:
    // approve" followed by a bare "Verdict:" still gives "approve".
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!line->starts_with(kVerdictLine)) continue;
        std::string_view verdict = trim_white_space(line->substr(kVerdictLine.size()));
        if (!verdict.empty()) return verdict;
    }
    return std::nullopt;
}

std::string verdict_only_note(std::string_view verdict) {
    if (verdict.empty()) return "";
    return std::string(kVerdictLine) + " " + std::string(verdict) + "\n";
}

std::optional<NoteEntry> note_entry(std::string_view line) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    std::string key(line.substr(tab + 1));
    // Git may spread a large notes tree over directories, so "ab/cdef" has to become "abcdef"
    // before it can match a tag ID.
    std::erase(key, '/');
    return NoteEntry{line.substr(0, tab), std::move(key)};
}

Result<std::string_view> note_blob(std::string_view meta) {
    std::string_view rest = trim_white_space_end(meta);
    // Ends up just past the last white space: for "100644 blob abc" it moves to 7, then 12,
    // leaving "abc". Trailing white space is gone already, so it equals the size only when nothing
    // is left.
    std::size_t word = 0;
    for (std::size_t at = 0; at < rest.size();) {
        CodePoint c = first_code_point(rest.substr(at));
        at += c.length;
        if (unicode::is_white_space(c.value)) word = at;
    }
    if (word == rest.size()) return fail("invalid note entry");
    return rest.substr(word);
}

Result<NotesByTag> notes_on(const std::vector<std::string_view>& tags,
                            const std::vector<NotesTip>& notes, Objects& reader) {
    NotesByTag found;
    // Repeated tags share one entry, and a tag without notes keeps an empty list.
    for (std::string_view tag : tags) found.try_emplace(std::string(tag));
    // Notes of the same text are one blob ("Verdict: approve" on every
    // version, say): each is read once.
    std::map<std::string, std::string, std::less<>> blobs;
    for (const auto& [tip, reviewer] : notes) {
        std::string tree = TRY(git({"ls-tree", "-r", std::string(tip)}));
        for (std::string_view line : split_lines(tree)) {
            std::optional<NoteEntry> entry = note_entry(line);
            if (!entry) continue;
            auto listed = found.find(entry->key);
            // Notes on other tags are never read.
            if (listed == found.end()) continue;
            std::string_view blob = TRY(note_blob(entry->meta));
            auto known = blobs.find(blob);
            if (known == blobs.end()) {
                // The key is copied because blob points into tree, which ends with this reviewer's
                // turn.
                known = blobs.emplace(std::string(blob), TRY(reader.read(blob, "blob"))).first;
            }
            listed->second.push_back({reviewer, known->second});
        }
    }
    return found;
}

Result<VerdictMap> verdicts(const Series& series, const std::vector<NotesTip>& notes,
                            Objects& reader) {
    std::vector<std::string_view> tags;
    for (const auto& [number, tag] : series.versions) tags.push_back(tag);
    NotesByTag read = TRY(notes_on(tags, notes, reader));
    VerdictMap found;
    for (const auto& [number, tag] : series.versions) {
        // Two versions may share one tag object: its verdicts are listed once.
        auto [slot, fresh] = found.try_emplace(tag);
        if (!fresh) continue;
        std::vector<std::string>& given = slot->second;
        // The find cannot miss, since notes_on made an entry for every tag passed to it.
        for (const TagNote& note : read.find(tag)->second) {
            // A note without a verdict adds nothing, yet its tag stays in the map.
            if (std::optional<std::string_view> verdict = note_verdict(note.text)) {
                given.push_back(fill("{}: {}", {note.reviewer, *verdict}));
            }
        }
    }
    return found;
}

}  // namespace quill
