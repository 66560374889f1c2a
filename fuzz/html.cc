// The web pages' pure parts: page components of any name, the escaping of
// element text, the site manifest, and what the site keeps of heads and tags.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "check.h"
#include "view/html/escape.h"
#include "view/html/manifest.h"
#include "view/html/paths.h"
#include "view/kept_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::html;
    FuzzedDataProvider in(data, size);
    std::string name = in.ConsumeRandomLengthString(300);
    std::string text = in.ConsumeRemainingBytesAsString();

    // A component stays in the folder, spells one name, and is its page.
    if (std::optional<std::string> c = component(name)) {
        for (char ch : *c)
            QUILL_CHECK((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                        ch == '_' || ch == '.' || ch == '~');
        QUILL_CHECK(c->front() != '.' && c->back() != '.' && c->find("..") == std::string::npos);
        QUILL_CHECK(name_of(*c) == name);
        QUILL_CHECK(site_path("series/" + *c + "/v1.html"));
        QUILL_CHECK(site_path("reviewers/" + *c + ".html"));
    }
    if (std::optional<std::string> back = name_of(name)) QUILL_CHECK(component(*back) == name);

    // Element text holds no markup character but as a character reference.
    std::string shown = escaped_text(text);
    QUILL_CHECK(shown.find_first_of("<>\"'") == std::string::npos);
    for (std::size_t at = shown.find('&'); at != std::string::npos; at = shown.find('&', at + 1)) {
        std::string_view rest = std::string_view(shown).substr(at);
        QUILL_CHECK(rest.starts_with("&amp;") || rest.starts_with("&lt;") ||
                    rest.starts_with("&gt;") || rest.starts_with("&quot;") ||
                    rest.starts_with("&#39;"));
    }

    // A manifest that parses names only pages of the site, and round-trips.
    if (quill::Result<Manifest> m = parse_manifest(text)) {
        for (const auto& [page, print] : *m) QUILL_CHECK(site_path(page) && fingerprint_text(print));
        quill::Result<Manifest> again = parse_manifest(format_manifest(*m));
        QUILL_CHECK(again && *again == *m);
    }

    // What the site keeps of heads and tags round-trips, whatever it holds.
    std::string kept = quill::view::format_kept_objects(quill::view::parse_kept_objects(text));
    QUILL_CHECK(quill::view::format_kept_objects(quill::view::parse_kept_objects(kept)) == kept);
    return 0;
}
