/*
 * Builds the complete mail of an event as text: headers, a blank line, then a quoted-printable
 * body. compose_mail gathers the recipients first and gives up when there are none, then writes
 * the headers and appends what mail_body made. Free text for a header is reduced to one line, then
 * either folded at its spaces or turned into encoded words; addresses must pass address_of.
 * Message-IDs are computed from event ids, so replies and later versions can name their parent
 * without a record of earlier mails. The functions keep no state; the list of addresses seen is
 * passed from one recipients call to the next.
 */
#include "view/notify/mail.h"

#include <algorithm>
#include <array>

#include "support/text.h"
#include "view/html/paths.h"
#include "view/text.h"

namespace quill::notify {
namespace {

// The column that folding aims at. A single word or item longer than this is still written whole,
// because breaks come only between them.
constexpr std::size_t kFold = 76;
// Bytes of text per encoded word: "=?UTF-8?B?" + 40 base64 + "?=" is 52
// columns, which fit after the longest header name here.
constexpr std::size_t kWordBytes = 30;

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes become four digits, and a short last group is padded with "=". For "M" (77) the
    // first six bits are 19, "T", the next six are 16, "Q", and the result is "TQ==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

bool plain_ascii(std::string_view text) {
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
    // 0x7e. Empty text passes.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

/// Whether the text may go into a header as it is: printable ASCII that no
/// reader takes for an encoded word, in words that fit a folded line.
bool verbatim(std::string_view text) {
    if (!plain_ascii(text) || text.find("=?") != std::string_view::npos) return false;
    for (std::string_view word : split(text, ' ')) {
        // The limit is 56 bytes, which leaves 20 columns of the line for a header name before the
        // word.
        if (word.size() > kFold - 20) return false;
    }
    return true;
}

/// Encoded words of at most kWordBytes each, cut between characters.
std::vector<std::string> encoded_words(std::string_view text) {
    std::vector<std::string> words;
    while (!text.empty()) {
        std::size_t take = 0;
        while (take < text.size()) {
            std::size_t length = first_code_point(text.substr(take)).length;
            // A character that would pass 30 bytes starts the next word: after 29 ASCII bytes a
            // two-byte character waits. The test on take lets the first character in whatever its
            // length, so each round makes progress. Thirty is a multiple of three, so a full word
            // needs no base64 padding.
            if (take > 0 && take + length > kWordBytes) break;
            take += length;
        }
        words.push_back("=?UTF-8?B?" + base64(text.substr(0, take)) + "?=");
        text.remove_prefix(take);
    }
    return words;
}

/// Words joined by spaces, a line break before a word that would pass the
/// fold; `used` columns are taken on the first line.
std::string folded(const std::vector<std::string>& words, std::size_t used) {
    std::string out;
    std::size_t column = used;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            // The 1 is the space before the word. With 70 columns used, a word of 5 still fits
            // (76) and one of 6 goes to the next line.
            if (column + 1 + words[i].size() > kFold) {
                // The space after the line feed marks a continuation line; without it the word
                // would be read as a new header. Unfolding leaves that one space between the
                // words.
                out += "\n ";
                column = 1;
            } else {
                out += ' ';
                ++column;
            }
        }
        out += words[i];
        column += words[i].size();
    }
    return out;
}

std::vector<std::string> plain_words(std::string_view text) {
    std::vector<std::string> words;
    for (std::string_view word : split(text, ' ')) words.emplace_back(word);
    return words;
}

/// Header text as one line: no control character survives.
std::string one_line(std::string_view text) { return view::shown_field(text); }

// The characters of an address besides its "@", which address_of checks on its own. Space, comma,
// quotes, angle brackets and controls are not among them, so they cannot break up a header.
bool address_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
}

