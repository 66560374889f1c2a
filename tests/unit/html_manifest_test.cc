/*
 * Checks the records that let a site build redo only what changed. A manifest maps each page to a
 * key; format_manifest and parse_manifest carry it between runs, and plan compares the last one
 * with the next to choose pages to render and remove. Branch moves are kept by keep_pushes, read
 * by take_pushes and cleared by drop_pushes, and have the same TipsBefore type that a manifest can
 * carry. The last test covers parsing raw git tree objects.
 */
#include "view/html/manifest.h"
#include "view/html/pushes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace quill::html {
namespace {

TEST(HtmlManifest, RoundTrips) {
    Manifest manifest = {{"index.html", ""},
                         {"series/a/v1.html", "t=0123abcd,s=ffee"},
                         {"series/~a/index.html", "s=1:2"}};
    std::string text = format_manifest(manifest);
    // The space after the path is written even when the key is empty; a line without it is refused
    // in the next test.
    EXPECT_EQ(text,
              "quill-site 1\nindex.html \nseries/a/v1.html t=0123abcd,s=ffee\n"
              "series/~a/index.html s=1:2\n");
    auto back = parse_manifest(text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, manifest);

    std::string a(40, 'a'), b(40, 'b');
    // The key is a branch with its present tip, and the value is the tip before it. Here main is
    // at a and was at b, so the line reads a then b, the reverse of a hook's "old new ref".
    TipsBefore tips = {{{"refs/heads/main", a}, b}};
    text = format_manifest(manifest, tips);
    EXPECT_TRUE(text.ends_with("series/~a/index.html s=1:2\ntip-before refs/heads/main " + a + " " + b +
                               "\n"))
        << text;
    TipsBefore tips_back;
    back = parse_manifest(text, &tips_back);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, manifest);
    EXPECT_EQ(tips_back, tips);

    // Out of order, with carriage returns: the same pages.
    back = parse_manifest("quill-site 1\r\nseries/~a/index.html s=1:2\r\nindex.html \n"
                          "series/a/v1.html t=0123abcd,s=ffee\n");
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, manifest);
}

TEST(HtmlManifest, RefusesWhatItDidNotWrite) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "bad site manifest line 1"},
        {"quill-site 2\n", "bad site manifest line 1"},
        {"quill-site 1", "bad site manifest line 1"},
        {"quill-site 1\nindex.html", "bad site manifest line 2"},
        {"quill-site 1\nindex.html\n", "bad site manifest line 2"},
        {"quill-site 1\n../../etc/passwd x\n", "bad site manifest line 2"},
        {"quill-site 1\nseries/a/v1.html a b\n", "bad site manifest line 2"},
        {"quill-site 1\nindex.html \nindex.html x\n", "bad site manifest line 3"},
        {"quill-site 1\nseries/a/v1.html x\nindex.html \nseries/a/v1.html x\n", "bad site manifest line 4"},
        {"quill-site 1\nseries/a/v1.html <x>\n", "bad site manifest line 2"},
        {"quill-site 1\nquill-site.manifest x\n", "bad site manifest line 2"},
        {"quill-site 1\ntip-before refs/heads/main " + std::string(40, 'a') + "\n",
         "bad site manifest line 2"},
        {"quill-site 1\ntip-before refs/tags/v1 " + std::string(40, 'a') + " " + std::string(40, 'b') +
             "\n",
         "bad site manifest line 2"},
        {"quill-site 1\ntip-before refs/heads/main " + std::string(40, 'a') + " HEAD\n",
         "bad site manifest line 2"},
    };
    for (const Case& c : cases) {
        auto got = parse_manifest(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error().message(), c.error) << c.text;
    }
}

