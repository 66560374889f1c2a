// The "ls-tree -r" line parsers of status: which annotated object a note
// path names, and which blob the entry holds.

#include <string>

#include "check.h"
#include "review/verdict.h"
#include "support/text.h"
#include "support/unicode.h"

// Splits the input into lines and sends each through note_entry, then passes the entry's meta part
// on to note_blob. A line gives an entry exactly when it holds a tab.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    for (std::string_view line : split_lines(fuzz::text(data, size))) {
        std::optional<NoteEntry> entry = note_entry(line);
        QUILL_CHECK(entry.has_value() == (line.find('\t') != std::string_view::npos));
        if (!entry) continue;
        QUILL_CHECK(entry->meta.find('\t') == std::string_view::npos);
        QUILL_CHECK(entry->key.find('/') == std::string::npos);
        // As meta itself holds no tab, this fixes the cut at the first tab of the line.
        QUILL_CHECK(line.starts_with(std::string(entry->meta) + "\t"));

        Result<std::string_view> blob = note_blob(entry->meta);
        if (!blob) {
            QUILL_CHECK(blob.error().message() == "invalid note entry");
            // The blob lookup may fail only when meta is nothing but white space.
            QUILL_CHECK(trim_white_space(entry->meta).empty());
            continue;
        }
        QUILL_CHECK(!blob->empty());
        QUILL_CHECK(entry->meta.find(*blob) != std::string_view::npos);
        // The walk goes by code point because Unicode white space can take several bytes, such as
        // U+3000 with three.
        for (std::string_view rest = *blob; !rest.empty();) {
            CodePoint c = first_code_point(rest);
            QUILL_CHECK(!unicode::is_white_space(c.value));
            rest.remove_prefix(c.length);
        }
    }
    return 0;
}