std::string civil_date(std::int64_t seconds, int offset_minutes) {
    static constexpr std::array<const char*, 7> kDays = {"Thu", "Fri", "Sat", "Sun",
                                                         "Mon", "Tue", "Wed"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::int64_t local = seconds + std::int64_t{offset_minutes} * 60;
    // Division rounds toward zero, so times before 1970 need this shift to round down. For local
    // -1 it gives day -1, and rest becomes 86399, or 23:59:59.
    std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    std::int64_t rest = local - days * 86400;
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    std::int64_t z = days + 719468;
    // An era is 400 years, 146097 days. The shift in z makes years begin on 1 March, which puts
    // the leap day at the end of a year.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. For 1970-01-01, z is 719468, era 4, doe
    // 135080, yoe 369 and doy 306; then mp is 10, day 1, month 1 and year 1970.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next civil
    // year.
    std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    auto two = [](std::int64_t n) {
        std::string s = decimal(static_cast<std::uint64_t>(n));
        return s.size() < 2 ? "0" + s : s;
    };
    // Day 0 was a Thursday, hence the order of kDays. The second remainder lifts negative days
    // into 0 to 6: day -1 gives 6, "Wed".
    std::int64_t weekday = ((days % 7) + 7) % 7;
    // The sign is written apart, so that hours and minutes come from a positive number: -90
    // becomes "-0130".
    int off = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    std::string out = fill("{}, {} {} {} ", {kDays[weekday], two(day), kMonths[month - 1],
                                             decimal(static_cast<std::uint64_t>(year))});
    out += two(rest / 3600) + ":" + two(rest / 60 % 60) + ":" + two(rest % 60);
    out += offset_minutes < 0 ? " -" : " +";
    return out + two(off / 60) + two(off % 60);
}

std::string version_name(const Event& event) {
    return fill("{}/v{}", {event.series, decimal(event.version)});
}

std::string subject_of(const Event& event) {
    std::string subject = fill("[quill {}]", {version_name(event)});
    if (!event.subject.empty()) subject += " " + event.subject;
    // For version 2 of series "parser" a new version has "[quill parser/v2] TEXT"; each other kind
    // puts "Re: " before the same subject.
    return event.kind == Kind::Version ? subject : "Re: " + subject;
}

/// The parent's Message-ID and References: a later version answers the
/// first, anything else its version.
struct Thread {
    std::vector<std::string> references;
};
Thread thread_of(const Event& event, std::string_view list_id) {
    Thread thread;
    std::string first = message_id(version_event_id(event.first_tag), list_id);
    if (event.kind == Kind::Version) {
        // The first version has no parent and starts the thread.
        if (event.tag != event.first_tag) thread.references.push_back(first);
        return thread;
    }
    // Oldest first, as References wants it: a reply to a later version names the first version,
    // then its own. The last entry must stay the direct parent, because compose_mail takes it for
    // In-Reply-To.
    if (event.tag != event.first_tag) thread.references.push_back(first);
    thread.references.push_back(message_id(version_event_id(event.tag), list_id));
    return thread;
}

/// The recipients' mailboxes: the list addresses, then (when asked) the
/// participants, each address once.
std::vector<std::string> recipients(const std::vector<std::string>& to,
                                    const std::vector<view::Person>& people, bool& any,
                                    std::vector<std::string>& seen) {
    std::vector<std::string> out;
    // Compares addresses in lower case but leaves the written one as it was, so the first spelling
    // met is the one used. The caller hands the same `seen` to both calls, which keeps an address
    // in To out of Cc.
    auto once = [&](const std::string& address) {
        std::string key = address;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return false;
        seen.push_back(key);
        return true;
    };
    for (const std::string& entry : to) {
        // An entry that address_of refuses is skipped, and only the bare address of an accepted
        // one is kept, without its display name.
        if (std::optional<std::string> address = address_of(entry); address && once(*address)) {
            out.push_back(*address);
        }
    }
    for (const view::Person& who : people) {
        std::optional<std::string> address = address_of(who.email);
        std::optional<std::string> box = mailbox(who);
        // once() comes last because it records the address. Somebody listed under two names with
        // one address gets the first name.
        if (address && box && once(*address)) out.push_back(*box);
    }
    any = any || !out.empty();
    return out;
}

/// "Name: ITEM, ITEM" (or with `comma` false "ITEM ITEM"), folded between items.
std::string list_header(std::string_view name, const std::vector<std::string>& items,
                        bool comma = true) {
    std::string out = std::string(name) + ": ";
    std::size_t column = out.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The comma is joined to its item before measuring, so it counts toward the fold and never
        // begins a line.
        std::string item = items[i] + (comma && i + 1 < items.size() ? "," : "");
        if (i > 0) {
            if (column + 1 + item.size() > kFold) {
                out += "\n ";
                column = 1;
            } else {
                out += ' ';
                ++column;
            }
        }
        out += item;
        column += item.size();
    }
    return out + "\n";
}

