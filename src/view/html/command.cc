/*
 * Turns the arguments after "html" into a request and runs the site build on it: parse_html checks
 * only their form, then html picks the source of references, reads the clock once and passes on
 * any error of build_site.
 */
#include "view/html/command.h"

#include <chrono>

#include "view/html/build.h"
#include "view/local_source.h"
#include "view/source.h"

namespace quill::html {

std::optional<HtmlArgs> parse_html(const std::vector<std::string>& args) {
    if (args.empty() || args.front().empty() || args.front().starts_with("-")) return std::nullopt;
    HtmlArgs out{args.front(), false, std::nullopt};
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--here" && !out.here) {
            out.here = true;
        } else if (args[i] == "--base" && !out.base && i + 1 < args.size()) {
            // The next argument is taken as it stands, even if it starts with "-".
            out.base = args[++i];
        } else {
            return std::nullopt;
        }
    }
    return out;
}

Result<> html(const HtmlArgs& args) {
    view::OriginSource origin;
    view::LocalSource local;
    // The cast gives both branches one type, Source&.
    view::Source& source = args.here ? static_cast<view::Source&>(local) : origin;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    TRY(build_site(source, {args.dir, args.base, now.count()}));
    return {};
}

}  // namespace quill::html
