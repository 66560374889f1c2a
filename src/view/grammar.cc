/*
 * Turns the argument words into one Invocation, or fails with the usage text. parse picks the
 * command by the first word; show and review then read a target, and the three commands loop over
 * an Options, which splits words from values and refuses repeats. That loop ends both at the end
 * of the arguments and on a fault, so bad() has to be asked after it.
 */
#include "view/grammar.h"

#include <algorithm>

#include "lifecycle/names.h"
#include "support/text.h"

namespace quill::view {
namespace {

std::unexpected<Error> usage_error() { return fail(std::string(kUsage)); }

/// The options after a command, each taken once; `value` tells which take one.
class Options {
public:
    Options(const std::vector<std::string>& args, std::size_t from) : args_(args), at_(from) {}

    /// The next option word and its value (empty for a flag); false at the end.
    bool next(std::string& word, std::string& value, bool (*takes_value)(std::string_view)) {
        if (at_ >= args_.size()) return false;
        word = args_[at_++];
        // Callers reuse one string for all turns, so a flag must not keep the value of the option
        // before it.
        value.clear();
        // Split here without asking takes_value. A bare --color takes no following word and
        // arrives with an empty value.
        if (word.starts_with("--color=")) {
            value = word.substr(8);
            word = "--color";
        } else if (takes_value(word)) {
            if (at_ >= args_.size()) {
                bad_ = true;
                return false;
            }
            // Taken as it stands, even when it starts with a dash: "--for --json" names "--json".
            value = args_[at_++];
        }
        // --color and --no-color are one choice.
        std::string key = word == "--no-color" ? "--color" : word;
        // Unknown words are recorded too; refusing them is left to the command.
        if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) {
            bad_ = true;
            return false;
        }
        seen_.push_back(key);
        return true;
    }
    bool bad() const { return bad_; }

private:
    // A reference, so the argument list must outlive this object.
    const std::vector<std::string>& args_;
    std::size_t at_;
    std::vector<std::string> seen_;
    bool bad_ = false;
};

/// The output options every command takes; false for another word.
bool output_option(const std::string& word, const std::string& value, Output& output) {
    if (word == "--json") {
        output.json = true;
    } else if (word == "--no-color") {
        output.color = ColorWhen::Never;
    } else if (word == "--color") {
        // The empty value is that of a bare --color, which means always. Another WHEN falls
        // through to false, and the command answers with the usage text.
        if (value.empty() || value == "always") output.color = ColorWhen::Always;
        else if (value == "never") output.color = ColorWhen::Never;
        else if (value == "auto") output.color = ColorWhen::Auto;
        else return false;
    } else {
        return false;
    }
    return true;
}

// These lists must agree with the branches of their command: an option missing here would leave
// its value to be read as the next word.
bool show_value(std::string_view word) {
    return word == "--since" || word == "--base" || word == "--for";
}
bool inbox_value(std::string_view word) { return word == "--reviewer" || word == "--tagger"; }

bool review_value(std::string_view word) { return word == "--as"; }

/// SERIES[/vN], the word after the command; false when it is none.
bool target(const std::vector<std::string>& args, ShowRequest& request) {
    // args[0] is the command. A word with a dash is an option, so the target has to come before
    // the options.
    if (args.size() < 2 || args[1].starts_with("-")) return false;
    std::string_view text = args[1];
    if (std::optional<VersionText> parts = split_version(text)) {
        // Once the word splits, a bad number refuses it whole; it is not retried as a series name.
        // parse_u64 can still fail on a number beyond 64 bits.
        if (!version(parts->number)) return false;
        Result<std::uint64_t> number = parse_u64(parts->number);
        if (!number) return false;
        request.series = std::string(parts->series);
        request.version = *number;
    } else {
        request.series = std::string(text);
    }
    return true;
}

Result<Invocation> show(const std::vector<std::string>& args) {
    ShowOf show;
    if (!target(args, show.request)) return usage_error();
    Options options(args, 2);
    std::string word, value;
    while (options.next(word, value, show_value)) {
        if (word == "--since") {
            show.request.since = version_word(value);
            // A value such as "3", without the v, is a usage error.
            if (!show.request.since) return usage_error();
        } else if (word == "--base") {
            show.request.branch = value;
        } else if (word == "--for") {
            show.request.for_reviewer = value;
        } else if (word == "--line-numbers") {
            show.line_numbers = true;
        } else if (!output_option(word, value, show.output)) {
            return usage_error();
        }
    }
    if (options.bad()) return usage_error();
    return show;
}

Result<Invocation> inbox(const std::vector<std::string>& args) {
    // No target here, so options start at index 1; a plain word reaches output_option and is
    // refused.
    InboxOf inbox;
    Options options(args, 1);
    std::string word, value;
    while (options.next(word, value, inbox_value)) {
        if (word == "--reviewer") inbox.reviewer = value;
        else if (word == "--tagger") inbox.tagger = value;
        else if (word == "--all") inbox.all = true;
        else if (!output_option(word, value, inbox.output)) return usage_error();
    }
    if (options.bad()) return usage_error();
    return inbox;
}

Result<Invocation> review(const std::vector<std::string>& args) {
    ReviewOf review;
    if (!target(args, review.request)) return usage_error();
    Options options(args, 2);
    std::string word, value;
    // Kept apart from the value, so that an empty name after --as still counts as given.
    bool named = false;
    while (options.next(word, value, review_value)) {
        // Stricter than the other commands: the output options are refused as well.
        if (word != "--as") return usage_error();
        review.reviewer = value;
        named = true;
    }
    if (options.bad() || !named) return usage_error();
    return review;
}

}  // namespace

std::optional<std::uint64_t> version_word(std::string_view text) {
    if (!text.starts_with('v') || !version(text.substr(1))) return std::nullopt;
    Result<std::uint64_t> number = parse_u64(text.substr(1));
    if (!number) return std::nullopt;
    return *number;
}

Result<Invocation> parse(const std::vector<std::string>& args) {
    // Help counts when it is the lone argument; in "show --help" the second word fails as a
    // target.
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) return Help{};
    if (args.empty()) return usage_error();
    if (args[0] == "show") return show(args);
    if (args[0] == "inbox") return inbox(args);
    if (args[0] == "review") return review(args);
    return usage_error();
}

}  // namespace quill::view
