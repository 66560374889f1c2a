/*
 * Parses what "git cat-file --batch" answers: a header line, then as many body bytes as it states,
 * then a line feed. BufferedReader supplies lines, counted bytes and single bytes from one source;
 * read_info() takes the header, read_object() adds the body and the closing line feed, and
 * read_response() insists on a type and returns text. Responses follow each other without any
 * other separator, so each must be consumed whole before the next is read. A reader is not usable
 * for the next response after an error that stops midway.
 */
#include "git/batch_protocol.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/text.h"

namespace quill {
namespace {

// A size field is only a claim: reserving it whole could exhaust memory.
constexpr std::uint64_t reserve_limit = 64u << 20;
// Big bodies go straight from the pipe into the result, a pipe-full at a time.
constexpr std::size_t direct_chunk = 64u << 10;

}  // namespace

// The buffer holds at least one byte, since fill() takes an empty buffer for the end of the
// stream.
BufferedReader::BufferedReader(ByteSource source, std::size_t capacity)
    : source_(std::move(source)), buffer_(std::max<std::size_t>(capacity, 1)) {}

// The source is replaced by null and the positions by zero, so the moved-from reader finds nothing
// buffered and fill() gets nothing more for it.
BufferedReader::BufferedReader(BufferedReader&& other) noexcept
    : source_(std::exchange(other.source_, nullptr)),
      buffer_(std::move(other.buffer_)),
      pos_(std::exchange(other.pos_, 0)),
      end_(std::exchange(other.end_, 0)),
      ended_(std::exchange(other.ended_, false)) {}

// Drops whatever is still buffered, so callers use up the buffer first. When the source fails,
// both positions are already zero and no stale bytes can be read.
Result<> BufferedReader::fill() {
    pos_ = end_ = 0;
    if (!source_ || buffer_.empty()) return {};
    end_ = TRY(source_(buffer_.data(), buffer_.size()));
    if (end_ == 0) ended_ = true;
    return {};
}

Result<std::string> BufferedReader::read_line() {
    std::string line;
    for (;;) {
        if (buffered() == 0) {
            TRY(fill());
            if (buffered() == 0) return line;
        }
        const char* start = buffer_.data() + pos_;
        const void* lf = std::memchr(start, '\n', buffered());
        // Without a line feed in the buffer, all of it is taken and the loop refills, so a line
        // may be longer than the buffer.
        std::size_t take = lf ? static_cast<const char*>(lf) - start + 1 : buffered();
        line.append(start, take);
        pos_ += take;
        if (lf) return line;
    }
}

Result<> BufferedReader::read_up_to(std::string& out, std::uint64_t size) {
    out.reserve(out.size() + std::min(size, reserve_limit));
    while (size > 0) {
        // Buffered bytes go out first to keep the order. With a capacity of 8192, 3000 bytes
        // buffered and 100000 wanted, 3000 are copied and the other 97000 are read directly until
        // fewer than 8192 remain; those go through the buffer.
        if (buffered() == 0 && size >= buffer_.size() && source_) {
            std::size_t chunk = std::min<std::uint64_t>(size, direct_chunk);
            std::size_t old = out.size();
            out.resize(old + chunk);
            // Not wrapped in TRY, because `out` has to shrink back to the bytes that really
            // arrived before an error is returned.
            auto n = source_(out.data() + old, chunk);
            out.resize(old + (n ? *n : 0));
            if (!n) return std::unexpected(std::move(n).error());
            if (*n == 0) {
                ended_ = true;
                return {};
            }
            size -= *n;
            continue;
        }
        if (buffered() == 0) {
            TRY(fill());
            if (buffered() == 0) return {};
        }
        std::size_t take = std::min<std::uint64_t>(size, buffered());
        out.append(buffer_.data() + pos_, take);
        pos_ += take;
        size -= take;
    }
    return {};
}

Result<> BufferedReader::skip(std::uint64_t size) {
    while (size > 0) {
        if (buffered() == 0) {
            TRY(fill());
            if (buffered() == 0) return {};
        }
        std::size_t take = std::min<std::uint64_t>(size, buffered());
        pos_ += take;
        size -= take;
    }
    return {};
}

Result<std::optional<char>> BufferedReader::read_byte() {
    if (buffered() == 0) {
        TRY(fill());
        if (buffered() == 0) return std::nullopt;
    }
    return buffer_[pos_++];
}

Result<> BufferedReader::drain() {
    // The buffered bytes are discarded before each refill, so the loop ends only when a refill
    // brings nothing.
    do {
        pos_ = end_;
        TRY(fill());
    } while (buffered() > 0);
    return {};
}

Result<std::optional<ObjectInfo>> read_info(BufferedReader& output, std::string_view oid) {
    std::string line = TRY(output.read_line());
    if (!is_utf8(line)) return fail("stream did not contain valid UTF-8");
    std::string_view header = trim_white_space_end(line);

    // "{oid} {type} {size}"; git's "missing" and "ambiguous" answers lack the size.
    auto unreadable = [&] { return fail(fill("cannot read Git object {}", {oid})); };
    // The length test guards the index after it and also catches the empty line read at the end of
    // the stream. Git answers with the full object ID, so an abbreviated `oid` is followed by
    // another digit instead of a space and is refused.
    if (header.size() <= oid.size() || !header.starts_with(oid) || header[oid.size()] != ' ')
        return unreadable();
    std::string_view rest = header.substr(oid.size() + 1);
    std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) {
        if (rest == "missing") return std::nullopt;
        return unreadable();
    }
    std::uint64_t size = TRY(parse_u64(rest.substr(space + 1)));
    return ObjectInfo{std::string(rest.substr(0, space)), size};
}

Result<std::optional<RawObject>> read_object(BufferedReader& output, std::string_view oid,
                                             std::string_view wanted) {
    std::optional<ObjectInfo> info = TRY(read_info(output, oid));
    if (!info) return std::nullopt;
    RawObject object{std::move(info->type), {}};
    // Another type is skipped by its size, which leaves the reader at the closing line feed just
    // as reading it would.
    if (object.type == wanted) TRY(output.read_up_to(object.body, info->size));
    else TRY(output.skip(info->size));

    std::optional<char> end = TRY(output.read_byte());
    // A body cut short is noticed only here, as read_up_to() and skip() succeed at the end of the
    // stream: with size 5 and only "hel" left, no byte follows.
    if (!end) return fail("failed to fill whole buffer");
    if (*end != '\n') return fail("invalid cat-file response");
    return object;
}

Result<std::string> read_response(BufferedReader& output, std::string_view oid,
                                  std::string_view type) {
    std::optional<RawObject> object = TRY(read_object(output, oid, type));
    if (!object) return fail(fill("cannot read Git object {}", {oid}));
    // Checked after the whole response has been consumed, so the reader stays in step for the next
    // request.
    if (object->type != type) {
        return fail(type == "commit" ? "invalid series head type" : "invalid note type");
    }
    std::string text = decode_lossy_owned(std::move(object->body));
    text.resize(trim_trailing_newlines(text).size());
    return text;
}

}  // namespace quill
