/*
 * Keeps the results of git commands for one series in a file and reads them back. format_answers
 * writes a header, the series, the limit and then records of length-prefixed fields, closed by a
 * hash line; parse_answers takes the same fields in the same order and yields all of it or
 * nothing. never_changes marks the jobs whose output depends on fixed objects alone, and is asked
 * again on reading. A change to the order of fields has to be made on both sides.
 */
#include "view/html/answers.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "support/files.h"
#include "support/text.h"
#include "view/html/paths.h"

namespace quill::html {
namespace fs = std::filesystem;
namespace {

// Compared before anything else is read, so changing it makes files kept under the old header be
// ignored.
constexpr std::string_view kHeader = "quill-site-answers 1\n";

bool is_id(std::string_view text) { return is_object_id(text, HexCase::Lower); }

/// A revision of a command that never changes: an ID, or two as a range.
bool fixed_revision(std::string_view arg) {
    // Names such as branches are refused because they can move. The first ".." is the split, so
    // "A...B" leaves ".B" on the right and fails, and an empty side fails too.
    std::size_t dots = arg.find("..");
    if (dots == std::string_view::npos) return is_id(arg);
    return is_id(arg.substr(0, dots)) && is_id(arg.substr(dots + 2));
}

/// A --format= of placeholders that show a commit's own fields only (no
/// references, notes or signatures).
bool fixed_format(std::string_view format) {
    for (std::size_t at = format.find('%'); at != std::string_view::npos; at = format.find('%', at)) {
        std::string_view rest = format.substr(at + 1);
        std::size_t used = 0;
        // None of these begins another, so at most one matches. "%d" is not among them: it shows
        // references, which move without the commit changing.
        for (std::string_view shown : {"H", "P", "T", "an", "ae", "s", "n", "%"})
            if (rest.starts_with(shown)) used = shown.size();
        if (rest.size() >= 3 && rest[0] == 'x' && is_hex(rest.substr(1, 2))) used = 3;
        if (!used) return false;
        // Steps over the percent sign and its placeholder. "%H%x00%s" goes from 0 to 2, 6 and 8,
        // the end.
        at += 1 + used;
    }
    return true;
}

bool fixed_option(std::string_view arg) {
    static const std::set<std::string_view> kOptions = {
        "--", "-z", "-M", "--reverse", "--no-color", "--no-decorate", "--no-show-signature",
        "--no-walk=unsorted", "--stdin", "--first-parent", "--ancestry-path", "--parents",
        "--no-ext-diff", "--no-textconv", "--no-relative", "--src-prefix=a/", "--dst-prefix=b/",
        "--stat", "--patch", "--no-notes"};
    // Whole words are matched, so an option not listed here makes the job one that is not kept.
    if (kOptions.contains(arg)) return true;
    if (arg.starts_with("--max-count=")) return parse_u64(arg.substr(12)).has_value();
    if (arg.starts_with("--format=")) return fixed_format(arg.substr(9));
    return false;
}

void field(std::string& out, std::string_view text) {
    // "hello" becomes "5:hello" and a line feed. The length makes escaping needless: the text may
    // hold colons, line feeds or zero bytes.
    out += decimal(text.size());
    out += ':';
    out += text;
    out += '\n';
}

/// The fields of a text, one at a time; nothing once one does not parse.
class Fields {
public:
    explicit Fields(std::string_view text) : rest_(text) {}

