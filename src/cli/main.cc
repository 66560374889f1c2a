#include "cli/run.h"

#ifdef _WIN32
#include "cli/entry.h"

// Windows holds the arguments in UTF-16 (see windows_arguments).
int wmain(int argc, wchar_t** argv) {
    return quill::cli::run(quill::cli::windows_arguments(argc, argv));
}
#else
int main(int argc, char** argv) { return quill::cli::run({argv + 1, argv + argc}); }
#endif
