#include "lifecycle/catalog.h"
#include "lifecycle/names.h"
#include "lifecycle/record.h"
#include "review/commands.h"
#include "support/text.h"

namespace quill {

Result<> close(std::string_view version, std::string_view reason) {
    // The reason is checked before anything else, the version text included.
    if (!reason_given(reason)) return fail("closure reason is required");
    VersionText parts = TRY(require_version_text(version));
    Series loaded = TRY(series(parts.series));
    TRY(loaded.require_open());
    std::string tag = TRY(loaded.current(version));
    // Written as typed; reading the record back drops trailing white space.
    std::string record = closing_record(reason);
    TRY(loaded.advance(parts.series, loaded.latest(), tag, record, std::nullopt, std::nullopt));
    return emit(fill("closed {}\n", {version}));
}

}  // namespace quill
