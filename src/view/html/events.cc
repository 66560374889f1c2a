#include "view/html/events.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "git/runner.h"
#include "support/text.h"
#include "view/html/common.h"
#include "view/html/events_memo.h"
#include "view/objects_text.h"

namespace quill::html {
namespace {

constexpr std::string_view kLogFormat = "--format=%x1e%H %S%x1f%an%x1f%ae%x1f%at%x1f%aI";

struct Place {
    std::string_view series;
    std::uint64_t version;
};

}  // namespace

std::vector<NotesCommit> parse_notes_log(std::string_view log) {
    std::vector<NotesCommit> out;
    for (std::string_view record : split(log, '\x1e')) {
        std::vector<std::string_view> lines = split_lines(record);
        if (lines.empty()) continue;
        std::vector<std::string_view> fields = split(lines.front(), '\x1f');
        if (fields.size() != 5) continue;
        std::size_t space = fields[0].find(' ');
        if (space == std::string_view::npos) continue;
        NotesCommit c;
        c.id = std::string(fields[0].substr(0, space));
        c.tip = std::string(fields[0].substr(space + 1));
        c.author = {std::string(fields[1]), std::string(fields[2])};
        Result<std::uint64_t> seconds = parse_u64(fields[3]);
        if (!seconds) continue;
        c.when.seconds = static_cast<std::int64_t>(*seconds);
        c.when.iso = std::string(fields[4]);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // ":100644 100644 OLD NEW M\tPATH": a note added or changed.
            std::string_view line = lines[i];
            std::size_t tab = line.find('\t');
            if (!line.starts_with(':') || tab == std::string_view::npos) continue;
            std::vector<std::string_view> meta = split(line.substr(1, tab - 1), ' ');
            if (meta.size() != 5 || meta[4].empty() || meta[4][0] == 'D') continue;
            std::string tag;
            for (char ch : line.substr(tab + 1))
                if (ch != '/') tag += ch;
            c.notes.emplace_back(std::move(tag), std::string(meta[3]));
        }
        out.push_back(std::move(c));
    }
    return out;
}

namespace {

/// The IDs that KNOWN lacks; the memo changes when there are any.
template <class Known>
std::vector<std::string_view> unknown_in(const std::vector<std::string_view>& ids, const Known& known,
                                         EventMemo& memo) {
    std::vector<std::string_view> out;
    for (std::string_view id : ids)
        if (!known.contains(id)) out.push_back(id);
    if (!out.empty()) memo.changed = true;
    return out;
}

/// The facts of the tags not in the memo yet, read in one run of questions.
Result<> learn_tags(const std::vector<std::string_view>& tags, Objects& reader, EventMemo& memo) {
    std::vector<std::string_view> unknown = unknown_in(tags, memo.tags, memo);
    std::vector<Result<std::string>> raw = TRY(reader.read_many(unknown, "tag"));
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        // A tag that cannot be read: its pages say why; asked again next run.
        if (!raw[i]) continue;
        std::optional<view::TagFields> fields = view::parse_tag(*raw[i]);
        if (!fields) continue;
        TagFacts facts;
        if (fields->tagger) {
            facts.tagger = fields->tagger->person;
            facts.when = fields->tagger->when;
        }
        facts.summary = view::first_line(fields->message);
        memo.tags.emplace(unknown[i], std::move(facts));
    }
    return {};
}

/// The notes histories below TIPS, one git log for all of them.
Result<std::vector<NotesCommit>> notes_log(const std::vector<std::string_view>& tips) {
    Args log{"log", "--source", "--raw", "--no-abbrev", "--no-renames", "--no-color",
             "--no-decorate", "--no-show-signature", std::string(kLogFormat)};
    for (std::string_view tip : tips) log.emplace_back(tip);
    log.emplace_back("--");
    return parse_notes_log(TRY(git(log)));
}

/// The histories of every tip in NOTES into the memo: those it has are
/// kept, the others logged. A commit of a new history that one kept already
/// holds (two references sharing their history) has the whole logged again,
/// as one log would reach it.
Result<> learn_histories(const std::vector<NotesTip>& notes, EventMemo& memo) {
    std::vector<std::string_view> all, unknown;
    for (const NotesTip& n : notes) {
        all.push_back(n.tip);
        if (!memo.histories.contains(n.tip)) unknown.push_back(n.tip);
    }
    if (unknown.empty()) return {};
    memo.changed = true;
    std::vector<NotesCommit> fresh = TRY(notes_log(unknown));
    // Of the histories kept, those of this run's tips: a reviewer's own
    // earlier tip is below their new one, not shared with it.
    std::unordered_set<std::string_view> kept;
    for (std::string_view tip : all)
        if (auto commits = memo.histories.find(tip); commits != memo.histories.end())
            for (const NotesCommit& c : commits->second) kept.insert(c.id);
    bool shared = std::any_of(fresh.begin(), fresh.end(),
                              [&](const NotesCommit& c) { return kept.contains(c.id); });
    if (shared) {
        memo.histories.clear();
        fresh = TRY(notes_log(all));
    }
    for (std::string_view tip : unknown) memo.histories[std::string(tip)];
    for (NotesCommit& c : fresh) {
        std::string tip = c.tip;
        memo.histories[tip].push_back(std::move(c));
    }
    return {};
}

