/*
 * Checks how a listing of local references is searched for one name, giving its object ID,
 * nothing, or an error.
 */
#include "git/runner.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(ParseLocalListing, FirstLineNamingTheRefDecides) {
    const std::string name = "refs/tags/review/topic/v1";
    struct Case {
        std::string listing;
        std::string expected;  // object ID, "(absent)" or the error
    };
    const std::string symbolic = "not a direct ref: " + name;
    // A line holds name, ID and symbolic target, split by tabs, and the target must be empty. A CR
    // is dropped before a line feed; at the very end it counts as a target. Lines for longer
    // names, such as the one ending in "/deeper", are passed over.
    const Case cases[] = {
        {"", "(absent)"},
        {name + "\ta1\t", "a1"},
        {name + "\ta1\t\r\n" + name + "\ta2\t", "a1"},
        {name + "/deeper\ta1\t\n" + name + "\ta2\t", "a2"},
        {name + "\ta1\trefs/tags/other", symbolic},
        // Lines that do not have exactly three fields are no direct reference.
        {name + "\ta1", symbolic},
        {name, symbolic},
        {name + "\ta1\t\textra", symbolic},
        {name + "\ta1\t\r", symbolic},
        {"\n\n" + name + "\ta1\t\n", "a1"},
        {"refs/tags/review/topic/v10\ta1\t", "(absent)"},
    };
    for (const Case& c : cases) {
        Result<std::optional<std::string>> id = parse_local_listing(c.listing, name);
        std::string got = !id ? id.error().message() : *id ? **id : "(absent)";
        EXPECT_EQ(got, c.expected) << c.listing;
    }
}

}  // namespace
}  // namespace quill
