#pragma once

// A sandbox whose origin is reached over one transport (servers.h), with
// the checks that the transport, race and fault tests share.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sandbox.h"
#include "servers.h"
#include "support/text.h"

namespace quill::test {

/// Skips the current test, with the reason, when `transport` cannot be served here.
#define SKIP_UNLESS_SERVED(transport)                                         \
    do {                                                                      \
        if (auto why = ::quill::test::unavailable(transport)) GTEST_SKIP() << *why; \
    } while (false)

/// A seeded origin served over a transport; clones are made from its URL.
struct Served {
    explicit Served(Transport transport, std::string object_format = "sha1")
        : sandbox(Sandbox::Options{.object_format = std::move(object_format)}) {
        sandbox.seed();
        remote = std::make_unique<Remote>(sandbox, transport);
    }

    fs::path clone(const std::string& name) { return sandbox.clone_from(remote->url(), name); }

    /// origin's object ID for `ref`; "" when origin has none.
    std::string at_origin(const std::string& ref) const {
        Outcome done = sandbox.git(sandbox.origin(), {"rev-parse", "--verify", "--quiet", ref});
        return done.status == 0 ? std::string(trim_trailing_newlines(done.out)) : "";
    }

    /// Commits a change of `file` in `dir` and publishes it as the next
    /// version of `series`; returns the published commit.
    std::string publish(const fs::path& dir, const std::string& series, const std::string& file,
                        const std::string& content) {
        std::string commit = sandbox.commit(dir, file, content, "work on " + series);
        Outcome done = sandbox.quill(dir, {"publish", series, "-m", series + ": " + content});
        EXPECT_EQ(done.status, 0) << done.err << remote->log();
        return commit;
    }

    Sandbox sandbox;
    std::unique_ptr<Remote> remote;
};

/// Every reference of `dir` with its object ID, and where HEAD points: what
/// a failed command may change only in the ways the tests allow. Without
/// `tracking`, remote-tracking references are left out.
inline std::string references(const Sandbox& sandbox, const fs::path& dir, bool tracking = true) {
    const std::string all =
        sandbox.git_ok(dir, {"for-each-ref", "--format=%(refname) %(objectname) %(symref)"});
    std::string kept;
    for (std::string_view line : split_lines(all)) {
        if (tracking || !line.starts_with("refs/remotes/")) kept += std::string(line) + "\n";
    }
    return kept + "HEAD " + sandbox.git_ok(dir, {"rev-parse", "HEAD"}) + " " +
           sandbox.git(dir, {"symbolic-ref", "-q", "HEAD"}).out;
}

/// A failed run: status 1, and one "git-quill: " line, the last of stderr.
inline ::testing::AssertionResult fails_once(const Outcome& run) {
    if (run.status != 1) {
        return ::testing::AssertionFailure() << "status " << run.status << ", stderr:\n" << run.err;
    }
    std::vector<std::string_view> lines = split_lines(run.err);
    int reports = 0;
    for (std::string_view line : lines) reports += line.starts_with("git-quill: ") ? 1 : 0;
    if (reports != 1 || lines.empty() || !lines.back().starts_with("git-quill: ") ||
        !run.err.ends_with("\n")) {
        return ::testing::AssertionFailure()
               << reports << " report lines, not one closing stderr:\n" << run.err;
    }
    return ::testing::AssertionSuccess();
}

/// The report line of a failed run, without "git-quill: ".
inline std::string report(const Outcome& run) {
    std::string_view err = trim_trailing_newlines(run.err);
    std::size_t at = err.rfind("git-quill: ");
    return at == std::string_view::npos ? "" : std::string(err.substr(at + 11));
}

}  // namespace quill::test
