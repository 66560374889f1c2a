#include "guard/guard.h"

int main() { return quill::guard::run(); }
