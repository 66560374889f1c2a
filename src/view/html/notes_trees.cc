/*
 * Turns notes commits into flat lists of annotated object and blob. read_notes_trees takes the
 * root tree from each commit's text, then walks all tips' trees together, breadth first, with one
 * batched read per depth. parse_tree splits each raw tree; folders go into the next level and
 * files into the result of the tip that owns them. A failed read or malformed object ends the
 * whole call with an error.
 */
#include "view/html/notes_trees.h"

#include <set>

#include "support/text.h"

namespace quill::html {
namespace {

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, since a negative char from 0x80 up would index before the table.
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

/// A tree still to read: whose notes it holds and the path above it.
struct Pending {
    // Index into tips, out and plain.
    std::size_t owner;
    std::string prefix;
    std::string id;
};

}  // namespace

// The mode and name are views into raw, which must outlive the entries; only the id is copied.
std::optional<std::vector<TreeEntry>> parse_tree(std::string_view raw, std::size_t id_size) {
    std::vector<TreeEntry> out;
    while (!raw.empty()) {
        std::size_t space = raw.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        std::size_t nul = raw.find('\0', space);
        // The id is raw bytes that may contain NUL or spaces, so it is measured, not searched for:
        // "100644 ab", NUL and 20 bytes take 30.
        if (nul == std::string_view::npos || raw.size() < nul + 1 + id_size) return std::nullopt;
        out.push_back({raw.substr(0, space), raw.substr(space + 1, nul - space - 1),
                       hex(raw.substr(nul + 1, id_size))});
        raw.remove_prefix(nul + 1 + id_size);
    }
    return out;
}

Result<std::vector<std::vector<NoteOf>>> read_notes_trees(const std::vector<std::string_view>& tips,
                                                          Objects& reader,
                                                          std::vector<bool>* regular) {
    std::vector<std::vector<NoteOf>> out(tips.size());
    std::vector<bool> plain(tips.size(), true);
    std::vector<Pending> level;
    std::vector<Result<std::string>> commits = TRY(reader.read_many(tips, "commit"));
    for (std::size_t i = 0; i < tips.size(); ++i) {
        if (!commits[i]) return std::unexpected(commits[i].error());
        std::string_view raw = *commits[i];
        if (!raw.starts_with("tree ")) return fail("invalid notes commit " + std::string(tips[i]));
        std::string_view tree = raw.substr(5, raw.find('\n') - 5);
        if (!is_hex(tree)) return fail("invalid notes commit " + std::string(tips[i]));
        level.push_back({i, "", std::string(tree)});
    }
    while (!level.empty()) {
        std::vector<std::string_view> ids;
        for (const Pending& p : level) ids.push_back(p.id);
        std::vector<Result<std::string>> trees = TRY(reader.read_many(ids, "tree", true));
        std::vector<Pending> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            if (!trees[i]) return std::unexpected(trees[i].error());
            // Two hex digits a byte: a 40-digit id gives 20.
            std::optional<std::vector<TreeEntry>> entries =
                parse_tree(*trees[i], level[i].id.size() / 2);
            if (!entries) return fail("invalid notes tree " + level[i].id);
            for (const TreeEntry& e : *entries) {
                // Joined without a slash, so folder "ab" and file "cdef" give "abcdef".
                std::string path = level[i].prefix + std::string(e.name);
                bool folder = e.mode == "40000";
                if (folder) next.push_back({level[i].owner, path, e.id});
                else if (e.mode == "100644" || e.mode == "100755")
                    out[level[i].owner].push_back({path, e.id});
                // Folders of other lengths are still walked and other modes skipped; both only
                // clear the flag.
                if (folder ? e.name.size() != 2 : e.mode != "100644" && e.mode != "100755")
                    plain[level[i].owner] = false;
            }
        }
        level = std::move(next);
    }
    if (regular) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::set<std::string_view> objects;
            // "ab/cd" and "abcd" join to one object; both notes stay listed.
            for (const NoteOf& note : out[i])
                if (!objects.insert(note.object).second) plain[i] = false;
        }
        *regular = std::move(plain);
    }
    return out;
}

}  // namespace quill::html
