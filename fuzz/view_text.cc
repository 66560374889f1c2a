// git-quill-view's readers of what git writes: a diff and the inline
// comments of a note on it, a tag object, a log. The input is cut at its
// first NUL byte into a diff and a note (a tag object and a log too).

#include <string>

#include "check.h"
#include "view/inline.h"
#include "view/objects_text.h"
#include "view/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::view;
    std::string_view input = quill::fuzz::text(data, size);
    std::size_t cut = std::min(input.find('\0'), input.size());
    std::string_view diff_text = input.substr(0, cut);
    std::string_view note = cut < input.size() ? input.substr(cut + 1) : std::string_view();

    Diff diff = parse_diff(diff_text);
    for (const FileDiff& file : diff.files) {
        QUILL_CHECK(!file.header.empty() && file.header[0].starts_with("diff --git "));
        for (const Hunk& hunk : file.hunks) {
            QUILL_CHECK(hunk.header.starts_with("@@ -"));
            for (const DiffLine& line : hunk.lines) {
                QUILL_CHECK(line.kind != DiffLine::Added || (line.new_line && !line.old_line));
                QUILL_CHECK(line.kind != DiffLine::Removed || (line.old_line && !line.new_line));
            }
        }
    }
    Review review = split_note(note, diff);
    QUILL_CHECK(review.note == note);
    // Every line of the note is an inline comment or a line of the text; an
    // empty text holds no line or one empty line.
    std::size_t lines = 1 + static_cast<std::size_t>(std::count(note.begin(), note.end(), '\n'));
    std::size_t comments = review.comments.size();
    if (review.text.empty()) {
        QUILL_CHECK(comments == lines || comments + 1 == lines);
    } else {
        QUILL_CHECK(comments + 1 + std::count(review.text.begin(), review.text.end(), '\n') == lines);
    }

    (void)parse_tag(input);
    (void)parse_log(input);
    (void)fast_forward_base(input);
    std::string shown = shown_field(input);
    QUILL_CHECK(shown.find('\x1b') == std::string::npos && shown.find('\n') == std::string::npos);
    return 0;
}
