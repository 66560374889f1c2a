/*
 * Makes the feeds' events out of review tags, ended series and notes commits, asking git just for
 * what the memo lacks. read_events leads: it numbers the catalog, has missing facts read into the
 * memo, and builds the events from there. A tag or note that could not be read leaves no entry in
 * the memo, and so no event. The order of the steps counts: histories are learnt before pointers
 * into them are taken, the memo is trimmed once the events are made, and the ids are cut out of
 * one buffer last.
 */
#include "view/html/events.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "git/runner.h"
#include "support/text.h"
#include "view/html/common.h"
#include "view/html/events_memo.h"
#include "view/objects_text.h"

namespace quill::html {
namespace {

// 0x1e opens a record and 0x1f parts its five fields, so a space in an author's name splits
// nothing. %S, filled because of --source, is the tip as it was given to git log; it shares the
// first field with the commit's ID.
constexpr std::string_view kLogFormat = "--format=%x1e%H %S%x1f%an%x1f%ae%x1f%at%x1f%aI";

struct Place {
    std::string_view series;
    std::size_t number;
    std::uint64_t version;
};

}  // namespace

std::vector<NotesCommit> parse_notes_log(std::string_view log) {
    std::vector<NotesCommit> out;
    // The mark stands before a record, not after it, so the first piece is whatever preceded the
    // first commit; having no five fields, it drops out below.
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
        // A time that does not parse as an unsigned number drops the commit together with its
        // notes.
        Result<std::uint64_t> seconds = parse_u64(fields[3]);
        if (!seconds) continue;
        c.when.seconds = static_cast<std::int64_t>(*seconds);
        c.when.iso = std::string(fields[4]);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // ":100644 100644 OLD NEW M\tPATH": a note added or changed.
            std::string_view line = lines[i];
            std::size_t tab = line.find('\t');
            if (!line.starts_with(':') || tab == std::string_view::npos) continue;
            // For ":100644 100644 OLD NEW M" this gives five parts: meta[3] is the new blob,
            // meta[4] the status. A deletion (D) is passed over, as it leaves no blob to read.
            std::vector<std::string_view> meta = split(line.substr(1, tab - 1), ' ');
            if (meta.size() != 5 || meta[4].empty() || meta[4][0] == 'D') continue;
            std::string tag;
            // Git may spread a notes tree over folders, so "ab/cdef" stands for the object
            // "abcdef"; without the slashes the path is the tag's ID again.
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
    // Set before anything is read: an ID that then proves unreadable still counts as a change.
    if (!out.empty()) memo.changed = true;
    return out;
}

/// The facts of the tags not in the memo yet, read in one run of questions.
Result<> learn_tags(const std::vector<std::string_view>& tags, Objects& reader, EventMemo& memo) {
    std::vector<std::string_view> unknown = unknown_in(tags, memo.tags, memo);
    // raw[i] answers unknown[i]. TRY gives up when the whole run of questions fails; one bad
    // answer costs just its own tag.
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
    // The parser needs this exact shape: full blob IDs, and no colour, decoration or signature
    // lines that a user's settings could add. With renames on, two paths could follow the first
    // tab and be run together into one tag ID.
    Args log{"log", "--source", "--raw", "--no-abbrev", "--no-renames", "--no-color",
             "--no-decorate", "--no-show-signature", std::string(kLogFormat)};
    // There must be at least one tip, since git log without a revision starts at HEAD;
    // learn_histories returns early when it has none to ask for. The "--" keeps a tip from being
    // taken for a path.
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
    // Say tip A is kept with commits c2 and c1, and new tip B has c3 on top of c1. Logging B alone
    // lists c1 again, which would give its notes two events; one log of A and B lists c1 once.
    bool shared = std::any_of(fresh.begin(), fresh.end(),
                              [&](const NotesCommit& c) { return kept.contains(c.id); });
    if (shared) {
        // The kept set holds views into these histories, so it must not be asked after this. The
        // file names go too: those files hold the histories as they were divided before.
        memo.histories.clear();
        memo.files.clear();
        fresh = TRY(notes_log(all));
    }
    // A tip whose commits were all listed under another tip still gets an empty entry, or it would
    // count as unknown in the next run.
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
    // A tip file keeps the facts of its notes whether they are used or not.
    bool unfiled = false;
    std::size_t gone = std::erase_if(memo.histories, [&](const auto& h) { return !tips.contains(h.first); }) +
                       std::erase_if(memo.tags, [&](const auto& t) { return !tagged.contains(t.first); });
    std::erase_if(memo.notes, [&](const auto& b) {
        if (blobs.contains(b.first)) return false;
        // A filed note has no line in the main file, so dropping it changes nothing there. It
        // comes back with its tip file at the next read; counting it would mark the memo changed
        // each time.
        unfiled = unfiled || !b.second.filed;
        return true;
    });
    if (gone || unfiled) memo.changed = true;
}

}  // namespace

Result<> learn_notes(const std::vector<std::string_view>& blobs, Objects& reader, EventMemo& memo) {
    std::vector<std::string_view> unknown = unknown_in(blobs, memo.notes, memo);
    std::vector<Result<std::string>> read = TRY(reader.read_many(unknown, "blob"));
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        if (!read[i]) continue;
        // A note without a verdict gets an empty one. For a blob listed twice, emplace keeps the
        // first entry.
        memo.notes.emplace(unknown[i], NoteFacts{std::string(note_verdict(*read[i]).value_or("")),
                                                 view::first_line(*read[i])});
    }
    return {};
}