    std::optional<std::string_view> take() {
        std::size_t colon = rest_.find(':');
        // Twenty digits are the most a 64-bit number has.
        if (colon == std::string_view::npos || colon == 0 || colon > 20) return std::nullopt;
        std::string_view digits = rest_.substr(0, colon);
        // parse_u64 would also accept a leading "+", which a length may not have.
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        Result<std::uint64_t> size = parse_u64(digits);
        // The order matters: the size is held against the bytes after the colon first, so the
        // subtraction cannot wrap, and one more byte must remain for the line feed. In "2:hi" with
        // its line feed, 3 bytes follow the colon, 2 are text and index 4 is the line feed.
        if (!size || *size > rest_.size() - colon - 1 || rest_.size() - colon - 1 - *size < 1 ||
            rest_[colon + 1 + *size] != '\n')
            return std::nullopt;
        // A view into the text being parsed; whoever keeps it must copy it.
        std::string_view out = rest_.substr(colon + 1, *size);
        rest_.remove_prefix(colon + 2 + *size);
        return out;
    }
    /// A count, at most as many as the bytes left could hold.
    std::optional<std::size_t> count() {
        std::optional<std::string_view> text = take();
        if (!text || text->empty() || (text->size() > 1 && text->front() == '0')) return std::nullopt;
        Result<std::uint64_t> n = parse_u64(*text);
        // An item takes at least three bytes ("0:" and a line feed), so a larger count cannot be
        // true. This bounds the loops that trust it.
        if (!n || *n > rest_.size()) return std::nullopt;
        return static_cast<std::size_t>(*n);
    }
    std::optional<bool> flag() {
        std::optional<std::string_view> text = take();
        if (!text || (*text != "0" && *text != "1")) return std::nullopt;
        return *text == "1";
    }
    bool ends_with_hash(std::string_view whole) const {
        // WHOLE must be the text whose tail this object holds: the hash covers what comes before
        // the closing line. Comparing the entire rest also refuses anything after that line.
        return rest_ == "end " + hex64(fnv(whole.substr(0, whole.size() - rest_.size()))) + "\n";
    }
    // A field starts with a digit, so the closing line cannot be mistaken for one.
    bool at_end() const { return rest_.starts_with("end "); }

private:
    std::string_view rest_;
};

std::optional<GitJob> job_of(Fields& in, CappedOutput& output) {
    GitJob job;
    std::optional<std::size_t> args = in.count();
    if (!args) return std::nullopt;
    for (std::size_t i = 0; i < *args; ++i) {
        std::optional<std::string_view> arg = in.take();
        if (!arg) return std::nullopt;
        job.args.emplace_back(*arg);
    }
    std::optional<bool> with_input = in.flag();
    if (!with_input) return std::nullopt;
    // The flag tells an absent input from an empty one, which never_changes treats differently.
    if (*with_input) {
        std::optional<std::string_view> input = in.take();
        if (!input) return std::nullopt;
        job.input = std::string(*input);
    }
    std::optional<std::string_view> limit = in.take();
    if (!limit) return std::nullopt;
    if (*limit != "-") {
        std::optional<std::uint64_t> n;
        // Zero is a valid limit, but leading zeros are refused.
        if (!limit->empty() && (limit->size() == 1 || limit->front() != '0'))
            if (Result<std::uint64_t> parsed = parse_u64(*limit)) n = *parsed;
        if (!n) return std::nullopt;
        job.limit = static_cast<std::size_t>(*n);
    }
    std::optional<bool> cut = in.flag();
    std::optional<std::string_view> text = in.take();
    // A job read back must pass the same test as a new one, so tightening never_changes also
    // discards files that hold a job it now refuses. OUTPUT is set only after this.
    if (!cut || !text || !never_changes(job)) return std::nullopt;
    output = CappedOutput{std::string(*text), *cut};
    return job;
}

std::optional<view::KnownHistory> history_of(Fields& in) {
    view::KnownHistory h;
    std::optional<std::string_view> tip = in.take();
    std::optional<std::size_t> tags = tip ? in.count() : std::nullopt;
    // A history without tags is refused, as its steps must name one of them.
    if (!tags || !is_id(*tip) || *tags == 0) return std::nullopt;
    h.tip = std::string(*tip);
    for (std::size_t i = 0; i < *tags; ++i) {
        std::optional<std::string_view> tag = in.take();
        if (!tag || !is_id(*tag)) return std::nullopt;
        h.tags.emplace_back(*tag);
    }
    std::optional<std::size_t> steps = in.count();
    if (!steps) return std::nullopt;
    for (std::size_t i = 0; i < *steps; ++i) {
        // Declarators are initialised from left to right, which gives the order format_answers
        // writes.
        std::optional<std::string_view> tag = in.take(), commit = in.take(), blob = in.take(),
                                        before = in.take();
        // An empty `before` stands for none; the other two must be IDs, and the tag one already
        // listed for this history.
        if (!tag || !commit || !blob || !before || !is_id(*commit) || !is_id(*blob) || (!before->empty() && !is_id(*before)) ||
            std::find(h.tags.begin(), h.tags.end(), *tag) == h.tags.end())
            return std::nullopt;
        h.steps.push_back({std::string(*tag), std::string(*commit), std::string(*blob),
                           before->empty() ? std::nullopt : std::optional<std::string>(*before)});
    }
    return h;
}

/// COUNT object IDs, COUNT at least one.
std::optional<std::vector<std::string>> ids_of(Fields& in) {
    std::optional<std::size_t> count = in.count();
    if (!count || *count == 0) return std::nullopt;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < *count; ++i) {
        std::optional<std::string_view> id = in.take();
        if (!id || !is_id(*id)) return std::nullopt;
        out.emplace_back(*id);
    }
    return out;
}

/// None where the folder is a symbolic link: as for the pages, nothing is
/// read or written through one.
std::optional<fs::path> file_of(const fs::path& dir, std::string_view series) {
    std::optional<std::string> name = component(series);
    std::error_code code;
    // symlink_status looks at the link itself, not at its target. A folder that does not exist yet
    // passes, and write_replacing creates it.
    if (!name || fs::is_symlink(fs::symlink_status(dir / kAnswersFolder, code))) return std::nullopt;
    return dir / kAnswersFolder / *name;
}

}  // namespace

