/*
 * Turns the argument list into one Invocation by testing its length and the fixed words at their
 * positions. Whatever matches no form ends in the usage error.
 */
#include "cli/grammar.h"

#include "cli/usage.h"

namespace quill::cli {
namespace {

// Returning the bare unexpected value lets both message and parse use it, though their Result
// types differ.
std::unexpected<Error> usage_error() { return fail(std::string(kUsage)); }

}  // namespace

Result<MessageArgs> message(const std::vector<std::string>& rest) {
    if (rest.empty()) return MessageArgs{};
    if (rest.size() == 2 && rest[0] == "-m") return MessageArgs{"-m", rest[1]};
    return usage_error();
}

Result<Invocation> parse(const std::vector<std::string>& a) {
    const std::size_t n = a.size();
    // Positions count from 1. The bounds test comes first, so a form longer than the input is
    // simply not matched.
    auto is = [&](std::size_t position, const char* word) {
        return position <= n && a[position - 1] == word;
    };
    if (n == 1 && (is(1, "-h") || is(1, "--help"))) return Help{};
    if (n == 2 && is(1, "list") && is(2, "--open")) return ListOpen{};
    if (n == 2 && is(1, "status")) return StatusOf{a[1]};
    if (n == 2 && is(1, "publish")) return PublishOf{a[1], {}};
    if (n == 4 && is(1, "publish") && is(3, "-m")) return PublishOf{a[1], {"-m", a[3]}};
    if (n == 3 && is(1, "open")) return OpenOf{a[1], a[2]};
    if (n == 4 && is(1, "close") && is(3, "-m")) return CloseOf{a[1], a[3]};
    if (is(1, "land") && is(3, "--into")) {
        if (n == 4) return LandOf{a[1], a[3], Integrate{}};
        if (n == 5 && is(5, "--record-only")) return LandOf{a[1], a[3], RecordOnly{}};
        // "land S/v1 --into main --commit ID" has six arguments and gets its own error instead of
        // the usage text.
        if (n == 6 && is(5, "--commit")) {
            return fail("--commit requires --record-only; verify the equivalent commit first");
        }
        if (n == 7 && is(5, "--record-only") && is(6, "--commit")) {
            return LandOf{a[1], a[3], Attested{a[6]}};
        }
    }
    // At least four arguments keep begin() + 4 in range; with exactly four, message gets an empty
    // list and returns empty MessageArgs.
    if (n >= 4 && is(1, "reply") && is(3, "--as")) {
        MessageArgs args = TRY(message({a.begin() + 4, a.end()}));
        return ReplyTo{a[1], a[3], std::move(args)};
    }
    return usage_error();
}

}  // namespace quill::cli