std::string bounded(std::string text) {
    if (text.size() <= kMaxBody) return text;
    // Looks back for the last line feed at or before the limit and keeps it, so the notice starts
    // on its own line. Without one the cut is at the limit itself, where the loop below steps back
    // over UTF-8 continuation bytes.
    std::size_t cut = text.rfind('\n', kMaxBody);
    cut = cut == std::string::npos ? kMaxBody : cut + 1;
    // Never inside a character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    std::size_t left = text.size() - cut;
    text.resize(cut);
    return text + fill("[... {} more bytes]\n", {decimal(left)});
}

}  // namespace

std::string header(std::string_view name, std::string_view text) {
    std::string line = one_line(text);
    // The name and the ": " after it already take columns of the first line.
    std::size_t used = name.size() + 2;
    std::string value = verbatim(line) ? folded(plain_words(line), used)
                                       : folded(encoded_words(line), used);
    return std::string(name) + ": " + value + "\n";
}

std::string phrase(std::string_view name) {
    std::string line = one_line(name);
    // Encoded words stand outside quotes, since readers do not decode them inside a quoted string.
    // Where the phrase will stand is unknown here, so the first line counts as full and a second
    // word starts a new one.
    if (!verbatim(line)) return folded(encoded_words(line), kFold);
    std::string quoted = "\"";
    for (char c : line) {
        // Inside the quotes a bare quote would end the string and a bare backslash would swallow
        // the next character.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<std::string> address_of(std::string_view text) {
    std::string_view address = trim_white_space(text);
    if (std::size_t open = address.rfind('<'); open != std::string_view::npos) {
        if (!address.ends_with('>')) return std::nullopt;
        address = address.substr(open + 1, address.size() - open - 2);
    }
    // There must be one "@" with something on either side, and 254 bytes at most in all.
    std::size_t at = address.find('@');
    if (address.empty() || address.size() > 254 || at == 0 || at == std::string_view::npos ||
        at + 1 == address.size() || address.find('@', at + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i != at && !address_char(address[i])) return std::nullopt;
    }
    return std::string(address);
}

std::optional<std::string> mailbox(const view::Person& who) {
    std::optional<std::string> address = address_of(who.email);
    if (!address) return std::nullopt;
    // A name of nothing but white space would give an empty phrase, so the address goes alone.
    if (trim_white_space(who.name).empty()) return *address;
    return phrase(who.name) + " <" + *address + ">";
}

// The same event id and list id always give the same result, which is what lets thread_of name
// mails sent in earlier runs.
std::string message_id(std::string_view event_id, std::string_view list_id) {
    return fill("<{}@{}>", {event_id, list_id});
}

std::string mail_date(const view::When& when) { return civil_date(when.seconds, when.offset_minutes); }

std::string quoted_printable(std::string_view body) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    auto put = [&](std::string_view piece) {
        // At 75 columns there is still room for the "=" of a soft break within the 76 that
        // quoted-printable allows. A piece is moved whole, so an escape such as "=3D" is never
        // split.
        if (column + piece.size() > 75) {
            out += "=\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    };
    for (std::size_t i = 0; i < body.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        // A space or tab at the end of a line must be escaped, because mail transport may strip
        // it: "a " before a line feed becomes "a=20".
        bool line_end = i + 1 == body.size() || body[i + 1] == '\n';
        if (c == '\n') {
            out += '\n';
            column = 0;
        } else if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !line_end)) {
            put(std::string_view(reinterpret_cast<const char*>(&body[i]), 1));
        } else {
            char hex[3] = {'=', kHex[c >> 4], kHex[c & 15]};
            // Each byte is escaped by itself, so a character of two UTF-8 bytes gives two escapes,
            // "é" being "=C3=A9".
            put(std::string_view(hex, 3));
        }
    }
    return out;
}

