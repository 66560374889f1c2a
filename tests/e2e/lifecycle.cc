/*
 * Writes tags, lifecycle states and whole series to origin with plain git or a script, so tests
 * can set up records without the publish and land commands. The single-record helpers build the
 * object in a working clone, push it and return its ID for later comparison. make_series writes
 * into origin directly.
 */
#include "lifecycle.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "git/process.h"
#include "support/text.h"

namespace quill::test {

std::string shown(const std::vector<Args>& commands) {
    std::string out;
    for (const Args& command : commands) {
        for (const std::string& arg : command) out += "\"" + arg + "\" ";
        out += "\n";
    }
    return out;
}

std::string push_tag(const Sandbox& sandbox, const fs::path& dir, const std::string& text,
                     const std::string& target) {
    std::string ref = "refs/tags/review/" + text;
    sandbox.git_ok(dir, {"tag", "-a", "-m", "by hand", "--", "review/" + text, target});
    sandbox.git_ok(dir, {"push", "--quiet", "origin", ref + ":" + ref});
    return sandbox.git_ok(dir, {"rev-parse", "--verify", ref});
}

std::string push_state(const Sandbox& sandbox, const fs::path& dir, const std::string& series,
                       const std::string& message, const std::vector<std::string>& parents) {
    // The first parent supplies the tree, so an empty list throws here before git is run.
    Args args = {"commit-tree", parents.at(0) + "^{tree}"};
    // Parent order is kept, since it is part of the record that readers see.
    for (const std::string& parent : parents) args.insert(args.end(), {"-p", parent});
    args.insert(args.end(), {"-m", message});
    std::string state = sandbox.git_ok(dir, args);
    // The plus sign forces the update, so a state that does not descend from the current head
    // still replaces it.
    sandbox.git_ok(dir, {"push", "--quiet", "origin", "+" + state + ":refs/quill/series/" + series});
    return state;
}

std::vector<std::string> origin_heads(const Sandbox& sandbox) {
    std::string listed = sandbox.git_ok(
        sandbox.origin(), {"for-each-ref", "--format=%(objectname)", "refs/quill/series/"});
    std::vector<std::string> heads;
    // The pieces are views into listed, so they are copied before it goes away.
    for (std::string_view head : split_lines(listed)) heads.emplace_back(head);
    return heads;
}

void make_series(const Sandbox& sandbox, int count, const std::string& prefix) {
    proc::Command command;
    command.program = QUILL_MAKE_ORIGIN;
    command.args = {sandbox.origin().string(), std::to_string(count), prefix};
    command.env = sandbox.environment();
    // Synthetic history, written straight into origin past any guard.
    command.env.insert(command.env.end(), {{"GIT_CONFIG_COUNT", "1"},
                                           {"GIT_CONFIG_KEY_0", "core.hooksPath"},
                                           {"GIT_CONFIG_VALUE_0", "/dev/null"}});
    auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Inherit, proc::Stdio::Inherit);
    // Throws instead of recording a failure, so no test goes on with a partly built origin.
    if (!done || !done->status.success()) throw std::runtime_error("make-origin.sh failed");
}

}  // namespace quill::test
