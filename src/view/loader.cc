#include "view/loader.h"

namespace quill::view {

Result<VersionView> load_version(Source&, const ShowRequest&) { return fail("not yet"); }

Result<Inbox> load_inbox(Source&, bool) { return fail("not yet"); }

}  // namespace quill::view