std::string mail_body(const Event& event, const std::string& site_url) {
    using view::shown_field;
    using view::shown_text;
    std::string name = shown_field(version_name(event));
    std::string out;
    // The body has three parts: a sentence saying who did what, the page's address if there is
    // one, and the content of the event. This switch writes the first and the one further down the
    // last.
    switch (event.kind) {
        case Kind::Version:
            out = fill("{} published {}.\n", {shown_field(event.actor.name), name});
            break;
        case Kind::Reply:
            out = fill("{} replied to {}", {shown_field(event.reviewer), name});
            out += event.verdict ? ": " + shown_field(*event.verdict) + ".\n" : ".\n";
            break;
        case Kind::Landing:
            out = fill("{} landed", {name});
            if (event.record.landing) out += " on " + shown_field(event.record.landing->destination);
            out += fill(", recorded by {}.\n", {shown_field(event.actor.name)});
            break;
        case Kind::Closing:
            out = fill("{} was closed by {}.\n", {name, shown_field(event.actor.name)});
            break;
    }
    std::optional<std::string> page = html::version_page(event.series, event.version);
    if (!site_url.empty() && page) out += "\n" + site_url + "/" + *page + "\n";
    out += "\n";
    switch (event.kind) {
        case Kind::Version:
            out += shown_text(event.shown);
            break;
        case Kind::Reply:
            if (!event.text.empty()) out += shown_text(event.text) + "\n";
            for (const view::InlineComment& c : event.comments) {
                out += fill("\n{}:{}: {}\n", {shown_field(c.path), decimal(c.line),
                                              shown_text(c.text)});
            }
            break;
        case Kind::Landing:
        case Kind::Closing:
            out += shown_text(event.record.disposition) + "\n";
            break;
    }
    // Ends the last line before bounded() measures the text.
    if (!out.ends_with('\n')) out += '\n';
    return bounded(std::move(out));
}

std::optional<std::string> compose_mail(const Event& event, const MailSettings& settings) {
    bool any = false;
    std::vector<std::string> seen;
    // To is filled before Cc, so a participant who is also on the list appears in To only.
    std::vector<std::string> to = recipients(settings.to, {}, any, seen);
    std::vector<std::string> cc;
    if (settings.participants) cc = recipients({}, event.participants, any, seen);
    if (!any) return std::nullopt;

    std::string out;
    // A sender setting that address_of refuses leaves the From header out.
    if (std::optional<std::string> from = address_of(settings.from)) {
        std::size_t open = settings.from.find('<');
        std::string name(trim_white_space(settings.from.substr(0, open)));
        // Without "<" the substr above returns the whole setting, so `open` must be checked too,
        // or the address would be taken for a name.
        bool named = open != std::string::npos && !name.empty();
        out += "From: " + (named ? phrase(name) + " <" + *from + ">" : *from) + "\n";
    }
    if (!to.empty()) out += list_header("To", to);
    if (!cc.empty()) out += list_header("Cc", cc);
    out += header("Subject", subject_of(event));
    out += "Date: " + mail_date(event.date) + "\n";
    out += "Message-ID: " + message_id(event.id, settings.list_id) + "\n";
    Thread thread = thread_of(event, settings.list_id);
    if (!thread.references.empty()) {
        out += "In-Reply-To: " + thread.references.back() + "\n";
        // Message-IDs in References are parted by spaces, not commas.
        out += list_header("References", thread.references, false);
    }
    out += fill("List-Id: <{}>\n", {settings.list_id});
    out += header("X-Quill-Series", event.series);
    out += "X-Quill-Version: " + decimal(event.version) + "\n";
    out += fill("X-Quill-Event: {}\n", {kind_name(event.kind)});
    out += "MIME-Version: 1.0\n";
    out += "Content-Type: text/plain; charset=utf-8\n";
    out += "Content-Transfer-Encoding: quoted-printable\n";
    // The blank line ends the headers, so no header may be added after it.
    out += "\n";
    out += quoted_printable(mail_body(event, settings.site_url));
    return out;
}

}  // namespace quill::notify