/// Only what this run's references reach, so that the memo does not grow
/// with every push.
void keep_only(EventMemo& memo, const std::vector<NotesTip>& notes,
               const std::vector<std::string_view>& tags, const std::vector<std::string_view>& written) {
    std::unordered_set<std::string_view> tips, tagged(tags.begin(), tags.end()),
        blobs(written.begin(), written.end());
    for (const NotesTip& n : notes) tips.insert(n.tip);
    std::size_t gone = std::erase_if(memo.histories, [&](const auto& h) { return !tips.contains(h.first); }) +
                       std::erase_if(memo.tags, [&](const auto& t) { return !tagged.contains(t.first); }) +
                       std::erase_if(memo.notes, [&](const auto& b) { return !blobs.contains(b.first); });
    if (gone) memo.changed = true;
}

}  // namespace

Result<> learn_notes(const std::vector<std::string_view>& blobs, Objects& reader, EventMemo& memo) {
    std::vector<std::string_view> unknown = unknown_in(blobs, memo.notes, memo);
    std::vector<Result<std::string>> read = TRY(reader.read_many(unknown, "blob"));
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        if (!read[i]) continue;
        memo.notes.emplace(unknown[i], NoteFacts{std::string(note_verdict(*read[i]).value_or("")),
                                                 view::first_line(*read[i])});
    }
    return {};
}

Result<std::vector<Event>> read_events(const Catalog& catalog, const std::vector<NotesTip>& notes,
                                       const view::Inbox& inbox, Objects& reader, EventMemo& memo) {
    std::vector<Event> out;
    std::map<std::string_view, Place, std::less<>> places;
    std::vector<std::string_view> tags;
    for (const auto& [name, series] : catalog) {
        for (const auto& [version, tag] : series.versions) {
            places.emplace(tag, Place{name, version});
            tags.push_back(tag);
        }
    }
    TRY(learn_tags(tags, reader, memo));
    out.reserve(tags.size() + inbox.entries.size());
    for (std::string_view tag : tags) {
        auto facts = memo.tags.find(tag);
        if (facts == memo.tags.end()) continue;
        const Place& place = places.at(tag);
        Event e;
        e.series = std::string(place.series);
        e.version = place.version;
        e.object = std::string(tag);
        if (facts->second.tagger) {
            e.author = *facts->second.tagger;
            e.when = facts->second.when;
        }
        e.summary = facts->second.summary;
        out.push_back(std::move(e));
    }
    for (const view::InboxEntry& entry : inbox.entries) {
        if (entry.record.state == view::State::Open) continue;
        auto series = catalog.find(entry.series);
        if (series == catalog.end() || !series->second.head) continue;
        Event e;
        e.kind = entry.record.state == view::State::Landed ? Event::Landed : Event::Closed;
        e.series = entry.series;
        e.version = entry.version;
        e.object = *series->second.head;
        if (entry.record.recorder) e.author = *entry.record.recorder;
        if (entry.record.recorded) e.when = *entry.record.recorded;
        e.summary = record_sentence(entry.record, entry.tag.commit);
        out.push_back(std::move(e));
    }
    TRY(learn_histories(notes, memo));
    std::map<std::string_view, std::string_view, std::less<>> reviewer_of;
    for (const NotesTip& n : notes) reviewer_of.try_emplace(n.tip, n.reviewer);
    struct Written {
        const NotesCommit* commit;
        std::string_view reviewer;
        Place place;
        std::string_view blob;
    };
    std::vector<Written> written;
    std::vector<std::string_view> blobs;
    for (const auto& [tip, history] : memo.histories) {
        auto reviewer = reviewer_of.find(tip);
        if (reviewer == reviewer_of.end()) continue;
        for (const NotesCommit& c : history) {
            for (const auto& [tag, blob] : c.notes) {
                auto place = places.find(tag);
                if (place == places.end()) continue;
                written.push_back({&c, reviewer->second, place->second, blob});
                blobs.push_back(blob);
            }
        }
    }
    TRY(learn_notes(blobs, reader, memo));
    out.reserve(out.size() + written.size());
    for (const Written& w : written) {
        auto facts = memo.notes.find(w.blob);
        if (facts == memo.notes.end()) continue;
        Event e;
        e.kind = Event::Replied;
        e.series = std::string(w.place.series);
        e.version = w.place.version;
        e.object = w.commit->id;
        e.reviewer = std::string(w.reviewer);
        e.verdict = facts->second.verdict;
        e.author = {e.reviewer, w.commit->author.email};
        e.when = w.commit->when;
        e.summary = facts->second.summary;
        out.push_back(std::move(e));
    }
    keep_only(memo, notes, tags, blobs);
    for (Event& e : out) e.id = event_id(e);
    return out;
}

}  // namespace quill::html
