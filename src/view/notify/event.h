#pragma once

// What a push told: the events that notify delivers, plain data made from
// the view model, and their documented JSON. Nothing here reads git.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "view/model.h"

namespace quill::notify {

enum class Kind { Version, Reply, Landing, Closing };

/// "version", "reply", "landing" or "closing".
const char* kind_name(Kind kind);

struct Event {
    /// Stable and unique: the kind and the object IDs it comes from,
    /// "version-TAG", "reply-NOTESCOMMIT-TAG", "landing-HEAD", "closing-HEAD".
    std::string id;
    Kind kind = Kind::Version;
    std::string series;
    std::uint64_t version = 0;  ///< the version the event is about
    std::string tag;            ///< its tag object ID
    std::uint64_t first = 0;    ///< the series' first version
    std::string first_tag;      ///< and its tag object ID
    std::string subject;        ///< the version's cover letter, first line
    view::Person actor;         ///< tagger, reviewer (notes commit author) or recorder
    view::When date;

    // A new version.
    std::string commit;                ///< the reviewed commit
    std::string cover;                 ///< the whole cover letter
    std::vector<view::Commit> commits;  ///< from the base, oldest first

    // A reply.
    std::string reviewer;
    std::string notes_commit;
    std::optional<std::string> verdict;  ///< the reviewer's verdict after the reply
    std::string text;                    ///< what the reply added, inline comments left out
    std::vector<view::InlineComment> comments;

    // A landing or closing.
    view::Record record;

    /// Who takes part in the series (tagger, those who replied), as git
    /// recorded them; not part of the JSON.
    std::vector<view::Person> participants;
    /// The version as show prints it, without colour; for the mail of a new
    /// version, not part of the JSON.
    std::string shown;
};

/// The event as one line of JSON (no line feed), keys in the manual's order.
std::string event_json(const Event& event, const std::string& site_url);

/// The event id of a new version, from its tag object ID: how the mails of
/// later versions and replies name their parent.
std::string version_event_id(std::string_view tag);

}  // namespace quill::notify
