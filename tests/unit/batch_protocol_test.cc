/*
 * Feeds prepared byte streams in the format of git cat-file --batch to read_response and checks
 * both the result and where reading stopped. The second point matters because answers follow one
 * another on the same stream: bytes left over or taken in excess would spoil the next one. Each
 * case runs with several buffer and chunk sizes, so the result must not depend on how the bytes
 * arrive.
 */
#include "git/batch_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quill {
namespace {

const std::string kId = "0123456789abcdef0123456789abcdef01234567";
const std::string kUpperId = "0123456789ABCDEF0123456789ABCDEF01234567";
// The start of a following answer. Where a case expects it as the rest, the reader must have
// consumed its own answer exactly.
const std::string kNext = kId + " blob 4\nnext\n";

/// Serves `bytes` at most `chunk` at a time, like a pipe; then the end of the
/// stream, or a read error when `breaks`.
ByteSource bytes_source(std::string bytes, std::size_t chunk, bool breaks = false) {
    // The function owns its bytes and its position, and is mutable because each call moves the
    // position on.
    return [bytes = std::move(bytes), chunk, breaks, at = std::size_t{0}](
               char* buffer, std::size_t size) mutable -> Result<std::size_t> {
        // Takes the smallest of the room offered, the chunk and what is left: with room 3, chunk 2
        // and 10 bytes left it hands over 2. At the end this gives 0, which means end of stream.
        std::size_t n = std::min({size, chunk, bytes.size() - at});
        if (n == 0 && breaks) return fail("read failed");
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    };
}

std::string outcome(const Result<std::string>& result) {
    // The prefixes keep a body apart from an error message with the same words.
    return result ? "= " + *result : "! " + result.error().message();
}

// The last three fields have defaults, so a row names them only where it departs from a readable
// blob with the usual ID.
struct Case {
    std::string name;
    std::string input;
    std::string expected;  ///< "= body" or "! error"
    std::string rest;      ///< what must still be unread afterwards
    std::string type = "blob";
    std::string oid = kId;
    bool breaks = false;
};

TEST(BatchProtocol, ResponseFraming) {
    // Far larger than the biggest buffer used below, so the body has to be put together from many
    // refills.
    const std::string big(100000, 'x');
    // One message covers several answers: missing, ambiguous, an echoed ID that differs in case or
    // length, a header without a size and an empty stream. Only the header line is consumed then.
    const std::string unreadable = "! cannot read Git object " + kId;
    // The size counts the body without its closing line feed: in the row with size 5, ab and three
    // line feeds are the body and the fourth closes it; the result then loses its trailing line
    // feeds. A wrong type is reported only after the body has been skipped, so the next answer
    // stays readable, and a truncated or badly ended body takes precedence over that message.
    // Invalid UTF-8 is replaced in a body but is an error in a header. The size
    // 18446744073709551616 is 2 to the power 64, one more than 64 bits hold.
    const std::vector<Case> cases = {
        {"commit", kId + " commit 5\nhello\n" + kNext, "= hello", kNext, "commit"},
        {"trailing line feeds", kId + " blob 5\nab\n\n\n\n", "= ab", ""},
        {"crlf keeps cr", kId + " blob 4\nab\r\n\n", "= ab\r", ""},
        {"empty object", kId + " blob 0\n\n" + kNext, "= ", kNext},
        {"invalid utf-8 body", kId + " blob 3\na\xff" "b\n", "= a\xEF\xBF\xBD" "b", ""},
        {"crlf header", kId + " blob 2\r\nhi\n", "= hi", ""},
        {"plus size", kId + " blob +2\nhi\n", "= hi", ""},
        {"big body", kId + " blob 100000\n" + big + "\n" + kNext, "= " + big, kNext},
        {"missing", kId + " missing\n" + kNext, unreadable, kNext},
        {"ambiguous", kId + " ambiguous\n" + kNext, unreadable, kNext},
        {"echo in other case", kUpperId + " blob 2\nhi\n", unreadable, "hi\n"},
        {"echo shorter", kId.substr(0, 39) + " blob 2\nhi\n", unreadable, "hi\n"},
        {"echo longer", kId + " blob 2\nhi\n", "! cannot read Git object 0123", "hi\n", "blob",
         "0123"},
        {"no size field", kId + " blob\n" + kNext, unreadable, kNext},
        {"empty size", kId + " blob \n" + kNext, unreadable, kNext},
        {"nothing at all", "", unreadable, ""},
        {"unterminated header", kId + " blob 0", "! failed to fill whole buffer", ""},
        {"size with letter", kId + " blob 12a\n", "! invalid digit found in string", ""},
        {"negative size", kId + " blob -1\n", "! invalid digit found in string", ""},
        {"size after two spaces", kId + " blob  1\nx\n", "! invalid digit found in string",
         "x\n"},
        {"size overflow", kId + " blob 18446744073709551616\n",
         "! number too large to fit in target type", ""},
        {"largest size", kId + " blob 18446744073709551615\nabc\n",
         "! failed to fill whole buffer", ""},
        {"header not utf-8", kId + " blob 1\xff\nx\n", "! stream did not contain valid UTF-8",
         "x\n"},
        {"truncated body", kId + " blob 10\nabc", "! failed to fill whole buffer", ""},
        {"missing final lf", kId + " blob 3\nabc", "! failed to fill whole buffer", ""},
        {"byte after body", kId + " blob 3\nabcd\n", "! invalid cat-file response", "\n"},
        {"tree as commit", kId + " tree 3\nxyz\n" + kNext, "! invalid series head type", kNext,
         "commit"},
        {"commit as blob", kId + " commit 3\nxyz\n" + kNext, "! invalid note type", kNext},
        {"big body skipped", kId + " tree 100000\n" + big + "\n" + kNext,
         "! invalid series head type", kNext, "commit"},
        {"type is case-sensitive", kId + " Blob 1\nx\n", "! invalid note type", ""},
        {"skipped body truncated", kId + " tree 10\nabc", "! failed to fill whole buffer", "",
         "commit"},
        {"skipped body bad end", kId + " tree 1\nab", "! invalid cat-file response", "",
         "commit"},
        {"read error in header", kId + " blo", "! read failed", "", "blob", kId, true},
        {"read error in body", kId + " blob 9\nabc", "! read failed", "", "blob", kId, true},
        {"read error in skip", kId + " tree 9\nabc", "! read failed", "", "commit", kId, true},
        {"read error at end", kId + " blob 3\nabc", "! read failed", "", "blob", kId, true},
    };
    struct Shape {
        std::size_t capacity;
        std::size_t chunk;
    };
    // Capacity 1 with chunk 1 forces a refill for each byte, 3 with 2 gives reads that do not fill
    // the buffer, and SIZE_MAX lets the source fill whatever room is offered.
    const Shape shapes[] = {{8192, SIZE_MAX}, {1, 1}, {3, 2}, {5, SIZE_MAX}, {8192, 7}};
    for (const Case& c : cases) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(c.name + " / capacity " + std::to_string(shape.capacity) + ", chunk " +
                         std::to_string(shape.chunk));
            // Each shape needs a fresh reader and source, since both are used up by reading.
            BufferedReader reader(bytes_source(c.input, shape.chunk, c.breaks), shape.capacity);
            EXPECT_EQ(outcome(read_response(reader, c.oid, c.type)), c.expected);
            // The stream ends in an error here, so there is no rest to read.
            if (c.breaks) continue;
            std::string rest;
            // Reads to the end of the stream, including what the reader had already buffered, to
            // find what the response left behind.
            ASSERT_TRUE(reader.read_up_to(rest, UINT64_MAX));
            EXPECT_EQ(rest, c.rest);
        }
    }
}

TEST(BatchProtocol, ReaderWithoutSourceIsAtEnd) {
    BufferedReader reader(bytes_source("abc\n", SIZE_MAX));
    BufferedReader moved(std::move(reader));
    // A reader that was moved from acts like an empty stream, with the same message as the case of
    // no input at all.
    EXPECT_EQ(outcome(read_response(reader, kId, "blob")), "! cannot read Git object " + kId);
    ASSERT_TRUE(reader.drain());
    // The whole line arrives in the new reader, so the move lost nothing.
    EXPECT_EQ(*moved.read_line(), "abc\n");
    ASSERT_TRUE(moved.drain());
    // The end of the stream is a successful result that holds no byte, distinct from a read error.
    EXPECT_EQ(*moved.read_byte(), std::nullopt);
}

}  // namespace
}  // namespace quill
