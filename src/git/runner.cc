#include "git/runner.h"

#include <algorithm>
#include <utility>

#include "support/text.h"

namespace quill {

proc::Command git_command() {
    proc::Command command;
    command.program = "git";
    command.args = {"-c", "advice.graftFileDeprecated=false"};
    command.env = {{"GIT_NO_REPLACE_OBJECTS", "1"},
                   {"GIT_GRAFT_FILE", std::string(proc::null_device())}};
    return command;
}

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

/// How far a git child is kept from this process's interrupts.
enum class Shield { None, WhileRunning, EvenAfterInterrupt };

/// "git ARG failed (STATUS)" for a child that did not succeed.
Result<> ended(const Args& args, const proc::ExitStatus& status) {
    if (!status.success()) return fail(fill("git {} failed ({})", {args.front(), status.describe()}));
    return {};
}

Result<proc::Completed> run_to_end(const Args& args, Shield shield, proc::Stdio out,
                                   const Env& env = {}) {
    if (args.empty()) return fail("git needs arguments");
    proc::Command command = git_command();
    command.env.insert(command.env.end(), env.begin(), env.end());
    command.shielded = shield != Shield::None;
    command.only_before_interrupt = shield == Shield::WhileRunning;
    command.args.insert(command.args.end(), args.begin(), args.end());
    proc::Completed done =
        TRY(proc::run(command, proc::Stdio::Inherit, out, proc::Stdio::Inherit));
    TRY(ended(args, done.status));
    return done;
}

/// What a git child printed, as text without trailing line feeds.
std::string output_text(std::string out) {
    std::string text = decode_lossy_owned(std::move(out));
    text.resize(trim_trailing_newlines(text).size());
    return text;
}

/// What git_capped and git_all make of a child's output OUT and its end:
/// cut at its last whole line within LIMIT when it holds more, in which case
/// its end is no failure.
Result<CappedOutput> finished(const Args& args, std::string out, const proc::ExitStatus& status,
                              std::optional<std::size_t> limit) {
    CappedOutput done;
    done.cut = limit && out.size() > *limit;
    if (!done.cut) TRY(ended(args, status));
    if (done.cut) {
        std::size_t end = *limit == 0 ? std::string::npos : out.rfind('\n', *limit - 1);
        out.resize(end == std::string::npos ? 0 : end + 1);
    }
    done.text = output_text(std::move(out));
    return done;
}

Result<std::string> run_git(const Args& args, Shield shield, const Env& env = {}) {
    proc::Completed done = TRY(run_to_end(args, shield, proc::Stdio::Pipe, env));
    return output_text(std::move(done.out));
}

}  // namespace

Result<std::string> git(const Args& args) { return run_git(args, Shield::None); }

Result<std::string> git_without_maintenance(const Args& args) {
    // One more entry of the configuration that the environment carries,
    // after those the user's environment has.
    std::string count = proc::environment_variable("GIT_CONFIG_COUNT");
    std::uint64_t given = 0;
    if (Result<std::uint64_t> parsed = parse_u64(count)) given = *parsed;
    std::string index = decimal(given);
    return run_git(args, Shield::None,
                   {{"GIT_CONFIG_COUNT", decimal(given + 1)},
                    {"GIT_CONFIG_KEY_" + index, "maintenance.auto"},
                    {"GIT_CONFIG_VALUE_" + index, "false"}});
}

Result<std::string> git_changing(const Args& args) { return run_git(args, Shield::WhileRunning); }

Result<std::string> git_shielded(const Args& args) {
    return run_git(args, Shield::EvenAfterInterrupt);
}

namespace {

/// How a child that was read as it wrote ended.
struct Streamed {
    proc::ExitStatus status;
    Result<> written;  ///< the write of its input
};

/// Runs git with `args`, `input` (when given) written whole to its standard
/// input first, and gives TAKE its output as it comes, chunk by chunk, while
/// TAKE asks for more; then its pipe is closed and it is waited for.
Result<Streamed> streamed(const Args& args, std::optional<std::string_view> input,
                          const std::function<bool(std::string_view chunk)>& take) {
    if (args.empty()) return fail("git needs arguments");
    proc::Command command = git_command();
    command.args.insert(command.args.end(), args.begin(), args.end());
    proc::Child child = TRY(proc::Child::spawn(command, input ? proc::Stdio::Pipe : proc::Stdio::Inherit,
                                               proc::Stdio::Pipe, proc::Stdio::Inherit));
    Streamed out;
    if (input) {
        out.written = child.stdin_pipe.write_all(*input);
        child.stdin_pipe.close();
    }
    char buffer[65536];
    for (;;) {
        std::size_t n = TRY(child.stdout_pipe.read(buffer, sizeof buffer));
        if (n == 0 || !take(std::string_view(buffer, n))) break;
    }
    child.stdout_pipe.close();
    out.status = TRY(child.wait());
    return out;
}

}  // namespace

