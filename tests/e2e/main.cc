#include <gtest/gtest.h>

#include "git/process.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// Nothing of the caller's git set-up may leak into the sandboxes.
int main(int argc, char** argv) {
    std::vector<std::string> leaked;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "GIT_", 4) == 0) {
            leaked.emplace_back(*entry, std::strchr(*entry, '=') - *entry);
        }
    }
    for (const auto& name : leaked) ::unsetenv(name.c_str());
    // As in the program itself: a write to a dead child is an error, not a signal.
    quill::proc::init();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
