// The advertisement parsers: the catalog of series and status's notes list,
// which read the same "ls-remote" text.

#include <map>
#include <string>

#include "check.h"
#include "lifecycle/catalog.h"
#include "lifecycle/names.h"
#include "review/verdict.h"

namespace quill::fuzz {
namespace {

/// The catalog as the rules read, written plainly: every kept reference with
/// the ID of its last line, then one pass in name order.
Catalog plain_catalog(std::string_view advertisement) {
    // Two passes are needed because a tag counts only if its "^{}" line is present, and that line
    // may come before or after it in the text.
    std::map<std::string, std::string> refs;
    for (std::string_view line : listing_lines(advertisement)) {
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        std::string ref(line.substr(tab + 1));
        if (ref.starts_with(kSeriesRefPrefix) || ref.starts_with(kReviewTagPrefix))
            refs[ref] = line.substr(0, tab);
    }
    Catalog out;
    for (const auto& [ref, id] : refs) {
        if (ref.starts_with(kSeriesRefPrefix)) {
            std::string name = ref.substr(kSeriesRefPrefix.size());
            // A name with a slash is dropped, but an empty one is kept as a series.
            if (name.find('/') == std::string::npos) out[name].head = id;
            continue;
        }
        std::string rest = ref.substr(kReviewTagPrefix.size());
        // The last "/v" splits name from number: "x/v1/v2" gives the name "x/v1", which its slash
        // then rules out. A peeled "x/v12^{}" gives the digits "12^{}", so it never becomes a
        // version itself.
        std::size_t at = rest.rfind("/v");
        if (at == std::string::npos) continue;
        std::string name = rest.substr(0, at), digits = rest.substr(at + 2);
        // Refusing a leading zero keeps out v0 and stops v01 and v1 from claiming the same number.
        if (name.find('/') != std::string::npos || digits.empty() || digits[0] == '0' ||
            digits.find_first_not_of("0123456789") != std::string::npos ||
            !refs.contains(ref + "^{}")) {
            continue;
        }
        Series& series = out[name];
        // Of two 20-digit strings the greater in text order is the greater number, so
        // 18446744073709551616 sets the flag while one less is still stored. Without this test
        // std::stoull would throw on the larger values.
        if (digits.size() > 20 || (digits.size() == 20 && digits > "18446744073709551615"))
            series.version_overflow = true;
        else
            series.versions[std::stoull(digits)] = id;
    }
    return out;
}

}  // namespace
}  // namespace quill::fuzz

// Compares catalog with the plain model, then checks properties of its result directly against the
// text. notes_list has no model here, so it is held to such properties alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    std::string_view advertisement = fuzz::text(data, size);
    Catalog plain = fuzz::plain_catalog(advertisement);
    Catalog got = catalog(advertisement);
    // Equal sizes, with every name of one found in the other, prove that both hold the same names.
    QUILL_CHECK(got.size() == plain.size());
    for (const auto& [name, series] : got) {
        auto it = plain.find(name);
        QUILL_CHECK(it != plain.end());
        QUILL_CHECK(series.head == it->second.head && series.versions == it->second.versions &&
                    series.version_overflow == it->second.version_overflow);
    }
    auto advertises = [&](std::string_view id, std::string_view ref) {
        return advertisement.find(std::string(id) + "\t" + std::string(ref)) != std::string_view::npos;
    };

    for (const auto& [name, series] : got) {
        QUILL_CHECK(name.find('/') == std::string::npos);
        // An entry needs a reason to exist: a series whose only tags lack a peeled line must not
        // appear at all.
        QUILL_CHECK(series.head || !series.versions.empty() || series.version_overflow);
        // The listing carries only IDs and reference names, so parsing it must leave this unset.
        QUILL_CHECK(!series.disposition);
        if (series.head) QUILL_CHECK(advertises(*series.head, std::string(kSeriesRefPrefix) + name));
        for (const auto& [number, tag] : series.versions) {
            QUILL_CHECK(number >= 1);
            // Printing the number gives back the exact reference name only because leading zeros
            // were refused.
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
