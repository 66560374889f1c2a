/*
 * Calls the series-loading code inside the test process, in clones that lag behind origin, and
 * compares results as short strings: "= " before a value, "! " before an error message. Loading is
 * checked with and without an object reader, then the resolution of a SERIES/vN text to its tag
 * ID. Each test sets origin up with commands after making the lagging clone, and creates an
 * InSandbox before its first in-process call.
 */
#include <gtest/gtest.h>

#include "git/objects.h"
#include "git/origin.h"
#include "lifecycle.h"
#include "lifecycle/catalog.h"
#include "sandbox.h"
#include "support.h"
#include "world.h"

namespace quill::test {
namespace {

// A loaded series without a disposition gives "= (none)", so an unknown name and a series that has
// tags but no head look the same here.
std::string outcome(const Result<Series>& loaded) {
    if (!loaded) return "! " + loaded.error().message();
    return "= " + loaded->disposition.value_or("(none)");
}

std::string outcome(const Result<std::string>& result) {
    return result ? "= " + *result : "! " + result.error().message();
}

/// Loads through one reader after fetching the head, as the listing does.
Result<Series> load_with_reader(std::string_view name) {
    Catalog all = catalog(TRY(advertised(name, false)));
    // A name missing from the catalog becomes an empty Series: it has no head, so nothing is
    // fetched, yet load still runs. Moving out of the map is fine because the catalog is local and
    // not read again.
    Series entry = all.contains(name) ? std::move(all.find(name)->second) : Series{};
    if (entry.head) TRY(fetch_oids({*entry.head}));
    Objects reader = TRY(Objects::open());
    return Series::load(std::move(entry), name, &reader);
}

// Both ways of reading the head give the same result, in a clone that holds
// none of the state commits yet.
TEST(SeriesLoad, WithAndWithoutReader) {
    Sandbox sandbox;
    sandbox.seed();
    fs::path author = sandbox.clone("author");
    fs::path reader_clone = sandbox.clone("reader");  // a local clone copies all objects
    std::string base = sandbox.git_ok(author, {"rev-parse", "HEAD"});
    ASSERT_EQ(sandbox.quill(author, {"publish", "topic", "-m", "one"}).status, 0);
    ASSERT_EQ(sandbox.quill(author, {"publish", "topic", "-m", "two"}).status, 0);

    std::string done_tag = push_tag(sandbox, author, "done/v1");
    // The message ends in spaces, a wide space (U+3000) and blank lines. The expected
    // "closed\n\nreason: gone" shows that this tail is trimmed, while the blank line inside the
    // text stays.
    push_state(sandbox, author, "done",
               state_message("done", 1, done_tag, "closed\n\nreason: gone  \u3000\n\n"), {base});
    // Points the series ref at the review tag's own ID instead of a state commit, which loading
    // must reject by object type.
    std::string odd_tag = push_tag(sandbox, author, "odd/v1");
    sandbox.git_ok(author, {"push", "--quiet", "origin", odd_tag + ":refs/quill/series/odd"});
    // A version tag with no series ref beside it, so there is no head to read and no disposition.
    push_tag(sandbox, author, "bare/v1");

    InSandbox in(sandbox, reader_clone);
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"topic", "= open"},
        {"done", "= closed\n\nreason: gone"},
        {"odd", "! invalid series head type"},
        {"bare", "= (none)"},
        {"unknown", "= (none)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(series(c.name)), c.expected) << c.name << " without reader";
        EXPECT_EQ(outcome(load_with_reader(c.name)), c.expected) << c.name << " with reader";
    }
    Result<Series> topic = series("topic");
    ASSERT_TRUE(topic);
    EXPECT_EQ(topic->head, sandbox.origin_id("refs/quill/series/topic"));
    EXPECT_EQ(topic->latest(), 2u);
}

// The reader reads only the local store: an unfetched head is not there.
TEST(SeriesLoad, ReaderNeedsTheHeadFetched) {
    Sandbox sandbox;
    sandbox.seed();
    fs::path author = sandbox.clone("author");
    fs::path other = sandbox.clone("other");  // a local clone copies all objects
    // Published after the other clone was made, so that clone lacks the new head.
    ASSERT_EQ(sandbox.quill(author, {"publish", "topic", "-m", "one"}).status, 0);
    InSandbox in(sandbox, other);
    // The advertisement supplies the head's ID but not its object, so loading gets as far as the
    // reader and fails there, naming that ID.
    Catalog all = catalog(*advertised("topic", false));
    Result<Objects> reader = Objects::open();
    ASSERT_TRUE(reader);
    Result<Series> loaded = Series::load(all.at("topic"), "topic", &*reader);
    EXPECT_EQ(outcome(loaded), "! cannot read Git object " + sandbox.origin_id("refs/quill/series/topic"));
}

TEST(SeriesCurrent, EveryStep) {
    Sandbox sandbox;
    sandbox.seed();
    fs::path author = sandbox.clone("author");
    fs::path user = sandbox.clone("user");
    push_tag(sandbox, author, "topic/v1");
    push_tag(sandbox, author, "topic/v2");
    std::string t3 = push_tag(sandbox, author, "topic/v3");
    // The user's clone predates the tags. Proving the object absent now is what makes the later
    // check for it show that current() fetched it.
    ASSERT_NE(sandbox.git(user, {"cat-file", "-e", t3}).status, 0);

    InSandbox in(sandbox, user);
    Result<Series> topic = series("topic");
    ASSERT_TRUE(topic) << topic.error().message();
    const std::string kNotLatest = "! not the latest published version";
    struct Case {
        std::string text;
        std::string expected;
    };
    // The version must be spelled as published: v03 and v+3 are refused although both could be
    // read as 3. The twenty nines exceed even the 64-bit unsigned maximum, 18446744073709551615,
    // and so give a conversion error instead of a mismatch.
    const Case cases[] = {
        {"topic", "! expected SERIES/vN"},
        {"topic/V3", "! expected SERIES/vN"},
        {"topic/v03", kNotLatest},
        {"topic/v+3", kNotLatest},
        {"topic/v", kNotLatest},
        {"topic/v3 ", kNotLatest},
        {"topic/v2", kNotLatest},
        {"topic/v4", kNotLatest},
        {"topic/v99999999999999999999", "! number too large to fit in target type"},
        {"x/vtopic/v3", "= " + t3},  // split at the last "/v"
        {"topic/v3", "= " + t3},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(topic->current(c.text)), c.expected) << c.text;
    EXPECT_EQ(sandbox.git(user, {"cat-file", "-e", t3}).status, 0) << "the tag was fetched";

    // A default Series has no versions, so even a well-formed v1 cannot be its latest.
    EXPECT_EQ(outcome(Series{}.current("topic/v1")), kNotLatest);

    // The series was loaded before this ref is written, so current() has to look at the local tag
    // on each call. An equal ID is accepted; once the ref is moved to HEAD, a different object,
    // the call fails instead of choosing one of the two.
    sandbox.git_ok(user, {"update-ref", "refs/tags/review/topic/v3", t3});
    EXPECT_EQ(outcome(topic->current("topic/v3")), "= " + t3);
    sandbox.git_ok(user, {"update-ref", "refs/tags/review/topic/v3", "HEAD"});
    EXPECT_EQ(outcome(topic->current("topic/v3")), "! local reviewed tag differs from origin");
}

}  // namespace
}  // namespace quill::test
