#pragma once

// Every reviewer's notes tree read in this process, through the one object
// reader, instead of a "git ls-tree" child per reviewer: the commits, then
// the trees a level at a time, each level in one run of questions.

#include <string>
#include <string_view>
#include <vector>

#include "git/objects.h"
#include "support/error.h"

namespace quill::html {

/// One note: the annotated object (the path without its fan-out) and the
/// note's blob.
struct NoteOf {
    std::string object;
    std::string blob;
};

/// The notes of each commit in TIPS, in the same order. With REGULAR: for
/// each, whether its tree holds nothing but notes in folders of two
/// characters, each object once, so that a lookup by path finds exactly
/// what is listed.
Result<std::vector<std::vector<NoteOf>>> read_notes_trees(const std::vector<std::string_view>& tips,
                                                          Objects& reader,
                                                          std::vector<bool>* regular = nullptr);

/// The entries of a raw tree object: mode, name and hex object ID; absent
/// when it does not parse. ID_SIZE: 20 (SHA-1) or 32 (SHA-256) bytes. Pure.
struct TreeEntry {
    std::string_view mode;
    std::string_view name;
    std::string id;
};
std::optional<std::vector<TreeEntry>> parse_tree(std::string_view raw, std::size_t id_size);

}  // namespace quill::html
