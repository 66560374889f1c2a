#pragma once

// The quill.notify.* settings of the repository notify runs in.

#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quill::notify {

struct Settings {
    std::string spool;                 ///< quill.notify.spool; empty: GIT_DIR/quill-notify
    std::vector<std::string> sendmail; ///< the program and its arguments
    std::vector<std::string> to;       ///< quill.notify.to, every value
    bool participants = false;
    std::string from;
    std::string list_id;               ///< empty: from the repository's name
    std::string site_url;              ///< without a final "/"
    std::vector<std::string> webhooks;
    std::string webhook_secret_file;
    std::string events;                ///< the event log's file, empty for none

    /// Whether anything is to be told at all.
    bool any_channel() const { return !to.empty() || participants || !webhooks.empty() || !events.empty(); }
};

inline constexpr std::string_view kDefaultSendmail = "/usr/sbin/sendmail -t -oi";
inline constexpr std::string_view kDefaultFrom = "git-quill <git-quill@localhost>";

/// The settings from "git config -z --get-regexp" output ("KEY\nVALUE\0"
/// each, keys in lower case); later values of single-valued keys win.
/// Error: "bad quill.notify.participants value: TEXT".
Result<Settings> parse_settings(std::string_view listing);

/// Reads them with one git child.
Result<Settings> read_settings();

/// The words of a sendmail setting, split at white space (no shell).
std::vector<std::string> command_words(std::string_view text);

/// The List-Id default: the repository's folder name ("project.git" gives
/// "project"), lower case, other characters as "-", and ".quill.localhost".
std::string default_list_id(std::string_view git_dir);

}  // namespace quill::notify
