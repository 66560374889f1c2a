#pragma once

// One long-lived "git cat-file --batch" child that reads many local objects
// for the price of one process.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/batch_protocol.h"
#include "git/process.h"
#include "support/error.h"

namespace quill {

/// A started "git cat-file" child (from git_command()) in one of its batch
/// modes, its input piped and its output read through one buffer.
struct CatFile {
    proc::Child child;
    BufferedReader output;
};
/// Starts "cat-file MODE"; the start failure when git cannot start.
Result<CatFile> start_cat_file(std::string_view mode);

/// The object reader. Owned by one caller, lent by reference, never shared.
class Objects {
public:
    /// Starts "git -c advice.graftFileDeprecated=false cat-file --batch" (from
    /// git_command()); the start failure when git cannot start.
    static Result<Objects> open();

    /// Reads one object; `type` is the expected type ("commit" or "blob").
    /// Errors as for read_response, or the write error when the child is gone.
    /// After any error the reader may still be used.
    Result<std::string> read(std::string_view oid, std::string_view type);

    /// Reads many objects of one type, in order, asking for a bounded run of
    /// them at a time so that no answer waits for the next question. Each
    /// object's result as read gives it, or with RAW its bytes as they are
    /// (for trees); the write error when the child is gone.
    Result<std::vector<Result<std::string>>> read_many(const std::vector<std::string_view>& oids,
                                                       std::string_view type, bool raw = false);

    Objects(Objects&&) noexcept = default;
    Objects& operator=(Objects&&) = delete;
    /// Closes the child's input, drains its output and waits for it; nothing
    /// of this is reported.
    ~Objects();

private:
    Objects(proc::Child child, BufferedReader reader);

    proc::Child process_;    // keeps the write end of the child's input
    BufferedReader output_;  // the only reader of the child's output
};

}  // namespace quill
