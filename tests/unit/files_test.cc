/*
 * Checks that a page on disk is recognised as unchanged only when its bytes equal the new content.
 * Each row writes one version with write_replacing() and asks holds() about another. The big rows
 * place a single changed byte at spots where a reader working in blocks could miss it.
 */
#include "support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quill {
namespace {

namespace fs = std::filesystem;

// A page is left alone only when it holds the very bytes: a difference
// anywhere, or a byte more or less, makes it written again.
TEST(Holds, OnlyTheVeryBytes) {
    fs::path dir = fs::temp_directory_path() /
                   ("quill-holds-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // A run that was broken off under the same seed may have left the folder behind.
    fs::remove_all(dir);
    std::string big(200000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 77) big[i] = '\n';
    auto changed = [](std::string text, std::size_t at) {
        // Flipping the lowest bit gives a different byte whatever stood there and keeps the
        // length, so size alone cannot tell the two apart.
        text[at] ^= 1;
        return text;
    };
    struct Case {
        std::string what;
        std::string on_disk;
        std::string content;
        bool same;
    };
    const Case cases[] = {
        {"small, same", "page\n", "page\n", true},
        {"empty, same", "", "", true},
        {"small, last byte", "page\n", "page!", false},
        {"small, first byte", "page\n", "Page\n", false},
        {"a byte more on disk", "page\n!", "page\n", false},
        {"a byte less on disk", "page", "page\n", false},
        {"big, same", big, big, true},
        {"big, first byte", big, changed(big, 0), false},
        {"big, in the middle", big, changed(big, 100001), false},
        {"big, at the end of the first block", big, changed(big, 65535), false},
        {"big, last byte", big, changed(big, big.size() - 1), false},
        {"big, first byte of the last block", big, changed(big, big.size() - 4096), false},
        {"big, last byte before it", big, changed(big, big.size() - 4097), false},
        {"big, a byte more on disk", big + "x", big, false},
    };
    for (const Case& c : cases) {
        fs::path file = dir / "page.html";
        // Nothing here creates the folder, so the first write has to.
        ASSERT_TRUE(write_replacing(file, c.on_disk)) << c.what;
        EXPECT_EQ(holds(file, c.content), c.same) << c.what;
    }
    EXPECT_FALSE(holds(dir / "missing.html", ""));
    EXPECT_FALSE(holds(dir, ""));  // a folder
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quill
