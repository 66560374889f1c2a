/*
 * Checks that a set of kept excerpts survives being written to text and read back, and that a
 * damaged text is rejected as a whole. Excerpts sit in two maps, heads and tags, keyed by object
 * id; the tests fill both, format them, parse the result and compare. The rejection cases each
 * alter one known good text.
 */
#include "view/kept_objects.h"

#include <gtest/gtest.h>

#include <string>

namespace quill::view {
namespace {

TEST(KeptObjects, RoundTripsAnyText) {
    KeptObjects kept;
    kept.heads[std::string(40, 'a')] = Excerpt{"tree x\n\nquill-state 1\nopen", 27, false};
    // The text holds a line shaped like an entry's header and ends in blank lines, so it can only
    // be read back by its stored length, not line by line. Its size of 9000 exceeds the text
    // because the excerpt is cut, so size has to be stored separately.
    kept.tags[std::string(64, 'b')] = Excerpt{"object y\n\nH 1 2 3 4\n\n\n", 9000, true};
    kept.tags[std::string(40, 'c')] = Excerpt{"", 0, false};
    std::string text = format_kept_objects(kept);
    KeptObjects back = parse_kept_objects(text);
    EXPECT_EQ(back.heads.size(), 1u);
    EXPECT_EQ(back.tags.size(), 2u);
    EXPECT_FALSE(back.changed);
    for (const auto* pair : {&kept.heads, &kept.tags}) {
        const Excerpts& into = pair == &kept.heads ? back.heads : back.tags;
        for (const auto& [id, e] : *pair) {
            ASSERT_TRUE(into.contains(id)) << id;
            const Excerpt& got = into.at(id);
            EXPECT_EQ(got.text, e.text);
            EXPECT_EQ(got.size, e.size);
            EXPECT_EQ(got.cut, e.cut);
        }
    }
    EXPECT_EQ(format_kept_objects(back), text);
}

// A text it did not write keeps nothing: everything is read again.
TEST(KeptObjects, ATextItDidNotWriteKeepsNothing) {
    const std::string id(40, 'a');
    const std::string good = "quill-kept-objects 1\nH " + id + " 3 0 3\nabc\n";
    // Shows the base text is accepted, so that the refusals below come from the alteration. The
    // numbers are size, cut flag and text length.
    ASSERT_EQ(parse_kept_objects(good).heads.size(), 1u);
    const std::string cases[] = {
        "",
        "quill-kept-objects 2\n",
        "quill-kept-objects 1\nH " + id + " 3 0 3\nabc",          // cut short
        "quill-kept-objects 1\nH " + id + " 3 0 4\nabc\n",        // longer than the text
        "quill-kept-objects 1\nH " + id + " 3 0 2\nabc\n",        // no line feed after it
        "quill-kept-objects 1\nX " + id + " 3 0 3\nabc\n",        // no such kind
        "quill-kept-objects 1\nH " + id.substr(1) + " 3 0 3\nabc\n",
        "quill-kept-objects 1\nH " + id + " 3 2 3\nabc\n",
        "quill-kept-objects 1\nH " + id + " -3 0 3\nabc\n",
        "quill-kept-objects 1\nH " + id + " 3 0\nabc\n",
        good + "H " + id + " 3 0 3\nabc\n",                        // twice
        good + "garbage\n",
    };
    // Both maps must be empty even where a good entry came before the bad part: nothing read so
    // far is kept.
    for (const std::string& text : cases) {
        KeptObjects kept = parse_kept_objects(text);
        EXPECT_TRUE(kept.heads.empty() && kept.tags.empty()) << text;
    }
}

}  // namespace
}  // namespace quill::view
