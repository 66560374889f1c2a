// git-quill-view's readers of what git writes: a diff and the inline
// comments of a note on it, the quotation a reviewer edits, a tag object, a log. The input is cut at its
// first NUL byte into a diff and a note (a tag object and a log too).

#include <string>

#include "check.h"
#include "view/inline.h"
#include "view/objects_text.h"
#include "view/quote.h"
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
    // A comment sits on a line the diff shows, one on no line does not; a
    // note line is in at most one place: a comment, one on no line, or the text.
    for (const InlineComment& c : review.comments) QUILL_CHECK(shown(diff, c));
    for (const InlineComment& c : review.elsewhere) QUILL_CHECK(!shown(diff, c));
    std::size_t lines = 1 + static_cast<std::size_t>(std::count(note.begin(), note.end(), '\n'));
    std::size_t text_lines = review.text.empty() ? 0 : 1 + std::count(review.text.begin(), review.text.end(), '\n');
    QUILL_CHECK(review.comments.size() + review.elsewhere.size() + text_lines <= lines);

    // The quotation of a version on this diff, edited by the note written at
    // its end: whatever comes back names lines that the diff shows.
    VersionView view;
    view.diff = diff;
    Quoted quoted = quote_version(view);
    std::string edited = quoted_file(quoted) + std::string(note);
    QUILL_CHECK(reply_of(quoted_file(quoted), quoted).empty());
    Review back = split_note(reply_of(edited, quoted), diff);
    for (const InlineComment& c : back.comments) QUILL_CHECK(shown(diff, c));

    (void)parse_tag(input);
    (void)parse_log(input);
    (void)fast_forward_base(input);
    std::string shown = shown_field(input);
    QUILL_CHECK(shown.find('\x1b') == std::string::npos && shown.find('\n') == std::string::npos);
    return 0;
}
