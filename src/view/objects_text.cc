/*
 * Turns the text of git's tag objects, log listings and diffs into the view's structures, with no
 * state kept between calls. Input of the wrong shape gives an absent result or a skipped record,
 * not an error message. parse_tag takes the headers off line by line and hands the tagger to
 * parse_identity, which reads the zone with offset and renders the moment with iso_date.
 * parse_diff goes over the lines once: the current file and hunk are the last ones pushed, two
 * counters number the lines, and diff_path reads the file names.
 */
#include "view/objects_text.h"

#include "support/text.h"

namespace quill::view {
namespace {

// Pads to two digits. Negative numbers must not come here, as the cast would make them huge.
std::string two(std::int64_t n) {
    std::string s = decimal(static_cast<std::uint64_t>(n));
    return n < 10 ? "0" + s : s;
}

/// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil(std::int64_t days, std::int64_t& y, std::int64_t& m, std::int64_t& d) {
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0
    // becomes 719468: era 4, day 135080 of it, year 369 of the era, day 306 of that year, which is
    // January 1, 1970.
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t doe = days - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so they need one more.
    y = yoe + era * 400 + (m <= 2);
}

std::optional<std::int64_t> signed_number(std::string_view text) {
    bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    // Eighteen digits always fit in 64 bits, so the loop below cannot overflow. A lone "-" is
    // empty by now and is refused too.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

/// "+HHMM" or "-HHMM" to minutes.
std::optional<int> offset(std::string_view text) {
    if (text.size() != 5 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    std::optional<std::int64_t> hhmm = signed_number(text.substr(1));
    if (!hhmm) return std::nullopt;
    // The digits are hours and minutes, not one number: "+0530" reads as 530, so 5 * 60 + 30 = 330
    // minutes.
    int minutes = static_cast<int>(*hhmm / 100 * 60 + *hhmm % 100);
    return text[0] == '-' ? -minutes : minutes;
}

constexpr std::string_view kSignatures[] = {
    "-----BEGIN PGP SIGNATURE-----", "-----BEGIN PGP MESSAGE-----",
    "-----BEGIN SSH SIGNATURE-----", "-----BEGIN SIGNED MESSAGE-----"};

std::string_view without_signature(std::string_view message) {
    for (std::string_view marker : kSignatures) {
        // Searching from the end keeps a marker that the message itself shows further up. The
        // marker must also begin a line, so a mention within a sentence cuts nothing.
        std::size_t at = message.rfind(marker);
        if (at != std::string_view::npos && (at == 0 || message[at - 1] == '\n')) {
            return message.substr(0, at);
        }
    }
    return message;
}

char unescape(char c) {
    switch (c) {
        case 'a': return '\a';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'v': return '\v';
        default: return c;
    }
}

/// Parses "@@ -a[,b] +c[,d] @@" into the hunk's ranges.
bool hunk_start(std::string_view header, Hunk& hunk) {
    auto digits = [](std::string_view& s) -> std::optional<std::uint64_t> {
        std::size_t n = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
        Result<std::uint64_t> v = parse_u64(s.substr(0, n));
        if (n == 0 || !v) return std::nullopt;
        s.remove_prefix(n);
        return *v;
    };
    auto range = [&](std::string_view& s, std::uint64_t& start, std::uint64_t& count) {
        std::optional<std::uint64_t> first = digits(s);
        if (!first) return false;
        start = *first;
        // Git leaves out a count of one: "@@ -5 +5,2 @@" is one old line from 5 and two new lines
        // from 5.
        count = 1;
        if (s.starts_with(',')) {
            s.remove_prefix(1);
            std::optional<std::uint64_t> n = digits(s);
            if (!n) return false;
            count = *n;
        }
        return true;
    };
    if (!header.starts_with("@@ -")) return false;
    header.remove_prefix(4);
    if (!range(header, hunk.old_start, hunk.old_count) || !header.starts_with(" +")) return false;
    header.remove_prefix(2);
    return range(header, hunk.new_start, hunk.new_count);
}

/// The two paths of "diff --git a/X b/Y" when X and Y are plain and equal
/// halves; quoted or renamed names come from the later header lines.
void git_header_paths(std::string_view line, FileDiff& file) {
    std::string_view rest = line.substr(std::string_view("diff --git ").size());
    if (rest.starts_with('"')) return;
    // Two equal halves with a space between them have an odd length: "a/foo.c b/foo.c" is 15
    // characters, with the space at 7. This also finds names that hold spaces, where a cut at the
    // first space would not.
    if (rest.size() % 2 == 0) return;
    std::size_t half = rest.size() / 2;
    std::string_view left = rest.substr(0, half);
    std::string_view right = rest.substr(half + 1);
    if (half < 2 || rest[half] != ' ' || left.substr(2) != right.substr(2)) return;
    file.old_path = diff_path(left, "a/");
    file.new_path = diff_path(right, "b/");
}

}  // namespace

std::string iso_date(std::int64_t seconds, int offset_minutes) {
    std::int64_t local = seconds + std::int64_t{offset_minutes} * 60;
    // Division rounds toward zero, so moments before 1970 are shifted to round down. With -1
    // second this gives day -1 and 86399 seconds left, which is 23:59:59 on 1969-12-31.
    std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    std::int64_t rest = local - days * 86400;
    std::int64_t y, m, d;
    civil(days, y, m, d);
    // The sign is printed by itself, so the hours and minutes come from the magnitude: -90 becomes
    // "-01:30".
    int off = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    std::string year = y >= 0 ? decimal(static_cast<std::uint64_t>(y)) : "-" + decimal(static_cast<std::uint64_t>(-y));
    while (year.size() < 4) year.insert(year.begin(), '0');
    return fill("{}-{}-{}T{}:{}:{}{}{}:{}",
                {year, two(m), two(d), two(rest / 3600), two(rest / 60 % 60), two(rest % 60),
                 offset_minutes < 0 ? "-" : "+", two(off / 60), two(off % 60)});
}

std::optional<Identity> parse_identity(std::string_view line) {
    // The brackets are looked for from the end, so one inside the name does not end it early.
    std::size_t close = line.rfind('>');
    std::size_t open = close == std::string_view::npos ? close : line.rfind('<', close);
    if (open == std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> date = split(line.substr(close + 1), ' ');
    // The text after ">" begins with a space, so a well-formed date splits into an empty piece,
    // the seconds and the offset.
    if (date.size() != 3 || !date[0].empty()) return std::nullopt;
    std::optional<std::int64_t> seconds = signed_number(date[1]);
    std::optional<int> minutes = offset(date[2]);
    if (!seconds || !minutes) return std::nullopt;
    std::string_view name = line.substr(0, open);
    if (name.ends_with(' ')) name.remove_suffix(1);
    return Identity{{std::string(name), std::string(line.substr(open + 1, close - open - 1))},
                    {*seconds, *minutes, iso_date(*seconds, *minutes)}};
}

std::optional<TagFields> parse_tag(std::string_view raw) {
    TagFields tag;
    bool object = false;
    while (!raw.empty()) {
        std::size_t end = raw.find('\n');
        // Each header line must end in a line feed; a tag cut off within one is refused.
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = raw.substr(0, end);
        raw.remove_prefix(end + 1);
        if (line.empty()) {
            if (!object) return std::nullopt;
            tag.message = std::string(trim_trailing_newlines(without_signature(raw)));
            return tag;
        }
        if (line.starts_with("object ") && !object) {
            tag.object = std::string(line.substr(7));
            object = true;
        } else if (line.starts_with("tagger ") && !tag.tagger) {
            // A tagger that cannot be read leaves the field absent and the tag still counts.
            tag.tagger = parse_identity(line.substr(7));
        }
    }
    // A tag without a message ends after its headers.
    if (!object) return std::nullopt;
    return tag;
}

std::string first_line(std::string_view text) {
    std::size_t end = text.find('\n');
    return std::string(trim_white_space_end(text.substr(0, end)));
}

std::vector<Commit> parse_log(std::string_view text) {
    std::vector<Commit> commits;
    for (std::string_view record : split(text, '\0')) {
        // A line feed left in front of a record would shift its fields by one.
        if (record.starts_with('\n')) record.remove_prefix(1);
        std::vector<std::string_view> fields = split(record, '\n');
        // The empty piece after a final NUL is dropped here as well.
        if (fields.size() < 4) continue;
        commits.push_back({std::string(fields[0]), std::string(fields[3]),
                           {std::string(fields[1]), std::string(fields[2])}});
    }
    return commits;
}

std::optional<std::string> fast_forward_base(std::string_view log) {
    std::optional<std::string_view> author;
    for (std::string_view line : split(log, '\n')) {
        std::vector<std::string_view> fields = split(line, '\t');
        if (fields.size() != 3) return std::nullopt;
        bool merge = fields[1].find(' ') != std::string_view::npos;
        // The first line is the version's own commit and only sets what the later ones are
        // compared with. For the authors ann, ann, bob the answer is the third commit. After a
        // merge the author is empty, which makes the very next commit the answer.
        if (!author) {
            // A merge that was reviewed starts where its first parent stands.
            if (merge) author = std::string_view();
            else author = fields[2];
            continue;
        }
        if (merge || fields[2] != *author || author->empty()) return std::string(fields[0]);
    }
    return std::nullopt;
}

std::optional<std::string> diff_path(std::string_view field, std::string_view prefix) {
    // Git ends a name that holds a space with a tab in "---" and "+++" lines.
    if (field.ends_with('\t')) field.remove_suffix(1);
    // Compared before the quotes are taken off, so only the bare word means that there is no file.
    if (field == "/dev/null") return std::nullopt;
    std::string path;
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
        field = field.substr(1, field.size() - 2);
        for (std::size_t i = 0; i < field.size(); ++i) {
            if (field[i] != '\\' || i + 1 == field.size()) {
                path += field[i];
                continue;
            }
            char c = field[++i];
            if (c >= '0' && c <= '7' && i + 2 < field.size()) {
                // Three octal digits are one byte: \303 is 3 * 64 + 0 * 8 + 3 = 195. A character
                // may take several such bytes (\303\251 is "é"), so decoding waits until the path
                // is whole.
                int value = (c - '0') * 64 + (field[i + 1] - '0') * 8 + (field[i + 2] - '0');
                path += static_cast<char>(value);
                i += 2;
            } else {
                path += unescape(c);
            }
        }
    } else {
        path = std::string(field);
    }
    // The prefix stands inside the quotes, so it can be checked only after unquoting.
    if (!path.starts_with(prefix)) return std::nullopt;
    return decode_lossy(std::string_view(path).substr(prefix.size()));
}

Diff parse_diff(std::string_view text) {
    Diff diff;
    // Split at line feeds only: a carriage return is part of a changed line.
    std::vector<std::string_view> lines = split(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::size_t i = 0;
    std::vector<std::string_view> stat;
    for (; i < lines.size() && !lines[i].starts_with("diff --git "); ++i) stat.push_back(lines[i]);
    while (!stat.empty() && stat.back().empty()) stat.pop_back();
    // Each line gets its line feed back, so a stat that is not empty ends with exactly one.
    for (std::string_view line : stat) diff.stat += std::string(line) + "\n";

    std::uint64_t old_line = 0, new_line = 0;
    for (; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.starts_with("diff --git ")) {
            diff.files.emplace_back();
            diff.files.back().header.emplace_back(line);
            // An empty new file has no "---" and "+++" lines, so the names are first taken from
            // here. Later header lines correct them: "new file mode" clears the old path, "deleted
            // file mode" the new one.
            git_header_paths(line, diff.files.back());
            continue;
        }
        if (diff.files.empty()) continue;
        FileDiff& file = diff.files.back();
        if (line.starts_with("@@ ")) {
            Hunk hunk{std::string(line), {}};
            if (!hunk_start(line, hunk)) continue;
            // Each hunk sets both counters afresh, because the lines between hunks are not shown.
            old_line = hunk.old_start;
            new_line = hunk.new_start;
            file.hunks.push_back(std::move(hunk));
            continue;
        }
        // Header lines are recognized only before the first hunk. After it, "--- x" is a removed
        // line whose text is "-- x", and must not replace the path.
        if (file.hunks.empty()) {
            file.header.emplace_back(line);
            if (line.starts_with("--- ")) file.old_path = diff_path(line.substr(4), "a/");
            else if (line.starts_with("+++ ")) file.new_path = diff_path(line.substr(4), "b/");
            else if (line.starts_with("rename from ")) file.old_path = diff_path(line.substr(12), "");
            else if (line.starts_with("rename to ")) file.new_path = diff_path(line.substr(10), "");
            else if (line.starts_with("new file mode ")) file.old_path.reset();
            else if (line.starts_with("deleted file mode ")) file.new_path.reset();
            continue;
        }
        DiffLine shown;
        // A line with nothing on it, not even the leading space, counts as an unchanged blank
        // line, which keeps the numbers after it right.
        char mark = line.empty() ? ' ' : line[0];
        shown.text = std::string(line.empty() ? line : line.substr(1));
        // Removed lines advance only the old counter, added ones only the new, unchanged ones
        // both. After "@@ -10,2 +10,2 @@", the lines " a", "-b", "+c" get old and new 10, old 11
        // and new 11. The "\" note about a missing final newline is no line of either file and
        // moves neither.
        switch (mark) {
            case '+': shown.kind = DiffLine::Added; shown.new_line = new_line++; break;
            case '-': shown.kind = DiffLine::Removed; shown.old_line = old_line++; break;
            case '\\': shown.kind = DiffLine::NoNewline; break;
            default:
                shown.old_line = old_line++;
                shown.new_line = new_line++;
                break;
        }
        file.hunks.back().lines.push_back(std::move(shown));
    }
    return diff;
}

}  // namespace quill::view