bool never_changes(const GitJob& job) {
    const Args& args = job.args;
    if (args.empty()) return false;
    // The answer depends on the name given alone, so no ID is asked for.
    if (args[0] == "check-ref-format") return args.size() == 2 && !job.input;
    static const std::set<std::string_view> kCommands = {"log", "diff", "range-diff", "merge-base",
                                                        "rev-list"};
    if (!kCommands.contains(args[0])) return false;
    bool stdin_read = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--stdin") stdin_read = true;
        // Words after "--" get no special treatment: a path there is tested as a revision and
        // refused.
        if (args[i].starts_with("-") ? !fixed_option(args[i]) : !fixed_revision(args[i])) return false;
    }
    // Input that is not announced, or announced and absent, leaves unclear what the command read.
    if (job.input.has_value() != stdin_read) return false;
    if (job.input)
        for (std::string_view line : split_lines(*job.input))
            if (!is_id(line.starts_with('^') ? line.substr(1) : line)) return false;
    return true;
}

std::string format_answers(std::string_view series, std::uint64_t limit, const Answers& answers) {
    // An estimate to spare reallocations; a wrong one costs time, not correctness.
    std::size_t size = kHeader.size() + 64;
    for (const auto& [job, output] : answers.answers) size += output.text.size() + 256;
    for (const view::KnownHistory& h : answers.histories) size += 64 * (h.tags.size() + 4 * h.steps.size() + 2);
    for (const NoNotes& none : answers.no_notes) size += 64 * (none.tags.size() + none.tips.size() + 2);
    std::string out(kHeader);
    out.reserve(size);
    field(out, series);
    field(out, decimal(limit));
    // Jobs are written unchecked. One that never_changes refuses makes parse_answers reject the
    // whole file, so callers must pass jobs it accepts.
    for (const auto& [job, output] : answers.answers) {
        field(out, "a");
        field(out, decimal(job.args.size()));
        for (const std::string& arg : job.args) field(out, arg);
        field(out, job.input ? "1" : "0");
        if (job.input) field(out, *job.input);
        field(out, job.limit ? decimal(*job.limit) : "-");
        field(out, output.cut ? "1" : "0");
        field(out, output.text);
    }
    for (const view::KnownHistory& h : answers.histories) {
        field(out, "h");
        field(out, h.tip);
        field(out, decimal(h.tags.size()));
        for (const std::string& tag : h.tags) field(out, tag);
        field(out, decimal(h.steps.size()));
        for (const view::KnownHistory::Step& step : h.steps) {
            field(out, step.tag);
            field(out, step.commit);
            field(out, step.blob);
            field(out, step.before.value_or(""));
        }
    }
    // Both lists need at least one ID: ids_of refuses a count of zero, and the file with it.
    for (const NoNotes& none : answers.no_notes) {
        field(out, "e");
        field(out, decimal(none.tags.size()));
        for (const std::string& tag : none.tags) field(out, tag);
        field(out, decimal(none.tips.size()));
        for (const std::string& tip : none.tips) field(out, tip);
    }
    // The right side is computed before it is appended, so the hash covers all the records and not
    // its own line.
    out += "end " + hex64(fnv(out)) + "\n";
    return out;
}

