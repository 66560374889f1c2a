#pragma once

// RAII helpers for tests that call library operations in-process: the
// operations inherit the working directory and environment of this process.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "sandbox.h"

namespace quill::test {

/// Changes the working directory for one scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(saved_); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    fs::path saved_;
};

/// Sets (or unsets, with nullopt) one environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) saved_ = old;
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (saved_) ::setenv(name_.c_str(), saved_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

/// Makes this process look like a run inside the sandbox: its environment
/// (HOME, identity, ...) and a clone as working directory.
class InSandbox {
public:
    InSandbox(const Sandbox& sandbox, const fs::path& dir);

private:
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    ScopedCwd cwd_;
};

/// Sends the git children of this process through the sandbox's logging
/// wrapper (see Sandbox::calls), starting with an empty log; `hook` becomes
/// QUILL_GIT_HOOK when given.
class LoggedGit {
public:
    explicit LoggedGit(const Sandbox& sandbox, std::optional<std::string> hook = std::nullopt)
        : path_("PATH", (sandbox.root() / "bin").string() + ":" + std::getenv("PATH")),
          log_("QUILL_GIT_LOG", sandbox.log_file().string()),
          real_("QUILL_REAL_GIT", sandbox.real_git()),
          hook_("QUILL_GIT_HOOK", std::move(hook)) {
        sandbox.clear_log();
    }

private:
    ScopedEnv path_, log_, real_, hook_;
};

inline InSandbox::InSandbox(const Sandbox& sandbox, const fs::path& dir) : cwd_(dir) {
    for (const auto& [name, value] : sandbox.environment()) {
        env_.push_back(std::make_unique<ScopedEnv>(name, value));
    }
}

}  // namespace quill::test
