/*
 * Writes the command line for a Windows child and lists the files that may be its program. Both
 * are computed from the strings passed in, without looking at the file system, so the caller has
 * to try the candidates in order.
 */
#include "git/windows_args.h"

#include "support/text.h"

namespace quill::proc {
namespace {

void append_argument(std::string& line, std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a double quote follows them.
        if (c == '"') backslashes = backslashes * 2 + 1;
        // Writes the backslashes held back so far. For a\"b the count of 1 becomes 3 at the quote,
        // which gives a\\\"b: one literal backslash and one literal quote.
        line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

bool has_directory(std::string_view program) {
    return program.find_first_of("/\\:") != std::string_view::npos;
}

bool has_extension(std::string_view program) {
    // Only the last component counts: C:\a.b\git has no extension.
    std::size_t name = program.find_last_of("/\\:");
    std::string_view file = name == std::string_view::npos ? program : program.substr(name + 1);
    return file.find('.') != std::string_view::npos;
}

}  // namespace

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line = "\"" + std::string(program) + "\"";
    for (const auto& arg : args) {
        line += ' ';
        append_argument(line, arg);
    }
    return line;
}

std::vector<std::string> windows_program_candidates(std::string_view program, std::string_view path,
                                                    std::string_view pathext) {
    std::vector<std::string_view> extensions;
    for (std::string_view ext : split(pathext, ';')) {
        if (!ext.empty()) extensions.push_back(ext);
    }
    if (extensions.empty()) extensions = {".COM", ".EXE", ".BAT", ".CMD"};

    std::vector<std::string> bases;
    if (has_directory(program)) {
        bases.emplace_back(program);
    } else {
        for (std::string_view dir : split(path, ';')) {
            if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') {
                // Quotes go before the test for empty, so an entry of two quotes is skipped too.
                dir = dir.substr(1, dir.size() - 2);
            }
            if (dir.empty()) continue;
            std::string base(dir);
            if (base.back() != '\\' && base.back() != '/') base += '\\';
            bases.push_back(base + std::string(program));
        }
    }

    std::vector<std::string> candidates;
    for (const auto& base : bases) {
        // With an extension, git.exe is tried before git.exe.COM; without one, the bare name is no
        // candidate.
        if (has_extension(program)) candidates.push_back(base);
        for (std::string_view ext : extensions) candidates.push_back(base + std::string(ext));
    }
    return candidates;
}

}  // namespace quill::proc
