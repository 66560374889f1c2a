#pragma once

// What the site is made of that never changes once written: the notes tree
// of a notes tip and the history below it, a note blob's verdict and first
// line, a review tag's tagger and first line. Kept in the site's folder between runs
// ("quill-site.events"), so that a run reads only what a push brought.
//
// Format: "quill-site-events 1\n", then lines of fields parted by one space,
// texts written "=TEXT" with '%', spaces and control characters as %XX:
//   "R TIP" and its tree's notes "E =OBJECT BLOB"
//   "T TIP"                            a notes tip; its commits follow:
//   "C COMMIT SECONDS OFFSET =ISO =NAME =EMAIL" and its notes "N TAG BLOB"
//   "B BLOB =VERDICT =FIRSTLINE"       a note blob
//   "G TAG SECONDS OFFSET =ISO =NAME =EMAIL =FIRSTLINE"   a tag with a tagger
//   "G TAG =FIRSTLINE"                 one without

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/html/events.h"
#include "view/html/notes_trees.h"
#include "view/model.h"

namespace quill::html {

inline constexpr std::string_view kEventsFile = "quill-site.events";

/// A note's facts for its event.
struct NoteFacts {
    std::string verdict;
    std::string summary;
};

/// A review tag's facts for its event.
struct TagFacts {
    std::optional<view::Person> tagger;
    view::When when;
    std::string summary;
};

struct EventMemo {
    std::map<std::string, std::vector<NoteOf>, std::less<>> trees;           ///< by notes tip
    std::map<std::string, std::vector<NotesCommit>, std::less<>> histories;  ///< by notes tip
    std::map<std::string, NoteFacts, std::less<>> notes;                     ///< by blob
    std::map<std::string, TagFacts, std::less<>> tags;                       ///< by tag
    bool changed = false;  ///< since it was read: it is written again only then
};

/// The memo as text, and back; a text that does not parse gives an empty
/// memo (everything is read again).
std::string format_event_memo(const EventMemo& memo);
EventMemo parse_event_memo(std::string_view text);

}  // namespace quill::html
