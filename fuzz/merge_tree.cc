// What land makes of a finished "merge-tree --write-tree --name-only" run:
// the merged tree, the conflict report, or git's trimmed complaint.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "check.h"
#include "review/merge.h"
#include "support/text.h"

// Makes up a finished process with an exit code or a signal and arbitrary output, and checks what
// merged_tree makes of it. Code 0 must give a tree, code 1 a conflict report, and other endings an
// error with git's own words.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    FuzzedDataProvider in(data, size);
    proc::Completed done;
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: done.status.code = 0; break;
        case 1: done.status.code = 1; break;
        // This draw can also hit 0 or 1, so the checks below go by the code itself and not by the
        // case taken.
        case 2: done.status.code = in.ConsumeIntegral<std::uint32_t>(); break;
        default: done.status.signal = in.ConsumeIntegral<int>(); break;
    }
    std::string version = in.ConsumeRandomLengthString(40);
    std::string branch = in.ConsumeRandomLengthString(40);
    done.err = in.ConsumeRandomLengthString(200);
    done.out = in.ConsumeRemainingBytesAsString();

    Result<std::string> got = merged_tree(version, branch, done);
    std::string out = decode_lossy(done.out);
    if (done.status.code == 0u) {
        // Even empty output must succeed, with an empty result. The comparison uses the decoded
        // text, since raw output may not be valid UTF-8.
        QUILL_CHECK(got && got->find('\n') == std::string::npos && out.starts_with(*got));
    } else if (done.status.code == 1u) {
        QUILL_CHECK(!got);
        const std::string& message = got.error().message();
        QUILL_CHECK(message.starts_with("merge conflict landing " + version + " into " + branch +
                                        ": "));
        QUILL_CHECK(message.ends_with(
            "\nResolve on a patch branch and publish a new version. Nothing pushed."));
    } else {
        QUILL_CHECK(!got && got.error().message() ==
                                "cannot merge " + version + " into " + branch + ": " +
                                    std::string(trim_white_space(decode_lossy(done.err))));
    }
    return 0;
}
