#pragma once

// Turns a push into events, reading the repository through the view's
// loader (the same model as show and the site: a reply is an entry of its
// version's discussion) and the list of notes commits that the push brought.

#include <string_view>
#include <vector>

#include "support/error.h"
#include "view/notify/event.h"
#include "view/notify/push.h"
#include "view/notify/told.h"
#include "view/source.h"

namespace quill::notify {

/// The events of one push: new versions, then replies, then landings and
/// closings, each group in the push's order. References of other kinds, and
/// deletions, tell nothing; nor does what TOLD says was told, which comes
/// back with what this push tells added. A version above the last told of
/// its series tells the versions between them too; a notes reference tells
/// the commits that its told tips do not reach, whatever the old value.
Result<std::vector<Event>> collect(const std::vector<RefChange>& changes, view::Source& source,
                                   Told& told);

/// What origin holds now, as told: each series' latest version and its
/// lifecycle head, each reviewer's notes tip.
Result<Told> told_so_far(view::Source& source);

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
