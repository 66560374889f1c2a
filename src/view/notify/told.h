#pragma once

// What notify has told, by reference rather than by event: the highest
// version of each series, each series' lifecycle head, and the notes commits
// of each reviewer up to their tips. A push told again (the hook run by hand,
// a retry, a push whose hook came after a later one) tells nothing twice,
// and the record grows with the series and reviewers, never with the
// events. Pure.
//
//   version SERIES N        versions up to N were told
//   head SERIES COMMIT      the lifecycle at COMMIT was told
//   notes REVIEWER TIP...   every notes commit that a TIP reaches was told

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quill::notify {

struct Told {
    std::map<std::string, std::uint64_t, std::less<>> versions;
    std::map<std::string, std::string, std::less<>> heads;
    std::map<std::string, std::vector<std::string>, std::less<>> notes;

    bool operator==(const Told&) const = default;
};

/// The record's lines; a line that fits none of the shapes counts for nothing.
Told parse_told(std::string_view text);

/// The record as parse_told reads it, one line per series or reviewer.
std::string format_told(const Told& told);

}  // namespace quill::notify
