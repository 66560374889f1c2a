#include "view/terminal.h"

#include "git/process.h"
#include "git/runner.h"
#include "support/text.h"

namespace quill::view {
namespace {

/// Whether git would colour: "git config --get-colorbool NAME TTY" prints
/// "true" or "false".
Result<bool> colorbool(std::string_view setting, bool tty) {
    Result<std::string> answer =
        git({"config", "--get-colorbool", std::string(setting), tty ? "true" : "false"});
    if (!answer) return std::unexpected(answer.error());
    return *answer == "true";
}

Result<std::string> color(std::string_view slot, std::string_view fallback) {
    return git({"config", "--get-color", std::string(slot), std::string(fallback)});
}

}  // namespace

bool needs_shell(std::string_view command) {
    return command.find_first_of("|&;<>()$`\\\"' \t\n*?[#~=%") != std::string_view::npos;
}

proc::Command user_command(const std::string& command, const std::vector<std::string>& args) {
    proc::Command out;
    if (!needs_shell(command)) {
        out.program = command;
        out.args = args;
        return out;
    }
    out.program = "sh";
    out.args = {"-c", args.empty() ? command : command + " \"$@\"", command};
    out.args.insert(out.args.end(), args.begin(), args.end());
    return out;
}

Result<Terminal> terminal(std::optional<ColorWhen> when, std::string_view setting) {
    // A pager that git started for us (pager.quill-view) stands for the terminal.
    bool paged = !proc::environment_variable("GIT_PAGER_IN_USE").empty();
    bool tty = proc::stdout_is_terminal();
    Terminal out;
    if (when == ColorWhen::Always) out.color = true;
    else if (when == ColorWhen::Auto) out.color = tty || paged;
    else if (!when) out.color = TRY(colorbool(setting, tty || paged));
    if (tty && !paged) {
        std::string pager = TRY(git({"var", "GIT_PAGER"}));
        if (!pager.empty() && pager != "cat") out.pager = pager;
    }
    // Colour written straight to a console that cannot show it would show as
    // text; a pager draws on its own.
    if (out.color && !out.pager) out.color = proc::stdout_takes_colour();
    return out;
}

Result<Palette> palette(const Terminal& terminal) {
    Palette p;
    if (!terminal.color) return p;
    p.reset = "\x1b[m";
    p.commit = TRY(color("color.diff.commit", "yellow"));
    p.meta = TRY(color("color.diff.meta", "bold"));
    p.frag = TRY(color("color.diff.frag", "cyan"));
    p.func = TRY(color("color.diff.func", "normal"));
    p.context = TRY(color("color.diff.context", "normal"));
    p.old_line = TRY(color("color.diff.old", "red"));
    p.new_line = TRY(color("color.diff.new", "green"));
    p.comment = TRY(color("color.quill-view.comment", "bold magenta"));
    return p;
}

Result<> show_output(std::string_view text, const Terminal& terminal) {
    if (!terminal.pager) return proc::write_stdout(text);
    proc::Command command = user_command(*terminal.pager);
    // What git gives its pager, unless the user set them.
    for (auto [name, value] : {std::pair{"LESS", "FRX"}, std::pair{"LV", "-c"}}) {
        if (proc::environment_variable(name).empty()) command.env.emplace_back(name, value);
    }
    Result<proc::Child> child =
        proc::Child::spawn(command, proc::Stdio::Pipe, proc::Stdio::Inherit, proc::Stdio::Inherit);
    // Without its pager the output still goes out, as git's does.
    if (!child) return proc::write_stdout(text);
    // A pager that quits early takes the rest unread; that is no failure.
    (void)child->stdin_pipe.write_all(text);
    child->stdin_pipe.close();
    TRY(child->wait());
    return {};
}

}  // namespace quill::view