TEST(HtmlManifest, PlanRendersChangedAndRemovesVanished) {
    Manifest last = {{"feed.atom", ""},
                     {"index.html", ""},
                     {"series/a/index.html", "h=1"},
                     {"series/a/v1.html", "t=1"},
                     {"series/gone/v1.html", "t=9"},
                     {"series/b/v1.html", "t=2"}};
    Manifest next = {{"index.html", ""},
                     {"series/a/index.html", "h=2"},
                     {"series/a/v1.html", "t=1"},
                     {"series/a/v2.html", "t=3"},
                     {"series/b/v1.html", "t=2"}};
    // The key of series/a/index.html went from h=1 to h=2 and v2 is new, so both are rendered; the
    // equal keys t=1 and t=2 leave their pages alone. index.html is rendered although its entry is
    // the same on both sides. Pages found only in the last manifest are removed.
    Plan p = plan(last, next);
    EXPECT_EQ(p.render, (std::vector<std::string>{"index.html", "series/a/index.html",
                                                  "series/a/v2.html"}));
    EXPECT_EQ(p.remove, (std::vector<std::string>{"feed.atom", "series/gone/v1.html"}));

    Plan first = plan({}, next);
    EXPECT_EQ(first.render.size(), next.size());
    EXPECT_TRUE(first.remove.empty());
}

// What the hook keeps of a push: the branches that moved, not tags, nor a
// branch created or deleted; a push kept during a build outlives its drop.
TEST(HtmlPushes, KeepsBranchMovesForTheNextBuild) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("quill-pushes-" + std::to_string(std::random_device()()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string a(40, 'a'), b(40, 'b'), c(40, 'c'), zero(40, '0');
    // Each line is "old new ref", as git feeds a receive hook, with the zero id for a side that
    // does not exist. Of the five lines only the first is kept, and the malformed one does not
    // make the call fail.
    ASSERT_TRUE(keep_pushes(dir, a + " " + b + " refs/heads/main\n" + a + " " + b + " refs/tags/v1\n" +
                                     zero + " " + b + " refs/heads/new\n" + a + " " + zero +
                                     " refs/heads/gone\nnot a line\n"));
    Result<Pushes> first = take_pushes(dir);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->moves, (TipsBefore{{{"refs/heads/main", b}, a}}));
    ASSERT_TRUE(keep_pushes(dir, b + " " + c + " refs/heads/main\n"));  // during the build
    // Passing back what the first read took clears only the move from a to b. The move from b to
    // c, kept after that read, must still be there for the second one.
    ASSERT_TRUE(drop_pushes(dir, first->taken));
    Result<Pushes> second = take_pushes(dir);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->moves, (TipsBefore{{{"refs/heads/main", c}, b}}));
    ASSERT_TRUE(drop_pushes(dir, second->taken));
    EXPECT_FALSE(std::filesystem::exists(dir / kPushesFile));
    // With the file gone, taking succeeds with no moves instead of failing.
    Result<Pushes> none = take_pushes(dir);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->moves.empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quill::html

#include "view/html/notes_trees.h"

namespace quill::html {
namespace {

TEST(HtmlNotesTrees, RawTreesParseOrNot) {
    std::string id(20, '\x01');
    // A raw entry is the mode, a space, the name, a NUL and the id as 20 bare bytes. The lengths
    // 10 and 9 count the NUL, which a plain literal would lose. Each id byte 01 becomes two hex
    // digits, 40 in all.
    std::string raw = std::string("100644 ab\0", 10) + id + std::string("40000 cd\0", 9) + id;
    std::optional<std::vector<TreeEntry>> entries = parse_tree(raw, 20);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].mode, "100644");
    EXPECT_EQ((*entries)[0].name, "ab");
    EXPECT_EQ((*entries)[0].id, "0101010101010101010101010101010101010101");
    EXPECT_EQ((*entries)[1].mode, "40000");
    // An empty tree is valid and gives an empty list, which differs from the nullopt of a failed
    // parse.
    EXPECT_TRUE(parse_tree("", 20) && parse_tree("", 20)->empty());
    // In turn: no NUL after the name, an id of 5 bytes instead of 20, and no space after the mode.
    for (std::string bad : {std::string("100644 ab"), std::string("100644 ab\0", 10) + "short",
                            std::string("no-space\0", 9) + id})
        EXPECT_FALSE(parse_tree(bad, 20)) << bad;
}

}  // namespace
}  // namespace quill::html
