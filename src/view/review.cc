#include "view/review.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "git/process.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "support/text.h"
#include "view/quote.h"
#include "view/terminal.h"
#include "view/text.h"

namespace quill::view {
namespace {

/// Where the quotation is edited: beside git's own message files, and kept
/// afterwards, so that a failed reply leaves the review to copy from. The
/// name tells editors it is mail.
constexpr std::string_view kFile = "QUILL_REVIEW.eml";

/// A path git printed (UTF-8) as the file system takes it, also on Windows.
std::filesystem::path file_path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

Result<> write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(file_path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return fail("cannot write " + path);
    return {};
}

Result<std::string> read_file(const std::string& path) {
    std::ifstream in(file_path(path), std::ios::binary);
    if (!in) return fail("cannot read " + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("cannot read " + path);
    return bytes;
}

/// The editor that git would start ("git var GIT_EDITOR"), started as git
/// starts it, on the terminal. ":" is git's word for no editor at all.
Result<> edit(const std::string& path) {
    std::string editor = TRY(git({"var", "GIT_EDITOR"}));
    if (editor == ":") return {};
    // The editor takes the interrupt (Ctrl-C in vi); this run waits for it.
    proc::InterruptGuard guard;
    proc::Completed done = TRY(
        proc::run(user_command(editor, {path}), proc::Stdio::Inherit, proc::Stdio::Inherit, proc::Stdio::Inherit));
    if (guard.interrupted()) return fail("interrupted; nothing replied");
    if (!done.status.success()) {
        return fail(fill("there was a problem with the editor '{}' ({})", {editor, done.status.describe()}));
    }
    return {};
}

/// "git quill reply TARGET --as NAME -m MESSAGE", the command itself as git
/// finds it. Its git children's chatter on standard error is kept back
/// unless it fails.
Result<> reply(const std::string& target, const std::string& reviewer, const std::string& message,
               const std::string& path) {
    proc::Command command = git_command();
    command.args.insert(command.args.end(), {"quill", "reply", target, "--as", reviewer, "-m", message});
    proc::Completed done = TRY(proc::run(command, proc::Stdio::Null, proc::Stdio::Inherit, proc::Stdio::Pipe));
    if (done.status.success()) return {};
    TRY(proc::write_stderr(shown_text(decode_lossy(done.err))));
    return fail(fill("git quill reply failed ({}); the review is kept in {}", {done.status.describe(), path}));
}

}  // namespace

Result<> review(const ReviewOf& command) {
    // Before the editor: a name reply would refuse must not cost the review.
    TRY(component(command.reviewer));
    OriginSource origin;
    VersionView view = TRY(load_version(origin, command.request));
    Quoted quoted = quote_version(view);
    std::string original = quoted_file(quoted);
    std::string path = TRY(git({"rev-parse", "--git-path", std::string(kFile)}));
    TRY(write_file(path, original));
    TRY(edit(path));
    std::string edited = TRY(read_file(path));
    // An editor that only rewrote the line ends changed nothing either.
    if (split_lines(edited) == split_lines(original)) return fail("review left unchanged; nothing replied");
    std::string message = reply_of(decode_lossy(edited), quoted);
    if (message.empty()) return fail("review left empty; nothing replied");
    std::string target = view.series + "/v" + decimal(view.version);
    TRY(reply(target, command.reviewer, message, path));
    std::string said = fill("replied to {} as {}:\n", {target, command.reviewer});
    for (std::string_view line : split(message, '\n')) said += (line.empty() ? "" : "    ") + std::string(line) + "\n";
    return proc::write_stdout(shown_text(said));
}

}  // namespace quill::view
