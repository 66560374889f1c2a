#include "view/html/events_memo.h"

#include "support/text.h"

namespace quill::html {
namespace {

constexpr std::string_view kHeader = "quill-site-events 1";
constexpr char kHex[] = "0123456789abcdef";

void put_text(std::string& out, std::string_view text) {
    out += " =";
    for (char c : text) {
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
    std::string out;
    for (std::size_t i = 1; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        if (i + 2 >= field.size()) return std::nullopt;
        auto digit = [](char h) -> int {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            return -1;
        };
        int high = digit(field[i + 1]), low = digit(field[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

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

}  // namespace

std::string format_event_memo(const EventMemo& memo) {
    std::string out(kHeader);
    out += '\n';
    for (const auto& [tip, tree] : memo.trees) {
        out += "R " + tip + "\n";
        for (const NoteOf& note : tree) {
            out += "E";
            put_text(out, note.object);
            out += " " + note.blob + "\n";
        }
    }
    for (const auto& [tip, commits] : memo.histories) {
        out += "T " + tip + "\n";
        for (const NotesCommit& c : commits) {
            out += "C " + c.id;
            put_when(out, c.when);
            put_text(out, c.author.name);
            put_text(out, c.author.email);
            out += '\n';
            for (const auto& [tag, blob] : c.notes) out += "N " + tag + " " + blob + "\n";
        }
    }
    for (const auto& [blob, facts] : memo.notes) {
        out += "B " + blob;
        put_text(out, facts.verdict);
        put_text(out, facts.summary);
        out += '\n';
    }
    for (const auto& [tag, facts] : memo.tags) {
        out += "G " + tag;
        if (facts.tagger) {
            put_when(out, facts.when);
            put_text(out, facts.tagger->name);
            put_text(out, facts.tagger->email);
        }
        put_text(out, facts.summary);
        out += '\n';
    }
    return out;
}

EventMemo parse_event_memo(std::string_view text) {
    EventMemo memo;
    if (!text.starts_with(std::string(kHeader) + "\n") || !text.ends_with('\n')) return {};
    std::vector<NotesCommit>* commits = nullptr;
    std::vector<NoteOf>* tree = nullptr;
    std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string_view> f = split(lines[i], ' ');
        if (f.size() == 3 && f[0] == "E") {
            std::optional<std::string> object = get_text(f[1]);
            if (!tree || !object || !is_object_id(f[2])) return {};
            tree->push_back({std::move(*object), std::string(f[2])});
            continue;
        }
        if (f.size() < 2 || f[0].size() != 1 || !is_object_id(f[1])) return {};
        std::string id(f[1]);
        switch (f[0][0]) {
        case 'R':
            if (f.size() != 2) return {};
            tree = &memo.trees[id];
            break;
        case 'T':
            if (f.size() != 2) return {};
            commits = &memo.histories[id];
            break;
        case 'C': {
            if (f.size() != 7 || !commits) return {};
            std::optional<view::When> when = get_when(f[2], f[3], f[4]);
            std::optional<std::string> name = get_text(f[5]), email = get_text(f[6]);
            if (!when || !name || !email) return {};
            NotesCommit c;
            c.id = id;
            c.author = {std::move(*name), std::move(*email)};
            c.when = std::move(*when);
            commits->push_back(std::move(c));
            break;
        }
        case 'N':
            if (f.size() != 3 || !commits || commits->empty() || !is_object_id(f[2])) return {};
            commits->back().notes.emplace_back(id, std::string(f[2]));
            break;
        case 'B': {
            std::optional<std::string> verdict, summary;
            if (f.size() != 4 || !(verdict = get_text(f[2])) || !(summary = get_text(f[3]))) return {};
            memo.notes[id] = {std::move(*verdict), std::move(*summary)};
            break;
        }
        case 'G': {
            TagFacts facts;
            std::optional<std::string> summary;
            if (f.size() == 8) {
                std::optional<view::When> when = get_when(f[2], f[3], f[4]);
                std::optional<std::string> name = get_text(f[5]), email = get_text(f[6]);
                if (!when || !name || !email) return {};
                facts.tagger = view::Person{std::move(*name), std::move(*email)};
                facts.when = std::move(*when);
                summary = get_text(f[7]);
            } else if (f.size() == 3) {
                summary = get_text(f[2]);
            }
            if (!summary) return {};
            facts.summary = std::move(*summary);
            memo.tags[id] = std::move(facts);
            break;
        }
        default:
            return {};
        }
    }
    // The tip each commit was reached from, as the log's %S gives it.
    for (auto& [tip, list] : memo.histories)
        for (NotesCommit& c : list) c.tip = tip;
    return memo;
}

}  // namespace quill::html
