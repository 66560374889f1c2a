#pragma once

// The response side of "git cat-file --batch", over any byte source, so that
// the framing can be tested on plain byte strings and the live reader uses the
// very same code.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quill {

/// Reads at most `size` bytes into the buffer; 0 means end of stream.
using ByteSource = std::move_only_function<Result<std::size_t>(char*, std::size_t)>;

/// A byte stream read through one fixed buffer. A moved-from or sourceless
/// reader is at end of stream.
class BufferedReader {
public:
    explicit BufferedReader(ByteSource source, std::size_t capacity = 8192);
    BufferedReader(BufferedReader&& other) noexcept;
    BufferedReader& operator=(BufferedReader&&) = delete;

    /// The bytes up to and including the next line feed, or up to the end of
    /// the stream (empty there).
    Result<std::string> read_line();
    /// Appends up to `size` bytes to `out`; fewer only at the end of the stream.
    Result<> read_up_to(std::string& out, std::uint64_t size);
    /// Discards up to `size` bytes; fewer only at the end of the stream.
    Result<> skip(std::uint64_t size);
    /// The next byte, absent at the end of the stream.
    Result<std::optional<char>> read_byte();
    /// Reads and discards everything up to the end of the stream.
    Result<> drain();
    /// Whether the source has said that the stream ended.
    bool ended() const { return ended_; }

private:
    /// Refills the empty buffer; leaves it empty at the end of the stream.
    Result<> fill();
    std::size_t buffered() const { return end_ - pos_; }

    ByteSource source_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

/// One object as the batch protocol gave it: its type and, when that is the
/// type asked for, its raw content.
struct RawObject {
    std::string type;
    std::string body;  ///< empty unless `type` was wanted
};

/// The type and size of an object, as the header of a response gives them.
struct ObjectInfo {
    std::string type;
    std::uint64_t size = 0;
};

/// Reads the header line of the response for `oid` (all that "--batch-check"
/// and "--batch-command"'s "info" answer); absent when git answered that the
/// object is missing. Errors as for read_response, but for the type.
Result<std::optional<ObjectInfo>> read_info(BufferedReader& output, std::string_view oid);

/// Reads the response to the request for `oid`; absent when git answered
/// that the object is missing. The body of an object of another type than
/// `wanted` is skipped, never stored. Errors as for read_response, but for
/// the type.
Result<std::optional<RawObject>> read_object(BufferedReader& output, std::string_view oid,
                                             std::string_view wanted);

/// Reads the response to the request for `oid` and returns the body of an
/// object of type `type` as lossy UTF-8 without trailing line feeds.
/// "cannot read Git object {oid}" for a missing object or an unexpected
/// header, the integer-parse text for a bad size, "failed to fill whole
/// buffer" for a truncated response, "invalid cat-file response" when the
/// body is not followed by a line feed, "invalid series head type" (expected
/// "commit") or "invalid note type" (other) for an object of another type,
/// whose response is consumed all the same.
Result<std::string> read_response(BufferedReader& output, std::string_view oid,
                                  std::string_view type);

}  // namespace quill
