#pragma once

// The site's Atom 1.0 feeds (RFC 4287). Every entry stands for one event of
// origin's history (a version published, a note written, a landing or a
// closing) and takes its id from it, so a rebuild gives the same ids and no
// id is ever given to another event.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/model.h"

namespace quill::html {

/// One event, as views into what the build holds while it writes the
/// feeds (the catalog, the notes list, the inbox, the memo), which outlive
/// it: a thousand series make tens of thousands of events, and a copy of
/// every text of each cost more than the feeds that show them.
struct Event {
    enum Kind { Published, Replied, Landed, Closed };
    struct Who {
        std::string_view name;
        std::string_view email;
    };
    struct When {
        std::int64_t seconds = 0;
    };
    Kind kind = Published;
    std::string_view series;
    std::size_t series_number = 0;  ///< the series' place among those read
    std::uint64_t version = 0;
    std::string_view object;    ///< what the event made: tag, notes commit, lifecycle head
    std::string_view reviewer;  ///< the note's reviewer (Replied)
    std::string_view verdict;   ///< the note's verdict, when it gives one
    Who author;
    When when;
    std::string_view summary;   ///< a short text: a cover letter's first line, a reason
    std::string_view id;        ///< event_id(), made once
};

/// "tag:EMAIL,YYYY-MM-DD:SERIES/vN/KIND/OBJECT", EMAIL the author's when it
/// is a plain address (else a fixed one), the day its UTC date, the rest
/// percent-encoded.
std::string event_id(const Event& event);

/// event_id() for many events: the day's text and the check of the address
/// made once for a run of events that share them.
class EventIds {
public:
    std::string operator()(const Event& event);
    /// Appends the id to OUT.
    void append(std::string& out, const Event& event);

private:
    std::optional<std::int64_t> day_;
    std::string day_text_;
    std::optional<std::string> email_;
    bool plain_ = false;
};

/// The most entries of a feed: enough for a reader that polls daily; the
/// pages hold the rest.
inline constexpr std::size_t kMostEntries = 200;

/// The order of the feeds: newer first, then by id.
bool newer(const Event* a, const Event* b);
/// EVENTS in that order, faster than sorting by newer() when there are
/// tens of thousands.
std::vector<const Event*> newest_first(const std::vector<Event>& events);

/// Entries made once for all the feeds of one folder (which link alike).
using EntryMemo = std::map<std::pair<std::string, const Event*>, std::string>;

/// The feed at site path PAGE: TITLE and the first kMostEntries of EVENTS
/// (in the order of newer()), each linked to its page.
std::string render_feed(std::string_view page, std::string_view title,
                        const std::vector<const Event*>& events, EntryMemo* memo = nullptr);

}  // namespace quill::html
