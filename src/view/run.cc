#include "view/run.h"

#include "cli/entry.h"
#include "git/process.h"
#include "support/text.h"
#include "view/grammar.h"
#include "view/html/command.h"
#include "view/inbox.h"
#include "view/json.h"
#include "view/loader.h"
#include "view/notify/command.h"
#include "view/review.h"
#include "view/terminal.h"
#include "view/text.h"

namespace quill::view {
namespace {

constexpr std::string_view kProgram = "git-quill-view";

/// A name without notes on origin is most likely mistyped: said once, and
/// the listing printed all the same.
Result<> unknown_reviewer(std::string_view name) {
    return proc::write_stderr(shown_text(
        fill("git-quill-view: warning: origin has no notes of reviewer {} (refs/notes/reviews/{})\n",
             {name, name})));
}

Result<> show(const ShowOf& command) {
    OriginSource origin;
    VersionView view = TRY(load_version(origin, command.request));
    if (view.for_reviewer && !view.for_reviewer->known) TRY(unknown_reviewer(view.for_reviewer->reviewer));
    if (command.output.json) return proc::write_stdout(json_show(view));
    Terminal terminal = TRY(view::terminal(command.output.color, "color.diff"));
    Palette colors = TRY(palette(terminal));
    return show_output(render_show(view, colors, command.line_numbers), terminal);
}

Result<> inbox(const InboxOf& command) {
    OriginSource origin;
    Inbox found = TRY(load_inbox(origin, InboxRequest{command.all, command.reviewer, nullptr}));
    if (command.reviewer && !found.reviewer_known) TRY(unknown_reviewer(*command.reviewer));
    if (command.reviewer) waiting_for(found, *command.reviewer);
    if (command.tagger) tagged_by(found, *command.tagger);
    // As with list --open: the series that could not be read, one line each.
    for (const Problem& problem : found.problems) {
        TRY(proc::write_stderr(shown_text(fill("{}: {}\n", {problem.series, problem.message}))));
    }
    if (command.output.json) {
        TRY(proc::write_stdout(json_inbox(found)));
    } else {
        Terminal terminal = TRY(view::terminal(command.output.color, "color.ui"));
        Palette colors = TRY(palette(terminal));
        TRY(show_output(render_inbox(found, colors), terminal));
    }
    // A series that cannot be read is named above and left out; the others
    // are the listing, and the run succeeded.
    return {};
}

/// The report of a failure, whose message may name what origin holds, with
/// that text written as every other text from others.
int reported(const Result<>& outcome) {
    if (outcome) return cli::report(outcome, kProgram);
    return cli::report(fail(shown_text(outcome.error().message())), kProgram);
}

/// A command with a grammar of its own: PARSE takes the arguments after the
/// command word; a mismatch prints the usage, with status 2.
template <class Parse, class Command>
int own_grammar(const std::vector<std::string>& args, Parse parse, Command command) {
    auto parsed = parse({args.begin() + 1, args.end()});
    if (!parsed) {
        (void)proc::write_stderr(std::string(kUsage) + "\n");
        return 2;
    }
    return reported(command(*parsed));
}

}  // namespace

int run(const std::vector<std::string>& args) {
    proc::init();
    if (Result<> checked = cli::utf8_arguments(args); !checked) return cli::report(checked, kProgram);
    if (!args.empty() && args.front() == "html") return own_grammar(args, html::parse_html, html::html);
    if (!args.empty() && args.front() == "notify")
        return own_grammar(args, notify::parse_notify, notify::notify);
    Result<Invocation> invocation = parse(args);
    if (!invocation) {
        (void)proc::write_stderr(std::string(kUsage) + "\n");
        return 2;
    }
    Result<> outcome = std::visit(
        cli::Overloaded{
            [](const Help&) { return proc::write_stdout(std::string(kUsage) + "\n"); },
            [](const ShowOf& c) { return show(c); },
            [](const InboxOf& c) { return inbox(c); },
            [](const ReviewOf& c) { return review(c); },
        },
        *invocation);
    return reported(outcome);
}

}  // namespace quill::view