Result<std::string> git_reading_all_input(const Args& args, std::string_view input) {
    std::string out;
    // The child reads all of its input before it writes: written whole first,
    // it cannot block on an output that nobody reads yet.
    Streamed ran = TRY(streamed(args, input, [&](std::string_view chunk) {
        out.append(chunk);
        return true;
    }));
    TRY(ended(args, ran.status));
    TRY(std::move(ran.written));
    return output_text(std::move(out));
}

Result<> git_each_line(const Args& args, std::string_view input,
                       const std::function<Result<>(std::string_view line)>& each) {
    Result<> taken;
    std::string pending;
    Streamed ran = TRY(streamed(args, input, [&](std::string_view chunk) {
        pending.append(chunk);
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            if (taken) taken = each(std::string_view(pending).substr(start, nl - start));
        pending.erase(0, start);
        return true;
    }));
    if (!pending.empty() && taken) taken = each(pending);
    TRY(ended(args, ran.status));
    TRY(std::move(ran.written));
    return taken;
}

std::vector<Result<CappedOutput>> git_all(const std::vector<GitJob>& jobs, std::size_t at_once) {
    std::vector<proc::Job> commands;
    std::vector<std::size_t> of;  // the job of each command
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].args.empty()) continue;
        proc::Command command = git_command();
        command.args.insert(command.args.end(), jobs[i].args.begin(), jobs[i].args.end());
        // One byte past the limit tells that there is more.
        std::optional<std::size_t> most;
        if (jobs[i].limit) most = *jobs[i].limit + 1;
        commands.push_back({std::move(command), jobs[i].input, most});
        of.push_back(i);
    }
    std::vector<Result<proc::Completed>> done = proc::run_all(commands, at_once);
    std::vector<Result<CappedOutput>> out(jobs.size(), fail("git needs arguments"));
    for (std::size_t c = 0; c < commands.size(); ++c) {
        std::size_t i = of[c];
        if (!done[c]) out[i] = std::unexpected(done[c].error());
        else out[i] = finished(jobs[i].args, std::move(done[c]->out), done[c]->status, jobs[i].limit);
    }
    return out;
}


Result<CappedOutput> git_capped(const Args& args, std::size_t limit) {
    std::string out;
    // One byte past the limit tells that there is more.
    Streamed ran = TRY(streamed(args, std::nullopt, [&](std::string_view chunk) {
        out.append(chunk.substr(0, limit + 1 - out.size()));
        return out.size() <= limit;
    }));
    return finished(args, std::move(out), ran.status, limit);
}

Result<> git_at_terminal(const Args& args) {
    TRY(run_to_end(args, Shield::None, proc::Stdio::Inherit));
    return {};
}

Result<bool> ancestor(std::string_view older, std::string_view newer) {
    proc::Command command = git_command();
    command.args.insert(command.args.end(),
                        {"merge-base", "--is-ancestor", std::string(older), std::string(newer)});
    proc::Completed done =
        TRY(proc::run(command, proc::Stdio::Inherit, proc::Stdio::Inherit, proc::Stdio::Inherit));
    // "merge-base --is-ancestor" answers with its status: 0 is yes, 1 is no. Another one, such as
    // 128 for an unknown commit, proves nothing.
    if (done.status.code == 0u) return true;
    if (done.status.code == 1u) return false;
    return fail("cannot prove commit ancestry");
}

Result<> update(std::string_view name, std::string_view new_id,
                std::optional<std::string_view> old_id) {
    TRY(git_changing({"update-ref", "--no-deref", std::string(name), std::string(new_id),
                      std::string(old_id.value_or(""))}));
    return {};
}

Result<std::optional<std::string>> parse_local_listing(std::string_view listing,
                                                       std::string_view name) {
    for (std::string_view line : split_lines(listing)) {
        std::vector<std::string_view> fields = split(line, '\t');
        // git also lists what lies below NAME, so the full name is compared.
        if (fields.front() != name) continue;
        if (fields.size() == 3 && fields[2].empty()) return std::string(fields[1]);
        return fail(fill("not a direct ref: {}", {name}));
    }
    return std::nullopt;
}

Result<std::optional<std::string>> local(std::string_view name) {
    std::string out = TRY(git({"for-each-ref", "--format=%(refname)%09%(objectname)%09%(symref)",
                               std::string(name)}));
    return parse_local_listing(out, name);
}

Result<> push(std::string_view name) {
    std::string refspec = std::string(name) + ":" + std::string(name);
    TRY(git_changing(
        {"-c", "remote.origin.mirror=false", "push", "--no-follow-tags", "origin", refspec}));
    return {};
}

}  // namespace quill
