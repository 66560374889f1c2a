#include "review/merge.h"

#include <vector>

#include "git/runner.h"
#include "support/text.h"

namespace quill {
namespace {

/// The next line of TEXT from AT, with its line feed; empty at the end.
std::string_view line_at(std::string_view text, std::size_t at) {
    std::size_t end = text.find('\n', at);
    return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at + 1);
}

/// The length of the graft advice block that starts at AT, or 0.
std::size_t graft_advice_at(std::string_view text, std::size_t at) {
    auto content = [](std::string_view line) {
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        return line;
    };
    // "hint:" and the text are in the user's language; the names are not.
    std::string_view first = content(line_at(text, at));
    constexpr auto npos = std::string_view::npos;
    std::size_t colon = first.find(": ");
    if (colon == npos || first.substr(0, colon).find(' ') != npos ||
        first.find("<GIT_DIR>/info/grafts") == npos)
        return 0;
    std::string_view label = first.substr(0, colon + 1);
    for (std::size_t end = at; end < text.size();) {
        std::string_view line = line_at(text, end);
        if (!line.starts_with(label)) return 0;
        end += line.size();
        if (line.find("advice.graftFileDeprecated") != std::string_view::npos) return end - at;
    }
    return 0;
}

}  // namespace

std::string drop_graft_advice(std::string_view stderr_text) {
    // merge-tree reads the graft file (the null device, which every child
    // names) before the -c that would silence this advice.
    std::string kept;
    for (std::size_t at = 0; at < stderr_text.size();) {
        if (std::size_t block = graft_advice_at(stderr_text, at)) {
            at += block;
            continue;
        }
        std::string_view line = line_at(stderr_text, at);
        kept += line;
        at += line.size();
    }
    return kept;
}

Result<std::string> merged_tree(std::string_view version, std::string_view branch,
                                const proc::Completed& done) {
    std::string out = decode_lossy(done.out);
    std::vector<std::string_view> lines = split_lines(out);
    if (done.status.code == 0u) return lines.empty() ? std::string() : std::string(lines.front());
    if (done.status.code == 1u) {
        std::vector<std::string> paths;
        for (std::size_t i = 1; i < lines.size(); ++i) paths.emplace_back(lines[i]);
        return fail(fill(
            "merge conflict landing {} into {}: {}\n"
            "Resolve on a patch branch and publish a new version. Nothing pushed.",
            {version, branch, join(paths, ", ")}));
    }
    std::string err = drop_graft_advice(decode_lossy(done.err));
    return fail(fill("cannot merge {} into {}: {}", {version, branch, trim_white_space(err)}));
}

Result<std::string> merge(std::string_view version, std::string_view branch,
                          std::string_view tip, std::string_view reviewed) {
    std::string shallow = TRY(git({"rev-parse", "--is-shallow-repository"}));
    if (shallow == "true") {
        return fail("cannot merge with incomplete history; fetch full history and retry");
    }
    // Not through git(): exit status 1 (conflicts) is an answer here.
    proc::Command command = git_command();
    command.args.insert(command.args.end(), {"merge-tree", "--write-tree", "--name-only",
                                             "--no-messages", std::string(tip),
                                             std::string(reviewed)});
    proc::Completed done =
        TRY(proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe));
    std::string tree = TRY(merged_tree(version, branch, done));
    return git({"commit-tree", tree, "-p", std::string(tip), "-p", std::string(reviewed), "-m",
                fill("Merge {} into {}", {version, branch})});
}

}  // namespace quill
