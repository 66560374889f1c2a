#include <optional>
#include <vector>

#include "git/objects.h"
#include "git/origin.h"
#include "git/process.h"
#include "lifecycle/catalog.h"
#include "review/commands.h"
#include "support/text.h"

namespace quill {

Result<> list() {
    std::string advertisement = TRY(advertised("*", false));
    Catalog all = catalog(advertisement);
    std::vector<std::string_view> heads;
    for (const auto& [name, entry] : all) {
        if (entry.head) heads.push_back(*entry.head);
    }
    // One batch fetch and one reader pay off from two heads on; a failed
    // batch only costs speed, as each load then fetches its own head.
    std::optional<Objects> reader;
    if (heads.size() >= 2 && fetch_oids(heads)) reader.emplace(TRY(Objects::open()));

    bool incomplete = false;
    for (auto& [name, entry] : all) {
        Result<Series> loaded = Series::load(std::move(entry), name, reader ? &*reader : nullptr);
        if (!loaded) {
            incomplete = true;
            TRY(proc::write_stderr(printable(fill("{}: {}\n", {name, loaded.error().message()}))));
            continue;
        }
        if (loaded->is_open()) TRY(emit(fill("{}/v{}\n", {name, decimal(loaded->latest())})));
    }
    if (incomplete) return fail("open series listing is incomplete");
    return {};
}

}  // namespace quill
