#pragma once

// What the site is made of that never changes once written: the notes tree
// of a notes tip and the history below it, a note blob's verdict and first
// line, a review tag's tagger and first line. Kept in the site's folder between runs,
// so that a run reads only what a push brought, and writes only what it
// learnt: a reviewer's new tip is one new file, not the whole memo again.
//
// "quill-site.events": "quill-site-events 2\n", then lines of fields parted
// by one space, texts written "=TEXT" with '%', spaces and control
// characters as %XX:
//   "F TIP NAME"                       TIP's tree and history are in the tip file NAME
//   "B BLOB =VERDICT =FIRSTLINE"       a note blob no tip file holds
//   "G TAG SECONDS OFFSET =ISO =NAME =EMAIL =FIRSTLINE"   a tag with a tagger
//   "G TAG =FIRSTLINE"                 one without
// A tip file, "quill-site.events.d/NAME" (NAME the tip and a hash of the
// text, so that a file once written is never written again with other
// bytes): "quill-site-tip 1\n", then
//   "R TIP" and its tree's notes "E =OBJECT BLOB"
//   "T TIP"                            its commits follow:
//   "C COMMIT SECONDS OFFSET =ISO =NAME =EMAIL" and its notes "N TAG BLOB"
//   "B BLOB =VERDICT =FIRSTLINE"       the note blobs its history wrote
// Tip files are written before the file that names them, which is written
// whole under a temporary name and renamed; the tip files it no longer
// names are removed after it. A run that dies leaves the last memo whole,
// and a tip file that cannot be read only makes its tip be read again.
// Nothing is read, written or removed through a tip folder that is a
// symbolic link: every tip is then read again.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"
#include "view/html/events.h"
#include "view/html/notes_trees.h"
#include "view/model.h"

namespace quill::html {

inline constexpr std::string_view kEventsFile = "quill-site.events";
inline constexpr std::string_view kEventsFolder = "quill-site.events.d";

/// A note's facts for its event.
struct NoteFacts {
    std::string verdict;
    std::string summary;
    bool filed = false;  ///< held by a tip file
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
    /// The tip file that holds a tip's tree and history, by tip; a tip
    /// whose tree or history was read again has none until it is written.
    std::map<std::string, std::string, std::less<>> files;
    bool changed = false;  ///< since it was read: it is written again only then
};

/// The memo as text: the main file's, and the tip files it names that
/// MEMO's files lack (name and text), which it then names. Back: the main
/// file's text and a reader of tip files by name. A main file that does not
/// parse gives an empty memo (everything is read again); a tip file that
/// does not, a memo without that tip.
struct EventMemoText {
    std::string main;
    std::vector<std::pair<std::string, std::string>> tips;
};
EventMemoText format_event_memo(EventMemo& memo);
EventMemo parse_event_memo(std::string_view main,
                           const std::function<std::optional<std::string>(std::string_view)>& tip_file);

/// The memo in the site's folder DIR (whose lock the caller holds), and
/// keeping it there: the new tip files, the main file, then the tip files
/// it no longer names gone.
EventMemo read_event_memo(const std::filesystem::path& dir);
Result<> keep_event_memo(const std::filesystem::path& dir, EventMemo& memo);

}  // namespace quill::html
