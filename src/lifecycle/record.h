#pragma once

// The texts kept in state commits: the state record and the landing and
// closing records of its disposition. Built and read here only, so that the
// commands that write them and the guard that checks them on origin share
// one definition of each. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

/// "quill-state 1\nversion NAME/vN\ntag TAG\n" followed by the disposition.
std::string state_record(std::string_view name, std::uint64_t version, std::string_view tag,
                         std::string_view disposition);

/// The message of a raw commit: what follows its first empty line.
std::optional<std::string_view> commit_message(std::string_view raw_commit);

/// The lines of a state record, as written; absent unless the message has the
/// header line, a "version " line, a "tag " line, each ended by a line feed.
struct RecordLines {
    std::string_view version;      ///< after "version ": NAME/vN
    std::string_view tag;          ///< after "tag "
    std::string_view disposition;  ///< everything after the tag line
};
std::optional<RecordLines> record_lines(std::string_view message);

/// The first line of a disposition when it is one of the words "open",
/// "landed" and "closed" (a carriage return before its line feed dropped).
std::optional<std::string_view> disposition_word(std::string_view disposition);

/// Whether a disposition leaves its series open: exactly "open" once trailing
/// white space is removed. Anything else is terminal.
bool leaves_open(std::string_view disposition);

/// "landed\ndestination: origin REF\n": how every landing record begins.
std::string landing_header(std::string_view destination);

/// The landing header, then "observed tip: TIP\nlanding commit: C\nevidence: E".
std::string landing_record(std::string_view destination, std::string_view tip,
                           std::string_view commit, std::string_view evidence);

struct LandingRecord {
    std::string_view destination;
    std::string_view observed_tip;
    std::string_view landing_commit;
    std::string_view evidence;
};

/// The fields of a disposition that is exactly a landing record whose object
/// IDs are full hexadecimal IDs of one length (either case) and whose evidence
/// is "reachable" or "maintainer-attested"; absent otherwise.
std::optional<LandingRecord> parse_landing_record(std::string_view disposition);

/// Whether a closure reason says something: not empty nor white space only.
bool reason_given(std::string_view reason);

/// "closed\nreason: REASON".
std::string closing_record(std::string_view reason);

/// The reason of a disposition that is a closing record with a reason given.
std::optional<std::string_view> parse_closing_record(std::string_view disposition);

}  // namespace quill
