// The command-line grammar and the SERIES/vN split, over argument lists cut
// from the input at NUL bytes.

#include <string>
#include <vector>

#include "check.h"
#include "cli/grammar.h"
#include "cli/usage.h"
#include "lifecycle/names.h"

namespace quill::fuzz {
namespace {

// Tests the argument parser against a second, simpler reading of the same grammar. The input is
// cut into at most twelve arguments, and each one first goes through the version checks alone. The
// whole list then goes to cli::parse, whose result shown turns into text, while plain_parse works
// out the same text straight from the arguments; the two must be equal. A successful parse is
// checked field by field in check_invocation, and a failed one must carry one of two messages.
constexpr std::string_view kCommitError =
    "--commit requires --record-only; verify the equivalent commit first";

void check_version_split(std::string_view arg) {
    // A version number is a nonempty run of ASCII digits that does not start with zero: "10"
    // passes, while "", "0", "01" and "1a" do not.
    bool digits = !arg.empty() && arg.front() != '0';
    for (char c : arg) digits = digits && c >= '0' && c <= '9';
    QUILL_CHECK(version(arg) == digits);

    // The split needs only a "/v" somewhere; the number part need not be digits. The checks
    // together force the cut at the last "/v": "a/v1/v2" must give "a/v1" and "2", because "1/v2"
    // as the number would still hold a separator.
    std::optional<VersionText> parts = split_version(arg);
    QUILL_CHECK(parts.has_value() == (arg.find("/v") != std::string_view::npos));
    if (!parts) return;
    QUILL_CHECK(std::string(parts->series) + "/v" + std::string(parts->number) == arg);
    QUILL_CHECK(parts->number.find("/v") == std::string_view::npos);
}

/// The grammar table read row by row; the result as text.
std::string plain_parse(const std::vector<std::string>& a) {
    const std::size_t n = a.size();
    // Reading past the end gives an empty view, so a row can test a later word before the argument
    // count is known.
    auto at = [&](std::size_t i) -> std::string_view { return i < n ? a[i] : std::string_view(); };
    const std::string usage = "usage";
    if (n == 1 && (at(0) == "-h" || at(0) == "--help")) return "help";
    if (n == 2 && at(0) == "list" && at(1) == "--open") return "list";
    if (n == 2 && at(0) == "status") return "status " + a[1];
    if (n == 2 && at(0) == "publish") return "publish " + a[1];
    if (n == 4 && at(0) == "publish" && at(2) == "-m") return "publish " + a[1] + " -m " + a[3];
    if (n == 3 && at(0) == "open") return "open " + a[1] + " " + a[2];
    if (n == 4 && at(0) == "close" && at(2) == "-m") return "close " + a[1] + " " + a[3];
    // A list of fewer than three arguments makes at(2) empty, so land is false and the a[1] and
    // a[3] reads below are reached only with a matching count.
    bool land = at(0) == "land" && at(2) == "--into";
    if (land && n == 4) return "land " + a[1] + " " + a[3];
    if (land && n == 5 && at(4) == "--record-only") return "land " + a[1] + " " + a[3] + " record";
    // Six arguments with "--commit" straight after the branch get their own message instead of the
    // usage text, whatever the last argument holds.
    if (land && n == 6 && at(4) == "--commit") return std::string(kCommitError);
    if (land && n == 7 && at(4) == "--record-only" && at(5) == "--commit")
        return "land " + a[1] + " " + a[3] + " attest " + a[6];
    // Five arguments, or six without "-m" in fifth place, match neither row and fall through to
    // usage.
    if (n >= 4 && at(0) == "reply" && at(2) == "--as") {
        if (n == 4) return "reply " + a[1] + " " + a[3];
        if (n == 6 && at(4) == "-m") return "reply " + a[1] + " " + a[3] + " -m " + a[5];
    }
    return usage;
}

/// What parse gave, as plain_parse writes it.
std::string shown(const Result<cli::Invocation>& got) {
    using namespace cli;
    // The long usage text is shortened to the word plain_parse uses; other messages stay whole, so
    // the "--commit" error is compared in full.
    if (!got) return got.error().message() == kUsage ? "usage" : got.error().message();
    // A message is either empty or a flag and its text, which is why m[1] is read once m is not
    // empty.
    auto with_message = [](const MessageArgs& m) { return m.empty() ? "" : " " + m[0] + " " + m[1]; };
    if (std::holds_alternative<Help>(*got)) return "help";
    if (std::holds_alternative<ListOpen>(*got)) return "list";
    if (auto* c = std::get_if<StatusOf>(&*got)) return "status " + c->series;
    if (auto* c = std::get_if<PublishOf>(&*got)) return "publish " + c->series + with_message(c->message);
    if (auto* c = std::get_if<OpenOf>(&*got)) return "open " + c->version + " " + c->path;
    if (auto* c = std::get_if<CloseOf>(&*got)) return "close " + c->version + " " + c->reason;
    if (auto* c = std::get_if<ReplyTo>(&*got))
        return "reply " + c->version + " " + c->reviewer + with_message(c->message);
    // Every other alternative has returned by now. std::get throws if one is added without a line
    // above, which ends the run instead of giving a wrong text.
    const auto& land = std::get<LandOf>(*got);
    std::string base = "land " + land.version + " " + land.branch;
    if (std::holds_alternative<RecordOnly>(land.mode)) return base + " record";
    if (auto* m = std::get_if<Attested>(&land.mode)) return base + " attest " + m->full_sha;
    return base;
}

// The text comparison joins arguments with spaces, so "open", "a b", "c" and "open", "a", "b c"
// look alike there. Here each field is compared with its own argument, which catches a value that
// landed in the wrong place.
void check_invocation(const std::vector<std::string>& a, const cli::Invocation& got) {
    using namespace cli;
    const std::size_t n = a.size();
    if (std::holds_alternative<Help>(got)) QUILL_CHECK(n == 1 && (a[0] == "-h" || a[0] == "--help"));
    if (std::holds_alternative<ListOpen>(got)) QUILL_CHECK(n == 2 && a[1] == "--open");
    if (auto* c = std::get_if<StatusOf>(&got)) QUILL_CHECK(n == 2 && c->series == a[1]);
    if (auto* c = std::get_if<PublishOf>(&got)) {
        QUILL_CHECK(n >= 2 && c->series == a[1]);
        // The conditional binds looser than &&, so any count but 2 must be exactly 4 and carry the
        // "-m" pair.
        QUILL_CHECK(n == 2 ? c->message.empty() : n == 4 && c->message == MessageArgs{"-m", a[3]});
    }
    if (auto* c = std::get_if<OpenOf>(&got)) {
        QUILL_CHECK(n == 3 && c->version == a[1] && c->path == a[2]);
    }
    if (auto* c = std::get_if<ReplyTo>(&got)) {
        QUILL_CHECK(n >= 4 && a[2] == "--as" && c->version == a[1] && c->reviewer == a[3]);
        QUILL_CHECK(n == 4 ? c->message.empty() : n == 6 && c->message == MessageArgs{"-m", a[5]});
    }
    if (auto* c = std::get_if<LandOf>(&got)) {
        QUILL_CHECK(n >= 4 && a[2] == "--into" && c->version == a[1] && c->branch == a[3]);
        if (std::holds_alternative<Integrate>(c->mode)) QUILL_CHECK(n == 4);
        if (std::holds_alternative<RecordOnly>(c->mode)) QUILL_CHECK(n == 5);
        if (auto* m = std::get_if<Attested>(&c->mode)) QUILL_CHECK(n == 7 && m->full_sha == a[6]);
    }
    if (auto* c = std::get_if<CloseOf>(&got)) {
        QUILL_CHECK(n == 4 && a[2] == "-m" && c->version == a[1] && c->reason == a[3]);
    }
}

}  // namespace
}  // namespace quill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    std::string_view input = fuzz::text(data, size);
    std::vector<std::string> args;
    // Empty input gives an empty list, not a list of one empty argument. A single NUL byte gives
    // two empty arguments.
    if (!input.empty()) {
        for (;;) {
            std::size_t nul = input.find('\0');
            args.emplace_back(input.substr(0, nul));
            // The twelfth argument ends the cutting and what follows is dropped. The longest row
            // has seven arguments, so lists that are too long are still covered.
            if (nul == std::string_view::npos || args.size() == 12) break;
            input.remove_prefix(nul + 1);
        }
    }
    for (const std::string& arg : args) fuzz::check_version_split(arg);

    Result<cli::Invocation> got = cli::parse(args);
    QUILL_CHECK(fuzz::shown(got) == fuzz::plain_parse(args));
    if (got) {
        fuzz::check_invocation(args, *got);
    } else {
        const std::string& message = got.error().message();
        QUILL_CHECK(message == cli::kUsage || message == fuzz::kCommitError);
    }
    return 0;
}
