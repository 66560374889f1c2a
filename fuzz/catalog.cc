// The advertisement parsers: the catalog of series and status's notes list,
// which read the same "ls-remote" text.

#include <string>

#include "check.h"
#include "lifecycle/catalog.h"
#include "lifecycle/names.h"
#include "review/verdict.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    std::string_view advertisement = fuzz::text(data, size);
    auto advertises = [&](std::string_view id, std::string_view ref) {
        return advertisement.find(std::string(id) + "\t" + std::string(ref)) != std::string_view::npos;
    };

    for (const auto& [name, series] : catalog(advertisement)) {
        QUILL_CHECK(name.find('/') == std::string::npos);
        QUILL_CHECK(series.head || !series.versions.empty() || series.version_overflow);
        QUILL_CHECK(!series.disposition);
        if (series.head) QUILL_CHECK(advertises(*series.head, std::string(kSeriesRefPrefix) + name));
        for (const auto& [number, tag] : series.versions) {
            QUILL_CHECK(number >= 1);
            std::string ref = std::string(kReviewTagPrefix) + name + "/v" + std::to_string(number);
            QUILL_CHECK(advertises(tag, ref));
            QUILL_CHECK(advertisement.find(ref + "^{}") != std::string_view::npos);
        }
    }

    for (const NotesTip& note : notes_list(advertisement)) {
        QUILL_CHECK(note.tip.find('\t') == std::string_view::npos);
        QUILL_CHECK(note.tip.find('\n') == std::string_view::npos);
        QUILL_CHECK(!note.reviewer.ends_with("^{}"));
        QUILL_CHECK(advertises(note.tip, std::string(kNotesRefPrefix) + std::string(note.reviewer)));
    }
    return 0;
}
