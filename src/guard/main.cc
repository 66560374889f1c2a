/*
 * Passes the process's arguments to quill::guard::run and returns its status.
 */
#include "guard/guard.h"

int main(int argc, char** argv) { return quill::guard::run(argc, argv); }
