/*
 * Turns the event memo into text and back, and keeps that text in the site's folder as one main
 * file and a file per notes tip. The put_ functions and the readers mirror each other field by
 * field, so a change to one side needs the other and a new header number. Writing goes through
 * format_event_memo, which makes the tip files first, because doing so marks the note facts that
 * the main file can then leave out. Reading goes through each_line, which hands split lines to a
 * callback and stops at the first one refused; a refusal costs the whole memo in the main file,
 * but one tip in a tip file.
 */
#include "view/html/events_memo.h"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include "support/files.h"
#include "support/text.h"

namespace quill::html {
namespace fs = std::filesystem;
namespace {

// Compared byte for byte when reading, so text under another number is refused as a whole and its
// facts are read from git again.
constexpr std::string_view kHeader = "quill-site-events 2\n";
constexpr std::string_view kTipHeader = "quill-site-tip 1\n";
constexpr char kHex[] = "0123456789abcdef";

/// is_object_id() for the memo's tens of thousands of IDs, by a table.
bool object_id(std::string_view id) {
    static constexpr auto kDigit = [] {
        std::array<bool, 256> digit{};
        for (char c : std::string_view("0123456789abcdefABCDEF")) digit[static_cast<unsigned char>(c)] = true;
        return digit;
    }();
    // Git's IDs have 40 hex digits with SHA-1 and 64 with SHA-256.
    if (id.size() != 40 && id.size() != 64) return false;
    bool all = true;
    for (char c : id) all &= kDigit[static_cast<unsigned char>(c)];
    return all;
}

void put_text(std::string& out, std::string_view text) {
    // The space parts this from the field before, and '=' keeps an empty text visible as a field.
    // "Fix 5%" becomes " =Fix%205%25". Spaces and line ends must be coded, since they part fields
    // and lines.
    out += " =";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they are written as they are, which leaves UTF-8 text readable.
        auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7f || c == '%') {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
}

std::optional<std::string> get_text(std::string_view field) {
    if (!field.starts_with('=')) return std::nullopt;
    field.remove_prefix(1);
    // Most texts hold nothing to decode.
    if (field.find('%') == std::string_view::npos) return std::string(field);
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        // Two characters must follow the '%'. In "a%2" the sign is at 1 and the size is 3, so 1 +
        // 2 >= 3 refuses it.
        if (i + 2 >= field.size()) return std::nullopt;
        // Capital letters are refused, as put_text writes small ones.
        auto digit = [](char h) -> int {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            return -1;
        };
        int high = digit(field[i + 1]), low = digit(field[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%25" gives 2 * 16 + 5 = 37, the '%' itself. The index then skips the two digits, and
        // the loop's own step moves past the sign.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Adds three fields, seconds, offset and ISO text, which get_when takes back in the same order.
void put_when(std::string& out, const view::When& when) {
    out += ' ';
    out += std::to_string(when.seconds);
    out += ' ';
    out += std::to_string(when.offset_minutes);
    put_text(out, when.iso);
}

std::optional<view::When> get_when(std::string_view seconds, std::string_view offset,
                                   std::string_view iso) {
    view::When when;
    // The numbers are parsed unsigned, so a sign is taken off first and put back at the end:
    // offset "-90" is read as 90 and becomes -90 minutes. More than a day's 1440 minutes either
    // way is refused.
    bool minus = seconds.starts_with('-');
    Result<std::uint64_t> s = parse_u64(minus ? seconds.substr(1) : seconds);
    bool west = offset.starts_with('-');
    Result<std::uint64_t> o = parse_u64(west ? offset.substr(1) : offset);
    std::optional<std::string> text = get_text(iso);
    if (!s || !o || !text || *o > 24 * 60) return std::nullopt;
    when.seconds = static_cast<std::int64_t>(*s) * (minus ? -1 : 1);
    when.offset_minutes = static_cast<int>(*o) * (west ? -1 : 1);
    when.iso = std::move(*text);
    return when;
}

// Serves the main file and the tip files alike. The filed mark is not written: the reader sets it
// by the kind of file the line came from.
void put_facts(std::string& out, std::string_view blob, const NoteFacts& facts) {
    out += "B ";
    out += blob;
    put_text(out, facts.verdict);
    put_text(out, facts.summary);
    out += '\n';
}

/// The fields of a line, parted by one space, as views: a memo's tens of
/// thousands of lines are split without a vector each.
struct Fields {
    // The longest line, a tag with its tagger, has eight fields. This must grow with any longer
    // kind of line.
    static constexpr std::size_t kMost = 8;
    std::string_view at[kMost];
    std::size_t size = 0;  ///< kMost + 1 when there are more
};

Fields fields_of(std::string_view line) {
    Fields f;
    while (true) {
        std::size_t space = line.find(' ');
        // Reached with eight fields stored and more text to come. The size of 9 fits no kind of
        // line, so the callers' size tests refuse it. Two spaces in a row give an empty field, not
        // one parting.
        if (f.size == Fields::kMost) {
            f.size = Fields::kMost + 1;
            return f;
        }
        f.at[f.size++] = line.substr(0, space);
        if (space == std::string_view::npos) return f;
        line.remove_prefix(space + 1);
    }
}

/// Calls LINE(fields) for each line of TEXT after its HEADER; false when
/// TEXT lacks either or LINE refuses one.
template <class Line>
bool each_line(std::string_view text, std::string_view header, Line line) {
    // The closing newline also shows that the last line was not cut short, and it means the find
    // below always has an end to return. A header with no lines after it is accepted.
    if (!text.starts_with(header) || !text.ends_with('\n')) return false;
    for (std::size_t at = header.size(); at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (!line(fields_of(text.substr(at, end - at)))) return false;
        at = end + 1;
    }
    return true;
}

/// "B BLOB =VERDICT =FIRSTLINE" into NOTES.
bool get_facts(const Fields& f, std::map<std::string, NoteFacts, std::less<>>& notes, bool filed) {
    std::optional<std::string> verdict, summary;
    if (f.size != 4 || !(verdict = get_text(f.at[2])) || !(summary = get_text(f.at[3]))) return false;
    // The callers have already checked that the second field is an object ID. A later line for the
    // same blob replaces the earlier one.
    notes.insert_or_assign(std::string(f.at[1]), NoteFacts{std::move(*verdict), std::move(*summary), filed});
    return true;
}

/// What one tip file holds.
struct TipFile {
    // Optional, so that an empty tree or history, whose opening line was seen, differs from one
    // that was missing; parse_tip accepts the first and refuses the second.
    std::optional<std::vector<NoteOf>> tree;
    std::optional<std::vector<NotesCommit>> history;
    std::map<std::string, NoteFacts, std::less<>> notes;
};

// Works as a small state machine: R opens the tree, E adds to it, T closes it and opens the
// history, C adds a commit and N a note to the latest commit. A line out of this order makes the
// whole file be refused. TIP must match the R and T lines, so a file cannot serve for another tip.
std::optional<TipFile> parse_tip(std::string_view text, std::string_view tip) {
    TipFile out;
    bool ok = each_line(text, kTipHeader, [&](const Fields& f) {
        // Taken before the common test below, because the second field is a coded text here and
        // not a bare ID.
        if (f.size == 3 && f.at[0] == "E") {
            std::optional<std::string> object = get_text(f.at[1]);
            if (!out.tree || out.history || !object || !object_id(f.at[2])) return false;
            out.tree->push_back({std::move(*object), std::string(f.at[2])});
            return true;
        }
        if (f.size < 2 || f.at[0].size() != 1 || !object_id(f.at[1])) return false;
        switch (f.at[0][0]) {
        case 'R':
            if (f.size != 2 || f.at[1] != tip || out.tree || out.history) return false;
            out.tree.emplace();
            // The number of lines is never less than that of the notes, so the list does not grow
            // step by step.
            out.tree->reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
            return true;
        case 'T':
            if (f.size != 2 || f.at[1] != tip || out.history) return false;
            out.history.emplace();
            return true;
        case 'C': {
            if (f.size != 7 || !out.history) return false;
            std::optional<view::When> when = get_when(f.at[2], f.at[3], f.at[4]);
            std::optional<std::string> name = get_text(f.at[5]), email = get_text(f.at[6]);
            if (!when || !name || !email) return false;
            NotesCommit& c = out.history->emplace_back();
            c.id = std::string(f.at[1]);
            // Not in the C line: the commits of one file share its tip.
            c.tip = std::string(tip);
            c.author = {std::move(*name), std::move(*email)};
            c.when = std::move(*when);
            return true;
        }
        case 'N':
            if (f.size != 3 || !out.history || out.history->empty() || !object_id(f.at[2])) return false;
            out.history->back().notes.emplace_back(std::string(f.at[1]), std::string(f.at[2]));
            return true;
        case 'B':
            return get_facts(f, out.notes, true);
        default:
            return false;
        }
    });
    if (!ok || !out.tree || !out.history) return std::nullopt;
    return out;
}

// The tip must have both a tree and a history in the memo, as both are used here without a test;
// format_event_memo sees to that.
std::string format_tip(std::string_view tip, EventMemo& memo) {
    std::string out(kTipHeader);
    auto tree = memo.trees.find(tip);
    auto history = memo.histories.find(tip);
    out += "R ";
    out += tip;
    out += '\n';
    for (const NoteOf& note : tree->second) {
        out += "E";
        put_text(out, note.object);
        out += ' ';
        out += note.blob;
        out += '\n';
    }
    out += "T ";
    out += tip;
    out += '\n';
    // Writes a blob's facts once however many notes share it, and in sorted order, so that equal
    // contents give equal bytes and with them the same file name.
    std::set<std::string_view> blobs;
    for (const NotesCommit& c : history->second) {
        out += "C ";
        out += c.id;
        put_when(out, c.when);
        put_text(out, c.author.name);
        put_text(out, c.author.email);
        out += '\n';
        for (const auto& [tag, blob] : c.notes) {
            out += "N ";
            out += tag;
            out += ' ';
            out += blob;
            out += '\n';
            blobs.insert(blob);
        }
    }
    for (std::string_view blob : blobs) {
        auto facts = memo.notes.find(blob);
        // A blob that could not be read has no facts yet. If they are learnt later, they go into
        // the main file and this tip file stays as it is.
        if (facts == memo.notes.end()) continue;
        put_facts(out, blob, facts->second);
        facts->second.filed = true;
    }
    return out;
}

/// FNV-1a, 64 bits, in hexadecimal: a tip file's name follows its bytes.
std::string hash_of(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    std::string out;
    // Sixteen digits from the highest down, leading zeros included: 0x1f ends a row of fourteen
    // zeros. tip_file_name asks for exactly this length.
    for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(hash >> shift) & 15];
    return out;
}

/// A name a tip file can have: "TIP-HASH", nothing that leaves the folder.
bool tip_file_name(std::string_view name) {
    std::size_t dash = name.find('-');
    // With a 40-digit tip the dash is at 40 and the name has 57 characters: 57 - 40 - 1 = 16 for
    // the hash.
    return dash != std::string_view::npos && object_id(name.substr(0, dash)) &&
           name.size() - dash - 1 == 16 && is_hex(name.substr(dash + 1));
}

/// The tip files' folder; none where it is a symbolic link: as for the
/// pages, nothing is read, written or removed through one.
std::optional<fs::path> tips_folder(const fs::path& dir) {
    fs::path folder = dir / kEventsFolder;
    std::error_code code;
    // symlink_status looks at the link itself, where status would follow it. A folder that does
    // not exist yet is no link, so its path is returned.
    if (fs::is_symlink(fs::symlink_status(folder, code))) return std::nullopt;
    return folder;
}

}  // namespace

EventMemoText format_event_memo(EventMemo& memo) {
    EventMemoText out;
    // Only tips with both their tree and their history have a file.
    std::erase_if(memo.files, [&](const auto& file) {
        return !memo.trees.contains(file.first) || !memo.histories.contains(file.first);
    });
    for (const auto& [tip, tree] : memo.trees) {
        // A tip that has a file is not formatted again; whoever changes its tree or history must
        // drop its entry in files, as learn_histories does when it logs the whole again.
        if (!memo.histories.contains(tip) || memo.files.contains(tip)) continue;
        std::string text = format_tip(tip, memo);
        std::string name = tip + "-" + hash_of(text);
        memo.files.emplace(tip, name);
        out.tips.emplace_back(std::move(name), std::move(text));
    }
    std::string& main = out.main;
    main = kHeader;
    for (const auto& [tip, name] : memo.files) main += "F " + tip + " " + name + "\n";
    for (const auto& [blob, facts] : memo.notes)
        if (!facts.filed) put_facts(main, blob, facts);
    for (const auto& [tag, facts] : memo.tags) {
        main += "G ";
        main += tag;
        // Makes the line eight fields long with a tagger and three without, which is how the
        // reader tells them apart.
        if (facts.tagger) {
            put_when(main, facts.when);
            put_text(main, facts.tagger->name);
            put_text(main, facts.tagger->email);
        }
        put_text(main, facts.summary);
        main += '\n';
    }
    return out;
}

EventMemo parse_event_memo(std::string_view main,
                           const std::function<std::optional<std::string>(std::string_view)>& tip_file) {
    EventMemo memo;
    std::vector<std::pair<std::string_view, std::string_view>> files;
    bool ok = each_line(main, kHeader, [&](const Fields& f) {
        if (f.size < 2 || f.at[0].size() != 1 || !object_id(f.at[1])) return false;
        switch (f.at[0][0]) {
        case 'F':
            // The name must begin with the tip it is listed for, and tip_file_name allows it no
            // path separator before it is joined to the folder.
            if (f.size != 3 || !tip_file_name(f.at[2]) || !f.at[2].starts_with(f.at[1])) return false;
            files.emplace_back(f.at[1], f.at[2]);
            return true;
        case 'B':
            return get_facts(f, memo.notes, false);
        case 'G': {
            TagFacts facts;
            std::optional<std::string> summary;
            if (f.size == 8) {
                std::optional<view::When> when = get_when(f.at[2], f.at[3], f.at[4]);
                std::optional<std::string> name = get_text(f.at[5]), email = get_text(f.at[6]);
                if (!when || !name || !email) return false;
                facts.tagger = view::Person{std::move(*name), std::move(*email)};
                facts.when = std::move(*when);
                summary = get_text(f.at[7]);
            } else if (f.size == 3) {
                summary = get_text(f.at[2]);
            }
            // Also catches a line of neither three nor eight fields, as the summary is then never
            // set.
            if (!summary) return false;
            facts.summary = std::move(*summary);
            memo.tags.insert_or_assign(std::string(f.at[1]), std::move(facts));
            return true;
        }
        default:
            return false;
        }
    });
    // Tip files are opened after the main text has passed as a whole, so a bad line there costs no
    // further reading.
    if (!ok) return {};
    for (const auto& [tip, name] : files) {
        // A tip file that is gone or spoilt: that tip is read again.
        std::optional<std::string> text = tip_file(name);
        std::optional<TipFile> file = text ? parse_tip(*text, tip) : std::nullopt;
        if (!file) {
            // Has the main file written again, without the name that led nowhere.
            memo.changed = true;
            continue;
        }
        std::string key(tip);
        memo.trees.insert_or_assign(key, std::move(*file->tree));
        memo.histories.insert_or_assign(key, std::move(*file->history));
        memo.files.insert_or_assign(key, std::string(name));
        // Facts from a tip file replace those of the same blob from the main file and bring the
        // filed mark, so the next main file leaves them out.
        for (auto& [blob, facts] : file->notes) memo.notes.insert_or_assign(blob, std::move(facts));
    }
    return memo;
}

EventMemo read_event_memo(const fs::path& dir) {
    std::optional<fs::path> folder = tips_folder(dir);
    std::optional<std::string> main = read_bytes(dir / kEventsFile);
    if (!main || !folder) return {};
    return parse_event_memo(*main, [&](std::string_view name) -> std::optional<std::string> {
        return read_bytes(*folder / name);
    });
}

Result<> keep_event_memo(const fs::path& dir, EventMemo& memo) {
    std::optional<fs::path> tips = tips_folder(dir);
    // Counts as success: without a usable folder the site merely goes without a memo.
    if (!tips) return {};
    const fs::path& folder = *tips;
    EventMemoText text = format_event_memo(memo);
    // An error returns from here before the removal below, so the tip files named by the earlier
    // main file are still there.
    for (const auto& [name, tip] : text.tips) TRY(write_replacing(folder / name, tip));
    TRY(write_replacing(dir / kEventsFile, text.main));
    // Last: what the memo no longer names, and what a run that died left.
    std::set<std::string_view> named;
    for (const auto& [tip, name] : memo.files) named.insert(name);
    std::error_code code;
    // Collected first and removed afterwards, so that the folder does not change while it is being
    // listed. A failed removal is ignored: the file is still unnamed the next time this runs.
    std::vector<fs::path> gone;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, code))
        if (!named.contains(entry.path().filename().string())) gone.push_back(entry.path());
    for (const fs::path& file : gone) fs::remove(file, code);
    return {};
}

}  // namespace quill::html
