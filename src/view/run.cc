#include "view/run.h"

#include "git/process.h"
#include "view/html/command.h"

namespace quill::view {

int run(const std::vector<std::string>& args) {
    proc::init();
    if (!args.empty() && args.front() == "html") {
        auto parsed = html::parse_html({args.begin() + 1, args.end()});
        if (!parsed) return 2;
        auto done = html::html(*parsed);
        if (!done) {
            (void)proc::write_stderr("git-quill-view: " + done.error().message() + "\n");
            return 1;
        }
        return 0;
    }
    return 1;
}

}  // namespace quill::view
