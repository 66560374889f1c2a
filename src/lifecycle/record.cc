/*
 * Builds the texts of state commits and takes them apart again. Reading goes in layers:
 * commit_message cuts the message out of a raw commit, record_lines peels the fixed lines off its
 * front, and the remaining disposition suits disposition_word, leaves_open and the two parse
 * functions. The readers return views into the caller's text, which must outlive them; the
 * builders return new strings.
 */
#include "lifecycle/record.h"

#include "support/text.h"

namespace quill {
namespace {

constexpr std::string_view kClosingHeader = "closed\nreason: ";

}  // namespace

std::string state_record(std::string_view name, std::uint64_t version, std::string_view tag,
                         std::string_view disposition) {
    // No line feed follows the disposition, so an empty one yields exactly the prefix that
    // read_disposition compares against.
    return fill("quill-state 1\nversion {}/v{}\ntag {}\n{}",
                {name, decimal(version), tag, disposition});
}

std::optional<std::string_view> commit_message(std::string_view raw_commit) {
    std::size_t blank = raw_commit.find("\n\n");
    if (blank == std::string_view::npos) return std::nullopt;
    return raw_commit.substr(blank + 2);
}

std::optional<RecordLines> record_lines(std::string_view message) {
    std::optional<std::string_view> header = take_line(message, "quill-state 1");
    // The rest of the header line must be empty: "quill-state 10" would leave "0" and is refused.
    if (!header || !header->empty()) return std::nullopt;
    std::optional<std::string_view> version = take_line(message, "version ");
    if (!version) return std::nullopt;
    std::optional<std::string_view> tag = take_line(message, "tag ");
    if (!tag) return std::nullopt;
    return RecordLines{*version, *tag, message};
}

std::optional<std::string_view> disposition_word(std::string_view disposition) {
    std::string_view first = disposition.substr(0, disposition.find('\n'));
    // The sizes differ only when a line feed was found: "closed\r\n..." gives "closed", but a lone
    // "closed\r" keeps its carriage return and matches no word.
    if (first.size() < disposition.size() && first.ends_with('\r')) first.remove_suffix(1);
    if (first == "open" || first == "landed" || first == "closed") return first;
    return std::nullopt;
}

bool leaves_open(std::string_view disposition) {
    // Compares the whole text, not the first line: "open\nmore" has the word "open" yet does not
    // leave the series open.
    return trim_white_space_end(disposition) == "open";
}

std::string landing_header(std::string_view destination) {
    return fill("landed\ndestination: origin {}\n", {destination});
}

std::string landing_record(std::string_view destination, std::string_view tip,
                           std::string_view commit, std::string_view evidence) {
    return landing_header(destination) +
           fill("observed tip: {}\nlanding commit: {}\nevidence: {}", {tip, commit, evidence});
}

std::optional<LandingRecord> parse_landing_record(std::string_view disposition) {
    std::vector<std::string_view> lines = split(disposition, '\n');
    if (lines.size() != 5 || lines[0] != "landed") return std::nullopt;
    constexpr std::string_view kPrefixes[] = {"destination: origin ", "observed tip: ",
                                              "landing commit: ", "evidence: "};
    std::string_view values[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (!lines[i + 1].starts_with(kPrefixes[i])) return std::nullopt;
        values[i] = lines[i + 1].substr(kPrefixes[i].size());
    }
    LandingRecord record{values[0], values[1], values[2], values[3]};
    // Evidence is limited to the two values land records; "merge" and "fast-forward" appear only
    // in its printed line.
    if (record.destination.empty() || !is_object_id(record.observed_tip) ||
        !is_object_id(record.landing_commit) ||
        record.landing_commit.size() != record.observed_tip.size() ||
        (record.evidence != "reachable" && record.evidence != "maintainer-attested")) {
        return std::nullopt;
    }
    return record;
}

bool reason_given(std::string_view reason) { return !trim_white_space(reason).empty(); }

std::string closing_record(std::string_view reason) {
    return std::string(kClosingHeader) + std::string(reason);
}

std::optional<std::string_view> parse_closing_record(std::string_view disposition) {
    if (!disposition.starts_with(kClosingHeader)) return std::nullopt;
    std::string_view reason = disposition.substr(kClosingHeader.size());
    if (!reason_given(reason)) return std::nullopt;
    // Returned untrimmed, line feeds included; white space matters only to the check above.
    return reason;
}

}  // namespace quill