Result<Events> read_events(const Catalog& catalog, const std::vector<NotesTip>& notes,
                           const view::Inbox& inbox, Objects& reader, EventMemo& memo) {
    Events out;
    std::vector<Event>& list = out.list;
    std::unordered_map<std::string_view, Place> places;
    std::unordered_map<std::string_view, std::size_t> numbers;
    std::vector<std::string_view> tags;
    numbers.reserve(catalog.size());
    for (const auto& [name, series] : catalog) {
        // The count before the insertion is the number: 0 for the first series in the catalog's
        // order, 1 for the second.
        std::size_t number = numbers.size();
        numbers.emplace(name, number);
        for (const auto& [version, tag] : series.versions) {
            // Each tag put in the list has a place, so places.at() below cannot throw.
            places.emplace(tag, Place{name, number, version});
            tags.push_back(tag);
        }
    }
    TRY(learn_tags(tags, reader, memo));
    list.reserve(tags.size() + inbox.entries.size());
    for (std::string_view tag : tags) {
        auto facts = memo.tags.find(tag);
        if (facts == memo.tags.end()) continue;
        const Place& place = places.at(tag);
        Event& e = list.emplace_back();
        e.series = place.series;
        e.series_number = place.number;
        e.version = place.version;
        e.object = tag;
        if (facts->second.tagger) {
            e.author = {facts->second.tagger->name, facts->second.tagger->email};
            e.when.seconds = facts->second.when.seconds;
        }
        e.summary = facts->second.summary;
    }
    for (const view::InboxEntry& entry : inbox.entries) {
        if (entry.record.state == view::State::Open) continue;
        auto series = catalog.find(entry.series);
        // A series without a head has no object for the event to name, so its ending is left out.
        if (series == catalog.end() || !series->second.head) continue;
        Event& e = list.emplace_back();
        e.kind = entry.record.state == view::State::Landed ? Event::Landed : Event::Closed;
        e.series = series->first;
        e.series_number = numbers.at(series->first);
        e.version = entry.version;
        e.object = *series->second.head;
        if (entry.record.recorder) e.author = {entry.record.recorder->name, entry.record.recorder->email};
        if (entry.record.recorded) e.when.seconds = entry.record.recorded->seconds;
        // The summary is a view, so the sentence needs an owner. A deque that grows at its end
        // leaves its strings where they are; a vector could move them and break earlier views.
        e.summary = out.texts.emplace_back(record_sentence(entry.record, entry.tag.commit));
    }
    // Must come before the loop that takes pointers to commits, since it may clear and refill the
    // histories.
    TRY(learn_histories(notes, memo));
    std::unordered_map<std::string_view, std::string_view> reviewer_of;
    // Where two references share a tip, the reviewer listed first gets its notes.
    for (const NotesTip& n : notes) reviewer_of.try_emplace(n.tip, n.reviewer);
    // A note waiting for its facts. Collecting these first lets the blobs be read in one go; the
    // pointers hold because learn_notes adds to memo.notes and leaves histories and places alone.
    struct Written {
        const NotesCommit* commit;
        std::string_view reviewer;
        const Place* place;
        std::string_view blob;
    };
    std::vector<Written> written;
    std::vector<std::string_view> blobs;
    for (const auto& [tip, history] : memo.histories) {
        auto reviewer = reviewer_of.find(tip);
        // The memo may still hold tips of earlier runs, which keep_only removes further down.
        if (reviewer == reviewer_of.end()) continue;
        for (const NotesCommit& c : history) {
            for (const auto& [tag, blob] : c.notes) {
                auto place = places.find(tag);
                if (place == places.end()) continue;
                written.push_back({&c, reviewer->second, &place->second, blob});
                blobs.push_back(blob);
            }
        }
    }
    TRY(learn_notes(blobs, reader, memo));
    list.reserve(list.size() + written.size());
    std::string_view asked;
    const NoteFacts* facts = nullptr;
    // For blobs a, a, b, a the map is asked three times, not four. The pointer stays good because
    // nothing changes memo.notes during the loop.
    for (const Written& w : written) {
        // A commit's notes often share their blob: asked once for a run of them.
        if (asked.empty() || w.blob != asked) {
            asked = w.blob;
            auto found = memo.notes.find(w.blob);
            facts = found == memo.notes.end() ? nullptr : &found->second;
        }
        if (!facts) continue;
        Event& e = list.emplace_back();
        e.kind = Event::Replied;
        e.series = w.place->series;
        e.series_number = w.place->number;
        e.version = w.place->version;
        e.object = w.commit->id;
        e.reviewer = w.reviewer;
        e.verdict = facts->verdict;
        // The name shown is the reviewer's from the notes reference; just the address is taken
        // from the commit.
        e.author = {e.reviewer, w.commit->author.email};
        e.when.seconds = w.commit->when.seconds;
        e.summary = facts->summary;
    }
    // Takes nothing the events point at: their tags, tips and blobs are in these lists, and
    // erasing from a std::map leaves its other entries in place.
    keep_only(memo, notes, tags, blobs);
    // The ids in one buffer: tens of thousands of them.
    EventIds make;
    std::string text;
    std::vector<std::size_t> ends;
    ends.reserve(list.size());
    for (const Event& e : list) {
        make.append(text, e);
        ends.push_back(text.size());
    }
    out.ids.assign(text.begin(), text.end());
    // Views are cut once the buffer has its final size, as growth would move it. With ids of 5 and
    // 7 characters, ends holds 5 and 12, and the second view starts at 5 with length 12 - 5 = 7.
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i].id = std::string_view(out.ids.data() + start, ends[i] - start);
        start = ends[i];
    }
    return out;
}

}  // namespace quill::html
