#pragma once

// The guard's object reader: one "git cat-file --batch-command" child that
// tells an object's type and size before anything of its content is read, so
// that what a push brings is never read past the size limit, however large.

#include <cstdint>
#include <optional>
#include <string_view>

#include "git/batch_protocol.h"
#include "git/process.h"
#include "guard/rules.h"
#include "support/error.h"

namespace quill::guard {

class ObjectProbe {
public:
    /// Starts the child (from git_command()); the start failure when git
    /// cannot start.
    static Result<ObjectProbe> open();

    /// The object's type and size, with its content when it is of type
    /// `wanted` and at most `limit` bytes long; absent when git does not have
    /// it. After an error the stream may be out of step: open another.
    Result<std::optional<Object>> read(std::string_view oid, std::string_view wanted,
                                       std::uint64_t limit);

    ObjectProbe(ObjectProbe&&) noexcept = default;
    ObjectProbe& operator=(ObjectProbe&&) = delete;
    /// Closes the child's input, drains its output and waits for it.
    ~ObjectProbe();

private:
    ObjectProbe(proc::Child child, BufferedReader reader);

    proc::Child process_;
    BufferedReader output_;
};

}  // namespace quill::guard
