/*
 * Prints the published review state of one component: the latest version, the verdicts on each
 * version's tag, and the disposition once the series is closed. A single advertisement feeds both
 * the catalog and the notes list, and its text must stay alive because the notes borrow from it.
 * The objects it names are fetched before the series and the notes are read from them.
 */
#include <vector>

#include "git/objects.h"
#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/catalog.h"
#include "lifecycle/names.h"
#include "review/commands.h"
#include "review/verdict.h"
#include "support/text.h"

namespace quill {

Result<> status(std::string_view name) {
    TRY(component(name));
    std::string advertisement = TRY(advertised(name, true));
    Catalog all = catalog(advertisement);
    auto it = all.find(name);
    if (it == all.end()) return fail("no published reviews");
    std::vector<NotesTip> notes = notes_list(advertisement);

    // Views into the catalog entry are collected and used here, before the entry is moved into the
    // series below.
    std::vector<std::string_view> wanted;
    if (it->second.head) wanted.push_back(*it->second.head);
    for (const NotesTip& note : notes) wanted.push_back(note.tip);
    TRY(fetch_oids(wanted));

    Objects reader = TRY(Objects::open());
    Series series = TRY(Series::load(std::move(it->second), name, &reader));
    TRY(emit(fill("latest published: {}/v{}\n", {name, decimal(series.latest())})));

    VerdictMap found = TRY(verdicts(series, notes, reader));
    for (const auto& [number, tag] : series.versions) {
        // The unchecked find holds because verdicts() makes an entry for every version's tag, even
        // one without notes.
        const std::vector<std::string>& given = found.find(tag)->second;
        std::string shown = given.empty() ? "none recorded" : join(given, "; ");
        TRY(emit(fill("verdict {}/v{} {}: {}\n", {name, decimal(number), tag, shown})));
    }

    if (series.is_open()) return emit("disposition: unresolved\n");
    TRY(emit(fill("disposition: {}\n", {*series.disposition})));
    if (series.head) {
        std::string recorder = TRY(git({"show", "-s", "--no-notes", "--no-show-signature",
                                        "--format=%cn <%ce>", *series.head}));
        TRY(emit(fill("recorded by: {}\n", {recorder})));
    }
    return {};
}

}  // namespace quill
