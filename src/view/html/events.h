#pragma once

// The events of the feeds, read from what the build already observed: the
// review tags, the lifecycle records and the history of every notes
// reference (one git log for all of them).

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "git/objects.h"
#include "lifecycle/catalog.h"
#include "review/verdict.h"
#include "support/error.h"
#include "view/html/feed.h"
#include "view/model.h"

namespace quill::html {

struct EventMemo;

/// The events, and the texts of theirs that nothing else holds.
struct Events {
    std::vector<Event> list;
    std::deque<std::string> texts;
    std::vector<char> ids;  ///< all ids, which stay put when the events move
};

/// Every event of the series in CATALOG: each version's publication, each
/// notes commit that wrote a note on one of their tags, and the landing or
/// closing of the series that INBOX (all series) shows ended; each series
/// numbered by its place in CATALOG. What MEMO knows is not read again; it
/// ends up knowing just what this run needed. The events point into
/// CATALOG, NOTES, INBOX and MEMO, which must outlive them unchanged.
Result<Events> read_events(const Catalog& catalog, const std::vector<NotesTip>& notes,
                           const view::Inbox& inbox, Objects& reader, EventMemo& memo);

/// Reads the note blobs MEMO lacks, for their facts (verdict, first line).
Result<> learn_notes(const std::vector<std::string_view>& blobs, Objects& reader, EventMemo& memo);

/// The "git log" of the notes history, parsed: for each notes commit the
/// tip it was reached from, its author and date, and the notes it added or
/// changed as (tag ID, note blob ID). Pure.
struct NotesCommit {
    std::string id;
    std::string tip;
    view::Person author;
    view::When when;
    std::vector<std::pair<std::string, std::string>> notes;
};
std::vector<NotesCommit> parse_notes_log(std::string_view log);

}  // namespace quill::html
