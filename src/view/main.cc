/*
 * Passes the arguments after the program name to the shared run function and returns its result as
 * the exit status.
 */
#include "view/run.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "support/utf16.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::wstring_view arg(argv[i]);
        // On Windows wchar_t is 16 bits wide, so the units copy across unchanged.
        args.push_back(quill::utf8_from_utf16(std::u16string(arg.begin(), arg.end())));
    }
    return quill::view::run(args);
}
#else
int main(int argc, char** argv) { return quill::view::run({argv + 1, argv + argc}); }
#endif
