#pragma once

// One long-lived "git cat-file --batch" child that reads many local objects
// for the price of one process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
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

/// An object's first bytes, at most the limit asked for.
struct Excerpt {
    std::string text;        ///< lossy UTF-8, trailing line feeds gone
    std::uint64_t size = 0;  ///< the whole object's size
    bool cut = false;        ///< whether `text` is less than the whole object
};

/// The object reader. Owned by one caller, lent by reference, never shared.
class Objects {
public:
    /// Starts "git -c advice.graftFileDeprecated=false cat-file --batch" (from
    /// git_command()); the start failure when git cannot start.
    static Result<Objects> open();

    /// Starts "cat-file --batch-command" instead, for a reader that also asks
    /// whether an object is there (`info`) and reads no more of an object
    /// than it wants to hold (`excerpt`, `raw`). `read` works the same.
    static Result<Objects> open_commands();

    /// The type and size of an object; absent when the object store lacks it.
    /// Only for a reader of open_commands().
    Result<std::optional<ObjectInfo>> info(std::string_view oid);

    /// info of many objects, asked in runs rather than one round trip each.
    Result<std::vector<std::optional<ObjectInfo>>> info_many(const std::vector<std::string_view>& oids);

    /// At most `limit` bytes of an object of type `type`; the rest of it is
    /// read past, never held. Errors as for read. Only for open_commands().
    Result<Excerpt> excerpt(std::string_view oid, std::string_view type, std::uint64_t limit);

    /// excerpt of many objects of one type, asked in runs as read_many asks
    /// them: each object's result in order; the write error when the child
    /// is gone.
    Result<std::vector<Result<Excerpt>>> excerpt_many(const std::vector<std::string_view>& oids,
                                                      std::string_view type, std::uint64_t limit);

    /// An object's bytes as they are (a tree's binary entries); absent when it
    /// is missing or of another type. Only for open_commands().
    Result<std::optional<std::string>> raw(std::string_view oid, std::string_view type);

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
    Objects(proc::Child child, BufferedReader reader, bool commands);
    /// Writes questions to the child; a child whose output ended is reaped first.
    Result<> send(std::string_view questions);
    Result<> request(std::string_view command, std::string_view oid);
    /// Asks COMMAND of every ID (the bare ID in --batch mode) in bounded runs
    /// and reads each answer with READ, in order.
    template <class T, class Read>
    Result<std::vector<T>> in_runs(const std::vector<std::string_view>& oids, std::string_view command,
                                   Read read);

    proc::Child process_;    // keeps the write end of the child's input
    BufferedReader output_;  // the only reader of the child's output
    bool commands_ = false;  // started with --batch-command
};

}  // namespace quill
