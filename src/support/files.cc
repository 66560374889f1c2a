#include "support/files.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quill {
namespace fs = std::filesystem;
namespace {

Error file_error(const fs::path& file, const std::error_code& code) {
    return Error("cannot write " + file.string() + ": " + code.message());
}

}  // namespace

Result<> write_replacing(const fs::path& file, std::string_view content) {
    std::error_code code;
    fs::create_directories(file.parent_path(), code);
    if (code) return std::unexpected(file_error(file, code));
    fs::path temporary = file;
    temporary += ".tmp";
    // Whatever sits at the temporary name (a link to elsewhere, a run that
    // died) goes first, so that the write creates a file of its own.
    fs::remove(temporary, code);
    if (code) return std::unexpected(file_error(temporary, code));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        if (!out) {
            fs::remove(temporary, code);
            return fail("cannot write " + temporary.string());
        }
    }
    fs::rename(temporary, file, code);
    if (code) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return std::unexpected(file_error(file, code));
    }
    return {};
}

std::optional<std::string> read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // In blocks: a character at a time is slow for the site's megabytes.
    std::string bytes;
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool holds(const fs::path& file, std::string_view content) {
    // Only a file of the same size can hold the same bytes.
    std::error_code code;
    if (fs::file_size(file, code) != content.size() || code) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    char block[65536];
    // Reads LENGTH bytes at AT and compares them with the content's.
    auto same = [&](std::size_t at, std::size_t length) {
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(block, static_cast<std::streamsize>(length))) return false;
        return std::memcmp(block, content.data() + at, length) == 0;
    };
    // A small last block: a difference there is found without comparing
    // the bytes before it.
    std::size_t tail = std::min<std::size_t>(content.size(), 4096);
    std::size_t rest = content.size() - tail;
    if (tail > 0 && !same(rest, tail)) return false;
    for (std::size_t at = 0; at < rest; at += sizeof block)
        if (!same(at, std::min(sizeof block, rest - at))) return false;
    // Not a byte more.
    in.seekg(static_cast<std::streamoff>(content.size()));
    return in.get() == std::char_traits<char>::eof();
}

}  // namespace quill