std::optional<Answers> parse_answers(std::string_view text, std::string_view series,
                                     std::uint64_t limit) {
    if (!text.starts_with(kHeader)) return std::nullopt;
    Fields in(text.substr(kHeader.size()));
    // An absent field equals neither text, so a damaged start is refused like another series or
    // another limit.
    if (in.take() != series || in.take() != decimal(limit)) return std::nullopt;
    Answers out;
    while (!in.at_end()) {
        // A field that does not parse gives no kind and ends in the last branch, so the loop
        // cannot spin on damaged text.
        std::optional<std::string_view> kind = in.take();
        if (kind == "a") {
            CappedOutput output;
            std::optional<GitJob> job = job_of(in, output);
            if (!job) return std::nullopt;
            out.answers.emplace_back(std::move(*job), std::move(output));
        } else if (kind == "h") {
            std::optional<view::KnownHistory> h = history_of(in);
            if (!h) return std::nullopt;
            out.histories.push_back(std::move(*h));
        } else if (kind == "e") {
            std::optional<std::vector<std::string>> tags = ids_of(in);
            std::optional<std::vector<std::string>> tips = tags ? ids_of(in) : std::nullopt;
            if (!tips) return std::nullopt;
            out.no_notes.push_back({std::move(*tags), std::move(*tips)});
        } else {
            return std::nullopt;
        }
    }
    // Checked last, when the rest is down to the closing line; until then nothing has been handed
    // out.
    if (!in.ends_with_hash(text)) return std::nullopt;
    return out;
}

std::optional<Answers> read_answers(const fs::path& dir, std::string_view series, std::uint64_t limit) {
    std::optional<fs::path> file = file_of(dir, series);
    if (!file) return std::nullopt;
    std::optional<std::string> text = read_bytes(*file);
    if (!text) return std::nullopt;
    // The parsed answers hold their own strings, so the text may go when this returns.
    return parse_answers(*text, series, limit);
}

Result<> keep_answers(const fs::path& dir, std::string_view series, std::uint64_t limit,
                      const Answers& answers) {
    std::optional<fs::path> file = file_of(dir, series);
    // Without a usable path the answers are simply not kept, and that counts as success.
    if (!file) return {};
    return write_replacing(*file, format_answers(series, limit, answers));
}

Result<> drop_answers(const fs::path& dir, std::string_view series) {
    std::optional<fs::path> file = file_of(dir, series);
    if (!file) return {};
    std::error_code code;
    // A file that is already missing sets no error, so dropping twice succeeds.
    fs::remove(*file, code);
    if (code) return fail("cannot remove " + file->string() + ": " + code.message());
    return {};
}

}  // namespace quill::html
