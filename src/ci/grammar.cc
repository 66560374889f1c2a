#include "ci/grammar.h"

#include "support/text.h"

namespace quill::ci {

std::optional<std::chrono::seconds> parse_duration(std::string_view text) {
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 's': text.remove_suffix(1); break;
            case 'm': unit = 60; text.remove_suffix(1); break;
            case 'h': unit = 3600; text.remove_suffix(1); break;
            default: break;
        }
    }
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    Result<std::uint64_t> number = parse_u64(text);
    if (!number || *number == 0) return std::nullopt;
    return std::chrono::seconds(static_cast<std::int64_t>(*number * unit));
}

std::string duration_text(std::chrono::seconds duration) {
    auto n = static_cast<std::uint64_t>(duration.count());
    if (n % 3600 == 0) return decimal(n / 3600) + "h";
    if (n % 60 == 0) return decimal(n / 60) + "m";
    return decimal(n) + "s";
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
            if (out.bot.empty()) return std::nullopt;
        } else if (word == "--once" && !once && !out.every) {
            once = true;
        } else if (word == "--every" && !once && !out.every && has_value) {
            std::string_view value = args[++i];
            if (value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
            out.every = parse_duration(value);
            if (!out.every) return std::nullopt;
        } else if (word == "--timeout" && !timeout && has_value) {
            std::optional<std::chrono::seconds> limit = parse_duration(args[++i]);
            if (!limit) return std::nullopt;
            out.timeout = *limit;
            timeout = true;
        } else {
            return std::nullopt;
        }
    }
    if (out.bot.empty() || i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
    out.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
    return out;
}

}  // namespace quill::ci
