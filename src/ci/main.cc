/*
 * Passes the arguments, less the program name, to run() and returns its status.
 */
#include "ci/ci.h"

#ifdef _WIN32
#include "cli/entry.h"

int wmain(int argc, wchar_t** argv) {
    return quill::ci::run(quill::cli::windows_arguments(argc, argv));
}
#else
int main(int argc, char** argv) { return quill::ci::run({argv + 1, argv + argc}); }
#endif
