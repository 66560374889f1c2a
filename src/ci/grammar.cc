/*
 * Turns the command line into a CiArgs and converts durations between text and milliseconds.
 * parse_ci() walks the options up to the first "--", leaves the rest as the command, and gives the
 * --timeout value to parse_duration(). A misfit gives an absent result without a reason, so the
 * caller can only show the usage text. duration_text() goes the other way, for messages.
 */
#include "ci/grammar.h"

#include <algorithm>
#include <utility>

#include "support/text.h"

namespace quill::ci {

// Reads number and unit pairs and adds them up: "1m30s" gives 60000 + 30000 = 90000 ms. Units may
// come in any order and repeat. Without a unit the whole text must be digits, so "90" is 90
// seconds but "1m30" is refused.
std::optional<std::chrono::milliseconds> parse_duration(std::string_view text) {
    constexpr std::uint64_t kYear = 366ull * 24 * 3600 * 1000;
    // A plain number counts seconds.
    bool plain = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    std::uint64_t total = 0;
    while (!text.empty()) {
        std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
        if (digits == 0 || digits > 12) return std::nullopt;
        // A number that cannot be parsed becomes one above the limit, which the range check below
        // refuses for any unit.
        std::uint64_t number = parse_u64(text.substr(0, digits)).value_or(kYear + 1);
        text.remove_prefix(digits);
        std::uint64_t unit = 0;
        for (auto [name, ms] : {std::pair<std::string_view, std::uint64_t>{"ms", 1}, {"s", 1000},
                                {"m", 60 * 1000}, {"h", 3600 * 1000}}) {
            if (text.starts_with(name) && (name != "m" || !text.starts_with("ms"))) {
                unit = ms;
                text.remove_prefix(name.size());
                break;
            }
        }
        if (plain) unit = 1000;
        // Dividing the limit instead of multiplying the number keeps the product from overflowing;
        // the sum stays small too, as it is checked after every part.
        if (unit == 0 || number > kYear / unit) return std::nullopt;
        total += number * unit;
        if (total > kYear) return std::nullopt;
    }
    if (total == 0) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(total));
}

// Takes the largest unit first and leaves out units that are zero: 5400000 ms gives "1h30m",
// 3600500 ms gives "1h500ms". Zero gives an empty text, but parse_duration() never returns zero.
std::string duration_text(std::chrono::milliseconds duration) {
    auto left = static_cast<std::uint64_t>(duration.count());
    std::string out;
    for (auto [name, ms] : {std::pair<std::string_view, std::uint64_t>{"h", 3600 * 1000},
                            {"m", 60 * 1000}, {"s", 1000}, {"ms", 1}}) {
        if (left >= ms) {
            out += decimal(left / ms) + std::string(name);
            left %= ms;
        }
    }
    return out;
}

std::optional<CiArgs> parse_ci(const std::vector<std::string>& args) {
    CiArgs out;
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) return out;
    bool once = false, timeout = false;
    std::size_t i = 0;
    for (; i < args.size() && args[i] != "--"; ++i) {
        const std::string& word = args[i];
        bool has_value = i + 1 < args.size();
        if (word == "--as" && out.bot.empty() && has_value) {
            out.bot = args[++i];
            // An empty name is refused because an empty `bot` stands for "--as not seen yet", both
            // here and in the check after the loop.
            if (out.bot.empty()) return std::nullopt;
        } else if (word == "--once" && !once && !out.every) {
            once = true;
        } else if (word == "--every" && !once && !out.every && has_value) {
            std::string_view value = args[++i];
            // Nine digits allow at most 999999999 seconds, which still fits 64 bits when counted
            // in nanoseconds.
            if (value.empty() || value.size() > 9 ||
                value.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            std::uint64_t seconds = parse_u64(value).value_or(0);
            if (seconds == 0) return std::nullopt;
            out.every = std::chrono::seconds(static_cast<std::int64_t>(seconds));
        } else if (word == "--timeout" && !timeout && has_value) {
            std::optional<std::chrono::milliseconds> limit = parse_duration(args[++i]);
            if (!limit) return std::nullopt;
            out.timeout = *limit;
            timeout = true;
        } else {
            return std::nullopt;
        }
    }
    // `i` is at "--" or, without one, at the end, and both a missing "--" and nothing after it
    // fail here. With --as b -- make, `i` is 2 and the command starts at 3; a later "--" belongs
    // to the command.
    if (out.bot.empty() || i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
    out.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
    return out;
}

}  // namespace quill::ci
