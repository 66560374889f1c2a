#include "view/html/events.h"

#include <map>

#include "git/runner.h"
#include "support/text.h"
#include "view/html/common.h"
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

Result<std::vector<Event>> read_events(const Catalog& catalog, const std::vector<NotesTip>& notes,
                                       const view::Inbox& inbox, Objects& reader) {
    std::vector<Event> out;
    std::map<std::string_view, Place, std::less<>> places;
    std::vector<std::string_view> tags;
    for (const auto& [name, series] : catalog) {
        for (const auto& [version, tag] : series.versions) {
            places.emplace(tag, Place{name, version});
            tags.push_back(tag);
        }
    }
    std::vector<Result<std::string>> raw = TRY(reader.read_many(tags, "tag"));
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // A tag that cannot be read: its pages say why.
        if (!raw[i]) continue;
        std::optional<view::TagFields> fields = view::parse_tag(*raw[i]);
        if (!fields) continue;
        const Place& place = places.at(tags[i]);
        Event e;
        e.series = std::string(place.series);
        e.version = place.version;
        e.object = std::string(tags[i]);
        if (fields->tagger) {
            e.author = fields->tagger->person;
            e.when = fields->tagger->when;
        }
        e.summary = view::first_line(fields->message);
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
    if (notes.empty()) {
        for (Event& e : out) e.id = event_id(e);
        return out;
    }
    std::map<std::string_view, std::string_view, std::less<>> reviewer_of;
    Args log{"log", "--source", "--raw", "--no-abbrev", "--no-renames", "--no-color",
             "--no-decorate", "--no-show-signature", std::string(kLogFormat)};
    for (const NotesTip& n : notes) {
        reviewer_of.try_emplace(n.tip, n.reviewer);
        log.emplace_back(n.tip);
    }
    log.emplace_back("--");
    struct Written {
        const NotesCommit* commit;
        std::string_view reviewer;
        Place place;
    };
    std::vector<NotesCommit> history = parse_notes_log(TRY(git(log)));
    std::vector<Written> written;
    std::vector<std::string_view> blobs;
    for (const NotesCommit& c : history) {
        auto reviewer = reviewer_of.find(c.tip);
        if (reviewer == reviewer_of.end()) continue;
        for (const auto& [tag, blob] : c.notes) {
            auto place = places.find(tag);
            if (place == places.end()) continue;
            written.push_back({&c, reviewer->second, place->second});
            blobs.push_back(blob);
        }
    }
    std::vector<Result<std::string>> notes_read = TRY(reader.read_many(blobs, "blob"));
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (!notes_read[i]) continue;
        const std::string& note = *notes_read[i];
        Event e;
        e.kind = Event::Replied;
        e.series = std::string(written[i].place.series);
        e.version = written[i].place.version;
        e.object = written[i].commit->id;
        e.reviewer = std::string(written[i].reviewer);
        e.verdict = std::string(note_verdict(note).value_or(""));
        e.author = {e.reviewer, written[i].commit->author.email};
        e.when = written[i].commit->when;
        e.summary = view::first_line(note);
        out.push_back(std::move(e));
    }
    for (Event& e : out) e.id = event_id(e);
    return out;
}

}  // namespace quill::html
