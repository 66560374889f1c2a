/*
 * Exercises the object reader behind Objects against real repositories. The fixture seeds an
 * origin, clones it and makes the clone the working directory; the tests store or look up objects
 * with git commands, then ask the reader for them by ID and type. Results are mostly flattened to
 * one string, so that a text and an error are compared in the same way. Several tests send a good
 * request after a failed one, because the requests share one child process and an answer left half
 * read would spoil the next. Others compare child processes and open descriptors before and after
 * a reader's life.
 */
#include "git/objects.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "git/process.h"
#include "sandbox.h"
#include "support.h"

namespace quill {
namespace {

using test::fs::path;

// The iterator's own descriptor is counted too, so a result has meaning only when compared with
// another result of this function.
std::size_t open_fds() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : test::fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

/// Processes (zombies included) whose parent is this process.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    for (const auto& entry : test::fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat;
        try {
            stat = test::read_file(entry.path() / "stat");
        } catch (const std::ios_base::failure&) {
            continue;  // the process ended while the directory was read
        }
        // The command name stands in parentheses and may itself hold spaces or ")", so parsing
        // starts after the last one: from "12 (a) b) S 7" the scan reads state S and parent 7.
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == ::getpid()) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

/// No child left, running or unreaped.
void expect_no_children() {
    EXPECT_EQ(children(), std::vector<pid_t>{});
    // Cleared first, so that an ECHILD left by an earlier call cannot satisfy the check below.
    // WNOHANG keeps waitpid from blocking if a child is still running; it would then return 0 and
    // fail the test.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// The prefix keeps a text apart from an error with the same wording: "= seed" is a success, "!
// seed" would be a failure.
std::string outcome(const Result<std::string>& result) {
    return result ? "= " + *result : "! " + result.error().message();
}

/// A clone of a seeded origin as the working directory of this process.
class ObjectsTest : public ::testing::Test {
protected:
    explicit ObjectsTest(test::Sandbox::Options options = {})
        : sandbox(options), work(prepared(sandbox)), inside(sandbox, work) {}

    static path prepared(test::Sandbox& sandbox) {
        sandbox.seed();
        return sandbox.clone("work");
    }

    std::string git(const test::Args& args) { return sandbox.git_ok(work, args); }

    /// Writes a blob with exactly these bytes and returns its ID.
    std::string blob(const std::string& content) {
        // The counter gives each call its own file, blob-0, blob-1 and so on, even for equal
        // content.
        path file = sandbox.root() / ("blob-" + std::to_string(blobs++));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before git reads it.
        std::ofstream(file, std::ios::binary) << content;
        return git({"hash-object", "-w", "--no-filters", "--", file.string()});
    }

    // The order of these members matters: work is made from sandbox, and inside takes both.
    // Destruction runs in reverse, so inside goes while the sandbox still exists.
    test::Sandbox sandbox;
    path work;
    test::InSandbox inside;
    int blobs = 0;
};

TEST_F(ObjectsTest, ReadsCommitsAndBlobs) {
    struct Case {
        std::string content;
        std::string expected;
    };
    // Trailing newlines are dropped, but a carriage return before them stays. Each invalid UTF-8
    // byte, here a lone 0xFF and a 0xC3 with nothing after it, becomes U+FFFD (EF BF BD). The
    // literals are split before "b" because it would otherwise be read as another hex digit of the
    // escape.
    const Case cases[] = {
        {"", ""},
        {"one\ntwo\n", "one\ntwo"},
        {"text\n\n\n\n", "text"},
        {"text\r\n", "text\r"},
        {"\n\n", ""},
        {"a\xff" "b\xc3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
    };
    auto objects = Objects::open();
    ASSERT_TRUE(objects) << objects.error().message();
    std::string head = git({"rev-parse", "HEAD"});
    EXPECT_EQ(outcome(objects->read(head, "commit")), "= " + git({"cat-file", "commit", head}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(outcome(objects->read(blob(c.content), "blob")), "= " + c.expected);
    }
    EXPECT_EQ(outcome(objects->read(git({"rev-parse", "HEAD:README"}), "blob")), "= seed");
}

TEST_F(ObjectsTest, MissingAndMistypedObjectsLeaveTheReaderUsable) {
    path unwritten = sandbox.root() / "unwritten";
    test::write_file(unwritten, "never stored\n");
    // Without -w, hash-object computes the ID but stores nothing, which gives a well-formed ID
    // that the repository lacks.
    std::string absent = git({"hash-object", "--no-filters", "--", unwritten.string()});
    ASSERT_NE(sandbox.git(work, {"cat-file", "-e", absent}).status, 0);
    std::string head = git({"rev-parse", "HEAD"});

    struct Case {
        std::string oid;
        std::string type;
        std::string expected;
    };
    // The wording of a type mismatch follows the type asked for, not the one found: a tree and a
    // blob, both read as "commit", give the same message.
    const Case cases[] = {
        {absent, "blob", "! cannot read Git object " + absent},
        {absent, "commit", "! cannot read Git object " + absent},
        {git({"rev-parse", "HEAD^{tree}"}), "commit", "! invalid series head type"},
        {head, "blob", "! invalid note type"},
        {git({"rev-parse", "HEAD:README"}), "commit", "! invalid series head type"},
    };
    auto objects = Objects::open();
    ASSERT_TRUE(objects) << objects.error().message();
    std::string next = blob("next\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oid + " as " + c.type);
        EXPECT_EQ(outcome(objects->read(c.oid, c.type)), c.expected);
        // A mistyped object exists, so its body has to be got past as well; if it were not, this
        // read would meet those bytes instead of its own answer.
        EXPECT_EQ(outcome(objects->read(next, "blob")), "= next");
    }
}

TEST_F(ObjectsTest, ExcerptsOfManyObjectsInRunsMatchOneByOne) {
    path unwritten = sandbox.root() / "unwritten";
    test::write_file(unwritten, "never stored\n");
    std::string absent = git({"hash-object", "--no-filters", "--", unwritten.string()});
    std::string big = blob(std::string(100, 'x') + "\n");
    // More than one run, with every kind of answer in it and the reader
    // still in step after each.
    std::vector<std::string> ids;
    for (int i = 0; i < 300; ++i) {
        switch (i % 5) {
            case 0: ids.push_back(blob("note " + std::to_string(i) + "\n")); break;
            case 1: ids.push_back(big); break;
            case 2: ids.push_back(absent); break;
            case 3: ids.push_back(git({"rev-parse", "HEAD"})); break;  // not a blob
            default: ids.push_back(git({"rev-parse", "HEAD:README"})); break;
        }
    }
    // These views point into the strings of ids, which must not be changed while asked is in use.
    std::vector<std::string_view> asked(ids.begin(), ids.end());
    auto many = Objects::open_commands();
    // A second reader gives the one-by-one answers, so they do not depend on the state the batch
    // leaves behind.
    auto single = Objects::open_commands();
    ASSERT_TRUE(many && single);
    auto read = many->excerpt_many(asked, "blob", 10);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->size(), ids.size());
    auto shown = [](const Result<Excerpt>& e) {
        return e ? "= " + e->text + " " + std::to_string(e->size) + (e->cut ? " cut" : "")
                 : "! " + e.error().message();
    };
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(shown((*read)[i]), shown(single->excerpt(ids[i], "blob", 10))) << i;
    // The blob is 100 letters and a newline: the limit of 10 cuts the text, while the size still
    // reports all 101 bytes.
    EXPECT_EQ(shown((*read)[1]), "= xxxxxxxxxx 101 cut");
    EXPECT_EQ(shown((*read)[2]), "! cannot read Git object " + absent);
    EXPECT_EQ(outcome(many->read(big, "blob")), "= " + std::string(100, 'x'));
}

// git resolves these names but echoes the full lower-case ID, which is not
// the requested text.
TEST_F(ObjectsTest, TheEchoedNameMustBeTheRequestedText) {
    std::string head = git({"rev-parse", "HEAD"});
    std::string upper = head;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name : {upper, head.substr(0, 12), std::string("HEAD")}) {
        // A fresh reader for each name, so no refusal can be the after-effect of an earlier one.
        auto objects = Objects::open();
        ASSERT_TRUE(objects) << objects.error().message();
        EXPECT_EQ(outcome(objects->read(name, "commit")), "! cannot read Git object " + name);
    }
}

TEST_F(ObjectsTest, LargeBodiesAreReadOrSkipped) {
    std::string content;
    content.reserve(5u << 20);
    // Builds 5 MiB in lines of 80 letters and a newline. The "end" added afterwards makes sure
    // that the content does not finish with a newline, which the reader would strip and so break
    // the equality below.
    for (std::size_t i = 0; content.size() < (5u << 20); ++i) {
        content += static_cast<char>(i % 81 == 80 ? '\n' : 'a' + i % 26);
    }
    content += "end";
    std::string big = blob(content);
    std::string small = blob("small");
    auto objects = Objects::open();
    ASSERT_TRUE(objects) << objects.error().message();
    auto read = objects->read(big, "blob");
    ASSERT_TRUE(read) << read.error().message();
    // Compared inside EXPECT_TRUE so that a failure prints two sizes rather than megabytes of
    // text.
    EXPECT_TRUE(*read == content) << "sizes " << read->size() << " and " << content.size();
    EXPECT_EQ(outcome(objects->read(small, "blob")), "= small");
    // Here the large body is refused for its type, and the small read that follows shows that none
    // of it is left in the way.
    EXPECT_EQ(outcome(objects->read(big, "commit")), "! invalid series head type");
    EXPECT_EQ(outcome(objects->read(small, "blob")), "= small");
}

TEST_F(ObjectsTest, DestructionEndsTheChild) {
    std::size_t fds = open_fds();
    expect_no_children();
    {
        auto objects = Objects::open();
        ASSERT_TRUE(objects) << objects.error().message();
        EXPECT_EQ(children().size(), 1u);
    }
    expect_no_children();
    EXPECT_EQ(open_fds(), fds);

    // Dropping a moved-from reader leaves the child to its new owner.
    std::optional<Objects> owner;
    {
        auto objects = Objects::open();
        ASSERT_TRUE(objects) << objects.error().message();
        // The reader is moved out of the result, whose emptied object is then destroyed at the end
        // of this block.
        owner.emplace(std::move(*objects));
    }
    EXPECT_EQ(children().size(), 1u);
    EXPECT_EQ(outcome(owner->read(blob("x"), "blob")), "= x");
    owner.reset();
    expect_no_children();
    EXPECT_EQ(open_fds(), fds);
}

TEST_F(ObjectsTest, WritingToAnExitedChildIsAnError) {
    proc::init();  // as the program does: a dead pipe must not kill us
    path fake = sandbox.root() / "fake-bin";
    test::write_script(fake / "git", "exit 0\n");
    std::size_t fds = open_fds();
    {
        // The script's directory comes first, so a search of PATH for git finds it before the real
        // one.
        test::ScopedEnv env("PATH", fake.string() + ":" + std::getenv("PATH"));
        auto objects = Objects::open();
        ASSERT_TRUE(objects) << objects.error().message();
        std::string head = git({"rev-parse", "HEAD"});
        // The first request may still fit in the pipe; its answer is the end
        // of the stream, which means the child has gone.
        EXPECT_FALSE(objects->read(head, "commit"));
        // By now the child has gone, so the write itself fails with EPIPE. This relies on
        // proc::init() above, since SIGPIPE would by default end the test process.
        EXPECT_EQ(outcome(objects->read(head, "commit")), "! " + std::string(std::strerror(EPIPE)));
    }
    expect_no_children();
    EXPECT_EQ(open_fds(), fds);
}

TEST_F(ObjectsTest, NoGitNoReader) {
    path empty = sandbox.root() / "empty-bin";
    test::fs::create_directories(empty);
    // PATH is replaced, not extended, so no git can be found and the failure comes from open()
    // itself, before any read.
    test::ScopedEnv env("PATH", empty.string());
    auto objects = Objects::open();
    ASSERT_FALSE(objects);
    EXPECT_EQ(objects.error().message(), "program not found");
}

// Repeats the basic reads in a repository whose object IDs have 64 hex digits instead of 40.
class Sha256ObjectsTest : public ObjectsTest {
protected:
    Sha256ObjectsTest() : ObjectsTest({.object_format = "sha256"}) {}
};

TEST_F(Sha256ObjectsTest, ReadsLongIds) {
    std::string head = git({"rev-parse", "HEAD"});
    // Stops the test if the repository was not made with SHA-256, as the reads below would then
    // prove nothing about long IDs.
    ASSERT_EQ(head.size(), 64u);
    auto objects = Objects::open();
    ASSERT_TRUE(objects) << objects.error().message();
    EXPECT_EQ(outcome(objects->read(head, "commit")), "= " + git({"cat-file", "commit", head}));
    EXPECT_EQ(outcome(objects->read(git({"rev-parse", "HEAD:README"}), "blob")), "= seed");
    EXPECT_EQ(outcome(objects->read(head, "blob")), "! invalid note type");
}

}  // namespace
}  // namespace quill
