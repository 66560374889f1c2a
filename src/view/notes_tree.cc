#include "view/notes_tree.h"

#include <algorithm>

#include "support/text.h"

namespace quill::view {
namespace {

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace

std::optional<TreeEntry> tree_entry(std::string_view raw, std::string_view name,
                                    std::size_t id_bytes) {
    while (!raw.empty()) {
        std::size_t space = raw.find(' ');
        std::size_t nul = raw.find('\0');
        if (space == std::string_view::npos || nul == std::string_view::npos || space > nul ||
            raw.size() < nul + 1 + id_bytes)
            return std::nullopt;
        if (raw.substr(space + 1, nul - space - 1) == name)
            return TreeEntry{std::string(raw.substr(0, space)), hex(raw.substr(nul + 1, id_bytes))};
        raw.remove_prefix(nul + 1 + id_bytes);
    }
    return std::nullopt;
}

std::optional<CommitFields> parse_commit(std::string_view raw) {
    CommitFields fields;
    for (std::string_view line : split(raw, '\n')) {
        if (line.empty()) break;
        if (line.starts_with("tree ") && fields.tree.empty()) fields.tree = std::string(line.substr(5));
        else if (line.starts_with("parent ")) fields.parents.emplace_back(line.substr(7));
        else if (line.starts_with("author ") && !fields.author) fields.author = parse_identity(line.substr(7));
    }
    if (!is_object_id(fields.tree)) return std::nullopt;
    for (const std::string& parent : fields.parents)
        if (!is_object_id(parent)) return std::nullopt;
    return fields;
}

std::string_view added_text(std::string_view before, std::string_view after) {
    if (!before.empty() && after.starts_with(before)) after.remove_prefix(before.size());
    while (after.starts_with('\n') || after.starts_with("\r\n"))
        after.remove_prefix(after.starts_with('\n') ? 1 : 2);
    return after;
}

Result<std::optional<std::string>> NotesTrees::entry(const std::string& tree, std::string_view name,
                                                     std::string_view kind) {
    auto key = std::make_pair(tree, std::string(name));
    if (auto known = entries_.find(key); known != entries_.end()) return known->second;
    // The same tree is mostly asked for several names in a row.
    if (last_tree_ != tree) {
        last_raw_ = TRY(reader_.raw(tree, "tree"));
        last_tree_ = tree;
    }
    std::optional<std::string> found;
    if (last_raw_) {
        std::optional<TreeEntry> e = tree_entry(*last_raw_, name, tree.size() / 2);
        bool is_tree = e && e->mode == "40000";
        if (e && (kind == "tree") == is_tree) found = e->id;
    }
    entries_.emplace(std::move(key), found);
    return found;
}

Result<CommitFields> NotesTrees::commit(std::string_view id) {
    Excerpt raw = TRY(reader_.excerpt(id, "commit", kTextLimit));
    std::optional<CommitFields> fields = parse_commit(raw.text);
    if (!fields) return fail(fill("invalid notes commit {}", {id}));
    return std::move(*fields);
}

Result<std::optional<std::string>> NotesTrees::note_blob(std::string_view commit_id,
                                                         std::string_view tag) {
    auto known = trees_of_.find(commit_id);
    if (known == trees_of_.end())
        known = trees_of_.emplace(std::string(commit_id), TRY(commit(commit_id)).tree).first;
    std::string tree = known->second;
    // Each level holds the rest of the name as a note, or its next two digits
    // as a folder.
    for (std::size_t at = 0; at + 2 < tag.size(); at += 2) {
        if (std::optional<std::string> blob = TRY(entry(tree, tag.substr(at), "blob"))) return blob;
        std::optional<std::string> folder = TRY(entry(tree, tag.substr(at, 2), "tree"));
        if (!folder) return std::nullopt;
        tree = std::move(*folder);
    }
    return std::nullopt;
}

Result<const NoteText*> NotesTrees::note(std::string_view blob) {
    auto known = notes_.find(blob);
    if (known == notes_.end()) {
        Excerpt read = TRY(reader_.excerpt(blob, "blob", kTextLimit));
        NoteText text{std::move(read.text), std::nullopt};
        if (read.cut) text.size = read.size;
        known = notes_.emplace(std::string(blob), std::move(text)).first;
    }
    return &known->second;
}

Result<std::vector<NoteChange>> NotesTrees::history(std::string_view tip,
                                                    const std::vector<std::string>& tags) {
    std::vector<NoteChange> changes;
    auto blobs_at = [&](std::string_view commit_id) -> Result<std::vector<std::optional<std::string>>> {
        std::vector<std::optional<std::string>> out;
        for (const std::string& tag : tags) out.push_back(TRY(note_blob(commit_id, tag)));
        return out;
    };
    auto any = [](const std::vector<std::optional<std::string>>& blobs) {
        return std::any_of(blobs.begin(), blobs.end(), [](const auto& b) { return b.has_value(); });
    };
    std::string at(tip);
    std::vector<std::optional<std::string>> now = TRY(blobs_at(at));
    while (any(now)) {
        CommitFields fields = TRY(commit(at));
        std::vector<std::optional<std::string>> before(tags.size());
        if (!fields.parents.empty()) before = TRY(blobs_at(fields.parents.front()));
        for (std::size_t i = 0; i < tags.size(); ++i) {
            if (!now[i] || now[i] == before[i]) continue;
            std::string after = TRY(note(*now[i]))->text;
            std::string earlier = before[i] ? TRY(note(*before[i]))->text : std::string();
            std::string added(added_text(earlier, after));
            changes.push_back({tags[i], at, fields.author, std::move(after), std::move(added)});
        }
        if (fields.parents.empty()) break;
        at = fields.parents.front();
        now = std::move(before);
    }
    std::reverse(changes.begin(), changes.end());
    return changes;
}

}  // namespace quill::view
