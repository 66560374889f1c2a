#include "review/merge.h"

#include <vector>

#include "git/runner.h"
#include "support/text.h"

namespace quill {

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
    std::string err = decode_lossy(done.err);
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
