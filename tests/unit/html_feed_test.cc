#include "view/html/feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace quill::html {
namespace {

// The ids are tag: URIs (RFC 4151) whatever the names and addresses on
// origin: an address the grammar does not allow gives way to a fixed one.
TEST(HtmlFeedIds, ATagUriFromTheEventWhateverItsNames) {
    struct Case {
        Event::Kind kind;
        std::string series, reviewer, email;
        std::string id;
    };
    std::vector<Case> cases = {
        {Event::Published, "parser", "", "ada@example.org",
         "tag:ada@example.org,2026-12-25:parser/v3/published/OBJ"},
        {Event::Replied, "parser", "bea", "Bea.R_x-1@mail.Example-1.org",
         "tag:Bea.R_x-1@mail.Example-1.org,2026-12-25:parser/v3/reply/bea/OBJ"},
        {Event::Landed, "team/caf\xC3\xA9 x", "", "ada@example.org",
         "tag:ada@example.org,2026-12-25:team/caf%C3%A9%20x/v3/landed/OBJ"},
        {Event::Replied, "p", "a/b<c>", "bea@example.org",
         "tag:bea@example.org,2026-12-25:p/v3/reply/a%2Fb%3Cc%3E/OBJ"},
    };
    // RFC 4151's grammar, the specific part as percent-encoded path characters.
    const std::regex grammar(
        "tag:[A-Za-z0-9._-]+@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?"
        "(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*,[0-9]{4}-[0-9]{2}-[0-9]{2}:"
        "([A-Za-z0-9._~!$&'()*+,;=:@/?-]|%[0-9A-F]{2})*");
    // Not allowed before the "@" ("+", quotes, non-ASCII) or after it, or
    // no address at all.
    for (std::string email : {"ada+git@example.org", "\"a b\"@example.org", "ad\xC3\xA9@example.org",
                              "ada@", "@example.org", "ada", "", "ada@my_host.org",
                              "ada@example..org", "ada@-example.org", "ada@example.org."}) {
        cases.push_back({Event::Closed, "p", "", email,
                         "tag:nobody@git-quill.invalid,2026-12-25:p/v3/closed/OBJ"});
    }
    for (const Case& c : cases) {
        Event e;
        e.kind = c.kind;
        e.series = c.series;
        e.version = 3;
        e.reviewer = c.reviewer;
        e.author = {"Someone", c.email};
        e.when.seconds = 1798243199;  // 2026-12-25 23:59:59 UTC
        e.object = "OBJ";
        std::string id = event_id(e);
        EXPECT_EQ(id, c.id) << c.email;
        EXPECT_TRUE(std::regex_match(id, grammar)) << id;
    }
}

// Ids made in a run are those made one at a time, whatever changes from
// one event to the next: the day (either side of 1970 too), the address.
TEST(HtmlFeedIds, ARunOfIdsIsEachAlone) {
    EventIds ids;
    const std::int64_t days[] = {1798243199, 1798243199, 1798243200, -1, -86400, -86401, 0, 1798243200};
    const char* emails[] = {"ada@example.org", "ada@example.org", "ada+x@example.org", "ada@example.org"};
    for (std::size_t i = 0; i < std::size(days); ++i) {
        Event e;
        e.kind = Event::Replied;
        e.series = "p";
        e.reviewer = "bea";
        e.author = {"Ada", emails[i % std::size(emails)]};
        e.when.seconds = days[i];
        e.object = "OBJ";
        EXPECT_EQ(ids(e), event_id(e)) << i;
    }
    Event before;
    before.when.seconds = -1;
    EXPECT_NE(event_id(before).find(",1969-12-31:"), std::string::npos) << event_id(before);
}

// The fast order is newer()'s whatever the ids share: ties of time, ids
// that are another's beginning, ids that part only past the keys' bytes.
TEST(HtmlFeedOrder, NewestFirstIsTheOrderOfNewer) {
    const std::string common = "tag:a@example.org,2026-12-25:";
    std::vector<std::pair<std::int64_t, std::string>> table = {
        {5, common + "p/v1/published/x"}, {5, common + "p/v1/published/xy"},
        {5, common + "p/v1/published/"}, {5, common + "p/v1/published/x" + std::string(20, 'z')},
        {5, common + "p/v1/published/x" + std::string(20, 'z') + "a"},
        {5, common + "p/v1/published/x" + std::string(19, 'z') + "a"}, {7, common + "q"},
        {7, common}, {-3, common + "p"}, {5, common + "o/v2/reply/bea/c"}, {5, "tag:b@x.org,1970-01-01:p"},
        {5, common + "p/v1/published/x" + std::string(7, 'z')},
        {5, common + "p/v1/published/x" + std::string(8, 'z')},
        // One id that parts early among many that part late, at one time.
        {9, "tag:z@x.org,2027-01-03:p"},
    };
    for (std::string tail : std::vector<std::string>{"r0001/c", "r0000/c", "r0010/c", "r0000/d",
                                                     "r0000/c" + std::string(30, 'c'),
                                                     "r0000/c" + std::string(29, 'c') + "b"})
        table.emplace_back(9, common + "s00010/v3/reply/" + tail);
    for (std::size_t shift = 0; shift < table.size(); ++shift) {
        std::vector<Event> events;
        for (std::size_t i = 0; i < table.size(); ++i) {
            Event& e = events.emplace_back();
            e.when.seconds = table[(i + shift) % table.size()].first;
            e.id = table[(i + shift) % table.size()].second;
        }
        std::vector<const Event*> expected;
        for (const Event& e : events) expected.push_back(&e);
        std::sort(expected.begin(), expected.end(), newer);
        EXPECT_EQ(newest_first(events), expected) << shift;
    }
    EXPECT_TRUE(newest_first({}).empty());
}

}  // namespace
}  // namespace quill::html
