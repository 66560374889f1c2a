#include "view/html/events_memo.h"

#include <gtest/gtest.h>

#include <string>

namespace quill::html {
namespace {

bool same(const EventMemo& a, const EventMemo& b) { return format_event_memo(a) == format_event_memo(b); }

// Every text comes back byte for byte, whatever it holds: the memo stands
// for the objects it was read from.
TEST(HtmlEventMemo, RoundTripsAnyText) {
    std::string tip(40, 'a'), commit(40, 'c'), tag(40, 'e'), blob(40, 'b');
    const std::string odd("sp ace %41 tab\there\nnew\rline \x01\x7f \xff=");
    EventMemo memo;
    memo.trees[tip] = {{tag, blob}, {odd, blob}};
    NotesCommit c;
    c.id = commit;
    c.tip = tip;
    c.author = {odd, ""};
    c.when = {-5, -90, odd};
    c.notes = {{tag, blob}};
    memo.histories[tip] = {c};
    memo.notes[blob] = {"", odd};
    memo.tags[tag] = {view::Person{"Ada", "ada@example.org"}, {1700000000, 60, "2023-11-14T23:13:20+01:00"}, odd};
    memo.tags[commit] = {std::nullopt, {}, ""};
    std::string text = format_event_memo(memo);
    EXPECT_EQ(text.find('\t'), std::string::npos);
    EventMemo back = parse_event_memo(text);
    EXPECT_TRUE(same(back, memo)) << text;
    ASSERT_EQ(back.histories[tip].size(), 1u);
    EXPECT_EQ(back.histories[tip][0].tip, tip);
    EXPECT_EQ(back.histories[tip][0].author.name, odd);
    EXPECT_EQ(back.histories[tip][0].when.offset_minutes, -90);
    EXPECT_EQ(back.trees[tip][1].object, odd);
    EXPECT_EQ(back.notes[blob].summary, odd);
    EXPECT_FALSE(back.tags[commit].tagger);
}

// A memo it did not write is no memo: everything is read again.
TEST(HtmlEventMemo, AnythingElseIsEmpty) {
    std::string id(40, 'a');
    for (std::string text : {std::string(), std::string("quill-site-events 2\n"),
                             "quill-site-events 1\nT " + id,  // cut short
                             "quill-site-events 1\nC " + id + " 1 0 =x =n =e\n",  // no tip first
                             "quill-site-events 1\nB " + id + " =ok =%4\n",
                             std::string("quill-site-events 1\nB nothex =ok =x\n"),
                             "quill-site-events 1\nE =x " + id + "\n",
                             "quill-site-events 1\nX " + id + "\n"}) {
        EventMemo memo = parse_event_memo(text);
        EXPECT_TRUE(memo.trees.empty() && memo.histories.empty() && memo.notes.empty() && memo.tags.empty())
            << text;
    }
}

}  // namespace
}  // namespace quill::html
