#include "view/html/command.h"

#include <chrono>
#include <filesystem>

#include "git/process.h"
#include "view/html/build.h"
#include "view/html/pushes.h"
#include "view/html/queue.h"
#include "view/local_source.h"
#include "view/source.h"

namespace quill::html {
namespace {

// What the detached builder is started with; no user types it.
constexpr std::string_view kBuilderFlag = "--detached-builder";

Result<> build_once(const HtmlArgs& args) {
    view::OriginSource origin;
    view::LocalSource local;
    view::Source& source = args.here ? static_cast<view::Source&>(local) : origin;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    TRY(build_site(source, {args.dir, args.base, now.count()}));
    return {};
}

/// In origin's post-receive hook git hands the pushed references' old and
/// new values on standard input: the branches' old values are kept for the
/// build (whichever runs it), before anything can fail, so that git never
/// writes into a closed pipe. Read by hand at a terminal, there is nothing.
Result<> keep_push(const HtmlArgs& args) {
    if (!args.here || proc::stdin_is_terminal()) return {};
    Result<std::string> input = proc::read_stdin();
    if (!input || input->empty()) return {};
    std::error_code code;
    std::filesystem::create_directories(args.dir, code);
    if (code) return fail("cannot create " + args.dir + ": " + code.message());
    return keep_pushes(args.dir, *input);
}

}  // namespace

std::optional<HtmlArgs> parse_html(const std::vector<std::string>& args) {
    if (args.empty() || args.front().empty() || args.front().starts_with("-")) return std::nullopt;
    HtmlArgs out;
    out.dir = args.front();
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--here" && !out.here) {
            out.here = true;
        } else if (args[i] == "--base" && !out.base && i + 1 < args.size()) {
            out.base = args[++i];
        } else if (args[i] == "--detach" && !out.detach && !out.builder) {
            out.detach = true;
        } else if (args[i] == kBuilderFlag && !out.detach && !out.builder) {
            out.builder = true;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

Result<> html(const HtmlArgs& args) {
    if (args.builder) return serve_builds(args.dir, [&] { return build_once(args); });
    TRY(keep_push(args));
    if (!args.detach) return build_once(args);
    std::error_code code;
    std::filesystem::path dir = std::filesystem::absolute(args.dir, code);
    if (code) return fail("cannot find " + args.dir + ": " + code.message());
    proc::Command builder;
    builder.program = TRY(proc::self_program());
    builder.args = {"html", dir.string(), std::string(kBuilderFlag)};
    if (args.here) builder.args.push_back("--here");
    if (args.base) {
        builder.args.push_back("--base");
        builder.args.push_back(*args.base);
    }
    return request_build(dir, builder);
}

}  // namespace quill::html
