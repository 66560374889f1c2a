// What the guard holds, whatever a push brings: the peak resident memory of
// each hook's whole process tree (the guard and every git child it starts,
// measured by tests/tools/tree_peak.cc) for pushes made to make it large.

#include <fstream>

#include "guarded.h"
#include "raw_push.h"
#include "support/text.h"

namespace quill::test {
namespace {

constexpr long kBoundKb = 100 * 1024;
// AddressSanitizer's allocator keeps freed memory in quarantine and shadows
// what is live, so under it the figure says nothing of what the guard holds:
// the pushes are still judged, the bound is the plain build's to hold.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif

class GuardMemory : public Guarded {
protected:
    void SetUp() override {
        Guarded::SetUp();
        // Each hook under the measuring wrapper; every run appends its peak.
        for (const char* hook : {"pre-receive", "reference-transaction"}) {
            fs::path script = sandbox.origin() / "hooks" / hook;
            fs::remove(script);
            write_script(script, "'" + std::string(QUILL_TREE_PEAK) + "' \"$GIT_DIR/peak.$$\" '" +
                                     std::string(QUILL_GUARD_BINARY) +
                                     "' \"$@\"\nstatus=$?\ncat \"$GIT_DIR/peak.$$\" >> \"$GIT_DIR/"
                                     "peaks\"\nrm -f \"$GIT_DIR/peak.$$\"\nexit $status\n");
        }
    }

    /// The largest peak of any hook run so far, in kilobytes; 0 for none.
    long peak() const {
        std::ifstream peaks(sandbox.origin() / "peaks");
        long largest = 0;
        for (long kb; peaks >> kb;) largest = std::max(largest, kb);
        return largest;
    }

    /// The guard's lines of a raw push, without "git-quill-guard: ".
    static std::vector<std::string> lines(const RawPushed& pushed) {
        std::vector<std::string> out;
        for (std::string_view line : split_lines(pushed.err)) {
            if (line.starts_with("git-quill-guard: ")) out.emplace_back(line.substr(17));
        }
        return out;
    }

    /// A refused raw push, origin as it was, the hook's tree within bounds.
    void expect_bounded(const std::string& name, const std::vector<RawCommand>& commands,
                        const std::vector<std::string>& objects,
                        const std::function<void(const std::vector<std::string>&)>& check) {
        SCOPED_TRACE(name);
        std::string before = w.origin_refs();
        RawPushed pushed = raw_push(sandbox, forger, commands, objects, true, RawWay::ReceivePack);
        for (const std::string& line : pushed.report) EXPECT_FALSE(line.starts_with("ok ")) << line;
        check(lines(pushed));
        EXPECT_EQ(w.origin_refs(), before);
        long kb = peak();
        RecordProperty(name, std::to_string(kb) + " kB");
        std::printf("[ peak     ] %s: %.1f MB\n", name.c_str(), static_cast<double>(kb) / 1024.0);
        EXPECT_GT(kb, 0);
        if (kMeasured) {
            EXPECT_LT(kb, kBoundKb);
        }
        fs::remove(sandbox.origin() / "peaks");
    }
};

// One push of many new series, each a lone tag just under the object limit
// that compresses to almost nothing: the push-wide budget and the cap on new
// review tags refuse it, the guard never holding more than the budget.
TEST_F(GuardMemory, ManyLargeTagsInOnePush) {
    constexpr int kTags = 1000;
    std::string message((1 << 20) - 400, 'x');
    std::string stream;
    for (int i = 0; i < kTags; ++i) {
        stream += "tag review/s" + std::to_string(i) + "/v1\nfrom " + c2 +
                  "\ntagger F <f@example.com> 1 +0000\ndata " + std::to_string(message.size() + 1) +
                  "\n" + message + "\n\n";
    }
    fs::path input = sandbox.root() / "tags.stream";
    write_file(input, stream);
    stream.clear();
    Outcome imported = sandbox.git_from(input, forger, {"fast-import", "--quiet"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    std::vector<RawCommand> commands;
    std::vector<std::string> objects;
    for (int i = 0; i < kTags; ++i) {
        std::string ref = tag_ref("s" + std::to_string(i), 1);
        std::string id = git({"rev-parse", ref});
        commands.push_back({"", id, ref});
        objects.push_back(id);
    }
    expect_bounded("1000 tags of 1 MiB", commands, objects, [&](const std::vector<std::string>& got) {
        ASSERT_EQ(got.size(), commands.size());
        std::size_t over = 0;
        for (const std::string& line : got) {
            bool budget = line.ends_with(": push exceeds quill.guard.maxPushSize");
            bool cap = line.ends_with(": push creates more review tags than quill.guard.maxNewTags");
            EXPECT_TRUE(budget || cap) << line;
            over += budget ? 1 : 0;
        }
        // A few fit the budget of 4 MiB; the cap refuses those.
        EXPECT_GE(over, commands.size() - 4);
    });
}

// One object far above the limit, as a tag's message or a state commit's
// header: learnt too large before anything parses it, by the guard and by
// every git child it starts.
TEST_F(GuardMemory, OneHugeObject) {
    const std::string big(200 << 20, 'x');
    const std::string limit = "object exceeds quill.guard.maxObjectSize";
    std::string tag = raw("tag", "object " + c2 + "\ntype commit\ntag review/huge/v1\ntagger F "
                                 "<f@example.com> 1 +0000\n\n" + big + "\n");
    expect_bounded("a tag of 200 MiB", {{"", tag, tag_ref("huge", 1)}}, {tag},
                   [&](const std::vector<std::string>& got) {
                       EXPECT_EQ(got, std::vector<std::string>{tag_ref("huge", 1) + ": " + limit});
                   });
    std::string state = raw("commit", "tree " + git({"rev-parse", c2 + "^{tree}"}) + "\nparent " + c2 +
                                          "\nparent " + head +
                                          "\nauthor F <f@example.com> 1 +0000\ncommitter F "
                                          "<f@example.com> 1 +0000\nx-padding " +
                                          big + "\n\n" + state_message("topic", 2, t2, "closed\nreason: x"));
    expect_bounded("a state commit with a header of 200 MiB", {{head, state, kTopic}}, {state},
                   [&](const std::vector<std::string>& got) {
                       EXPECT_EQ(got, std::vector<std::string>{kTopic + ": " + limit});
                   });
}

}  // namespace
}  // namespace quill::test
