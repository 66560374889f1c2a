#pragma once

// Turns a push into events, reading the repository through the view's
// loader (the same model as show and the site: a reply is an entry of its
// version's discussion) and the list of notes commits that the push brought.

#include <string_view>
#include <vector>

#include "support/error.h"
#include "view/notify/event.h"
#include "view/notify/push.h"
#include "view/source.h"

namespace quill::notify {

/// The events of one push: new versions, then replies, then landings and
/// closings, each group in the push's order. References of other kinds, and
/// deletions, tell nothing.
Result<std::vector<Event>> collect(const std::vector<RefChange>& changes, view::Source& source);

/// One notes commit of "git log --raw -z" in the form that collect asks
/// for ("%x01%H%x00%an <%ae> %ad" with --date=raw), and the notes it
/// changed against its first parent.
struct NoteChange {
    std::string tag;  ///< the annotated object: the path, fan-out removed
    char status = 'M';
};
struct NotesCommit {
    std::string id;
    std::string author;  ///< "Name <email> SECONDS +HHMM"
    std::vector<NoteChange> changes;
};
std::vector<NotesCommit> parse_notes_log(std::string_view log);


}  // namespace quill::notify
