/*
 * Moves a series on origin to its next state by writing a state commit and pushing it under a
 * lease. advance first passes origin's URLs and fetch refspecs through the checks, so a refused
 * configuration leaves no new commit behind. The commit's ID then feeds the lifecycle RefUpdate,
 * which goes out in the same push as the caller's extra update. A failing step returns at once
 * through TRY.
 */
#include "lifecycle/advance.h"

#include "git/runner.h"
#include "lifecycle/names.h"
#include "lifecycle/series.h"
#include "support/text.h"

namespace quill {
namespace {


/// The configured fetch refspecs; empty when none is set.
Result<std::string> configured_fetch_refspecs() {
    proc::Command command = git_command();
    command.args.insert(command.args.end(), {"config", "--get-all", "remote.origin.fetch"});
    proc::Completed done =
        TRY(proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe));
    // Git exits with 1 when the key is not set. That counts as empty text, which
    // check_fetch_refspecs passes.
    if (done.status.code == 1u) return std::string();
    if (!done.status.success()) return fail("cannot read remote.origin.fetch");
    if (std::optional<std::string> bad = utf8_error(done.out)) return fail(*bad);
    return std::move(done.out);
}

}  // namespace

Result<> check_same_origin(std::string_view push_urls, std::string_view fetch_urls) {
    if (push_urls != fetch_urls) {
        return fail("lifecycle changes require one origin with matching fetch and push URLs");
    }
    return {};
}

Result<> check_fetch_refspecs(std::string_view refspecs) {
    for (std::string_view line : split_lines(refspecs)) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view destination = line.substr(colon + 1);
        if (destination.empty()) continue;
        std::string_view fixed = destination.substr(0, destination.find('*'));
        if (fixed.starts_with(kBranchRefPrefix) || kBranchRefPrefix.starts_with(fixed)) {
            return fail(
                "remote.origin.fetch can update local branches; use a checkout with "
                "remote-tracking refs");
        }
    }
    return {};
}

Result<> Series::advance(std::string_view name, std::uint64_t version, std::string_view tag,
                         std::string_view new_disposition,
                         std::optional<std::string_view> extra_parent,
                         std::optional<RefUpdate> extra) const {
    // Lists every push URL, while the next command prints only the first fetch URL, so a second
    // push URL makes the texts differ.
    std::string push_urls = TRY(git({"remote", "get-url", "--push", "--all", "origin"}));
    std::string fetch_urls = TRY(git({"remote", "get-url", "origin"}));
    TRY(check_same_origin(push_urls, fetch_urls));
    std::string refspecs = TRY(configured_fetch_refspecs());
    TRY(check_fetch_refspecs(refspecs));

    std::string lifecycle_ref = std::string(kSeriesRefPrefix) + std::string(name);
    std::string tree = TRY(git({"rev-parse", "--verify", std::string(tag) + "^{tree}"}));
    std::string reviewed = TRY(git({"rev-parse", "--verify", std::string(tag) + "^{commit}"}));

    Args commit_tree = {"commit-tree", tree, "-p", reviewed};
    // Keeps the earlier states reachable from the new one; a series without a head gets its first
    // state commit here.
    if (head) commit_tree.insert(commit_tree.end(), {"-p", *head});
    // The reviewed commit is a parent already and is not listed twice.
    if (extra_parent && *extra_parent != reviewed) {
        commit_tree.insert(commit_tree.end(), {"-p", std::string(*extra_parent)});
    }
    commit_tree.insert(commit_tree.end(),
                       {"-m", state_record(name, version, tag, new_disposition)});
    std::string state = TRY(git(commit_tree));

    // Leased on the same head that became a parent above: if origin has moved since the snapshot,
    // the push fails instead of dropping the newer state.
    RefUpdate lifecycle(lifecycle_ref, head.value_or(""), state);
    // The overrides keep the user's configuration from adding mirrored references, tags or
    // submodules to the push. Leases are options and go before "origin", refspecs after it.
    Args push = {"-c", "remote.origin.mirror=false", "push", "--atomic", "--no-follow-tags",
                 "--recurse-submodules=no", lifecycle.lease};
    if (extra) push.push_back(extra->lease);
    push.push_back("origin");
    push.push_back(lifecycle.refspec);
    if (extra) push.push_back(extra->refspec);
    TRY(git_changing(push));
    return {};
}

}  // namespace quill
