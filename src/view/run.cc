#include "view/run.h"

#include "git/process.h"

namespace quill::view {

int run(const std::vector<std::string>&) {
    proc::init();
    return 1;
}

}  // namespace quill::view
