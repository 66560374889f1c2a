#include "git/origin.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(AdvertisedId, MatchesTheWholeNameOfTheFirstFittingLine) {
    struct Case {
        std::string listing;
        std::optional<std::string_view> id;
    };
    const Case cases[] = {
        {"a1\trefs/heads/topic\n", "a1"},
        {"a1\trefs/heads/topic-long\na2\trefs/heads/topic\n", "a2"},
        {"a1\trefs/x/refs/heads/topic\n", std::nullopt},
        {"a1\trefs/heads/topic\r\na2\trefs/heads/main\r\n", "a1"},
        // The runner removes only line feeds, so the last line keeps its CR.
        {"a2\trefs/heads/main\r\na1\trefs/heads/topic\r", "a1"},
        // Only one carriage return ends a line (found by fuzzing).
        {"a1\trefs/heads/topic\r\r\n", std::nullopt},
        {"a1\trefs/heads/topic\r\r", std::nullopt},
        {"a1\trefs/heads/topic\na2\trefs/heads/topic\n", "a1"},
        {"no tab here\na3\trefs/heads/topic", "a3"},
        {"a1\trefs/heads/topic\textra\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing);
        EXPECT_EQ(advertised_id(c.listing, "refs/heads/topic"), c.id);
    }
    // The fuzzer's reduced case: an empty name is no match for a reference
    // name that is a lone carriage return.
    EXPECT_EQ(advertised_id("\t\r\r\n", ""), std::nullopt);
    EXPECT_EQ(advertised_id("id\t\r\n", ""), "id");
}

}  // namespace
}  // namespace quill
