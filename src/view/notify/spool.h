#pragma once

// The spool folder of notify: the pushes that wait to be turned into events,
// the events that wait to be delivered, and what was sent. The hook only
// adds a push; one deliverer at a time (the lock) does the rest.
//
//   pushes/NAME.push     a push's "OLD NEW REF" lines
//   pending/NAME-ID.json an event, its JSON and its mail
//   sent                 "ID CHANNEL" lines, "ID *" once all are done, of
//                        the pending events
//   told                 what the pushes made into events told (told.h)
//   log                  one line per failed delivery
//   lock
//
// NAME sorts in the order things came; files appear under a temporary name
// and are renamed into place.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "git/process.h"
#include "support/error.h"
#include "view/notify/told.h"

namespace quill::notify {

/// The spool's log: failed deliveries, and what the deliverer printed.
inline constexpr std::string_view kLogFile = "log";

class Spool {
public:
    /// Creates the folder and its parts when missing.
    static Result<Spool> open(const std::filesystem::path& dir);

    const std::filesystem::path& dir() const { return dir_; }

    /// Keeps a push for the deliverer.
    Result<> add_push(std::string_view lines);

    /// The spool for this deliverer alone; absent while another holds it.
    Result<std::optional<proc::HeldLock>> lock() const;

    /// The waiting pushes and events, oldest first.
    std::vector<std::filesystem::path> pushes() const;
    std::vector<std::filesystem::path> pending() const;

    /// Keeps an event (its spool record) for delivery.
    Result<> add_pending(std::string_view id, std::string_view record);

    /// The "ID CHANNEL" entries of what was sent.
    std::set<std::string> sent() const;
    /// Records one delivery.
    Result<> mark_sent(std::string_view id, std::string_view channel);
    /// Forgets the deliveries of every event that is no longer pending:
    /// those that are done, which the told record keeps from coming again.
    Result<> keep_sent_of_pending();

    /// What the pushes made into events so far told; absent before the
    /// first push was.
    std::optional<Told> told() const;
    Result<> set_told(const Told& told);

    /// Appends one line to the log.
    void log(std::string_view line) const;

    /// Removes a push or event file that is done.
    Result<> done(const std::filesystem::path& file) const;

private:
    explicit Spool(std::filesystem::path dir) : dir_(std::move(dir)) {}
    Result<> put(const std::filesystem::path& file, std::string_view content) const;

    std::filesystem::path dir_;
};

/// The ID in a pending file's name "NAME-ID.json".
std::string pending_id(const std::filesystem::path& file);

}  // namespace quill::notify
