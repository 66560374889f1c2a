#pragma once

// The mail of an event, as a sendmail program reads it with -t: headers
// that mail readers thread and filter on, a UTF-8 plain text body. Every
// text from origin goes into a header through header() or phrase(), which
// never let it start a line of its own. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/model.h"
#include "view/notify/event.h"

namespace quill::notify {

struct MailSettings {
    std::string from;                ///< "Name <address>" or an address
    std::vector<std::string> to;     ///< the same, each
    bool participants = false;       ///< the series' tagger and repliers too
    std::string list_id;             ///< "NAME.DOMAIN"
    std::string site_url;            ///< without a final "/", empty for none
};

/// The longest body: longer ones are cut at a line and say so.
inline constexpr std::size_t kMaxBody = 64 * 1024;

/// The whole message, line feeds as line ends; absent without a recipient.
std::optional<std::string> compose_mail(const Event& event, const MailSettings& settings);

/// "Name: TEXT" and a line feed, folded below 78 columns. TEXT is made one
/// line (controls written as \u{HEX}); when it holds anything but printable
/// ASCII, "=?" or a word too long to fold, all of it goes as RFC 2047
/// encoded words (UTF-8, base64).
std::string header(std::string_view name, std::string_view text);

/// A display name as a quoted string, or as encoded words by the rule above.
std::string phrase(std::string_view name);

/// The plain address of "Name <address>" or "address" when it is one that a
/// header can carry as it is (ASCII, no white space, quotes, commas, angle
/// brackets or controls, one "@"); absent otherwise.
std::optional<std::string> address_of(std::string_view text);

/// "phrase <address>" (the address alone without a name); absent when the
/// address is not one address_of() accepts.
std::optional<std::string> mailbox(const view::Person& who);

/// "<EVENT_ID@LIST_ID>".
std::string message_id(std::string_view event_id, std::string_view list_id);

/// The date as RFC 5322 writes it: "Sat, 02 Jan 2027 22:15:29 +0100".
std::string mail_date(const view::When& when);

/// The body encoded quoted-printable, line feeds kept as line ends.
std::string quoted_printable(std::string_view body);

/// The plain text body of the event's mail, before encoding.
std::string mail_body(const Event& event, const std::string& site_url);

}  // namespace quill::notify
