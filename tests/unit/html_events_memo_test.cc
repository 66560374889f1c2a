#include "view/html/events_memo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "support/files.h"

namespace quill::html {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string, std::less<>>;

/// Tip files by name, as the folder would hold them.
Files files_of(const EventMemoText& text) {
    Files out;
    for (const auto& [name, tip] : text.tips) out[name] = tip;
    return out;
}

EventMemo parse(std::string_view main, const Files& files) {
    return parse_event_memo(main, [&](std::string_view name) -> std::optional<std::string> {
        auto file = files.find(name);
        if (file == files.end()) return std::nullopt;
        return file->second;
    });
}

/// A memo of one tip whose texts hold ODD.
EventMemo sample(const std::string& tip, const std::string& odd) {
    std::string commit(40, 'c'), tag(40, 'e'), blob(40, 'b');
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
    return memo;
}

// Every text comes back byte for byte, whatever it holds: the memo stands
// for the objects it was read from.
TEST(HtmlEventMemo, RoundTripsAnyText) {
    std::string tip(40, 'a'), commit(40, 'c'), blob(40, 'b');
    const std::string odd("sp ace %41 tab\there\nnew\rline \x01\x7f \xff=");
    EventMemo memo = sample(tip, odd);
    EventMemoText text = format_event_memo(memo);
    ASSERT_EQ(text.tips.size(), 1u);
    EXPECT_EQ(text.main.find('\t'), std::string::npos);
    EXPECT_EQ(text.tips[0].second.find('\t'), std::string::npos);
    EventMemo back = parse(text.main, files_of(text));
    EXPECT_FALSE(back.changed);
    // Read back, it names the same file and has nothing new to write.
    EventMemoText again = format_event_memo(back);
    EXPECT_EQ(again.main, text.main);
    EXPECT_TRUE(again.tips.empty());
    ASSERT_EQ(back.histories[tip].size(), 1u);
    EXPECT_EQ(back.histories[tip][0].tip, tip);
    EXPECT_EQ(back.histories[tip][0].author.name, odd);
    EXPECT_EQ(back.histories[tip][0].when.offset_minutes, -90);
    EXPECT_EQ(back.histories[tip][0].when.iso, odd);
    EXPECT_EQ(back.trees[tip][1].object, odd);
    EXPECT_EQ(back.notes[blob].summary, odd);
    EXPECT_EQ(back.tags[std::string(40, 'e')].summary, odd);
    EXPECT_FALSE(back.tags[commit].tagger);
}

// A new tip is one new file; the others are named again, never written.
TEST(HtmlEventMemo, WritesOnlyWhatItLearnt) {
    std::string one(40, '1'), two(40, '2');
    EventMemo memo = sample(one, "x");
    EventMemoText first = format_event_memo(memo);
    EventMemo next = parse(first.main, files_of(first));
    EventMemo other = sample(two, "y");
    next.trees[two] = other.trees[two];
    next.histories[two] = other.histories[two];
    next.notes[std::string(40, 'd')] = {"approve", "a note no tip file holds"};
    EventMemoText second = format_event_memo(next);
    ASSERT_EQ(second.tips.size(), 1u);
    EXPECT_TRUE(second.tips[0].first.starts_with(two + "-")) << second.tips[0].first;
    EXPECT_NE(second.main.find("F " + one + " " + first.tips[0].first + "\n"), std::string::npos);
    EXPECT_NE(second.main.find("a%20note"), std::string::npos);
    // A tip gone from the memo is no longer named.
    Files folder = files_of(first);
    folder.merge(files_of(second));
    EventMemo third = parse(second.main, folder);
    EXPECT_EQ(third.notes[std::string(40, 'd')].verdict, "approve");
    third.trees.erase(one);
    third.histories.erase(one);
    EventMemoText fourth = format_event_memo(third);
    EXPECT_TRUE(fourth.tips.empty());
    EXPECT_EQ(fourth.main.find(one), std::string::npos);
}

// A memo it did not write is no memo: everything is read again. A tip file
// that is gone or spoilt loses that tip alone.
TEST(HtmlEventMemo, AnythingElseIsEmpty) {
    std::string id(40, 'a');
    for (std::string text : {std::string(), std::string("quill-site-events 1\n"),
                             std::string("quill-site-events 3\n"),
                             "quill-site-events 2\nG " + id,  // cut short
                             "quill-site-events 2\nC " + id + " 1 0 =x =n =e\n",  // a tip file's line
                             "quill-site-events 2\nB " + id + " =ok =%4\n",
                             std::string("quill-site-events 2\nB nothex =ok =x\n"),
                             "quill-site-events 2\nE =x " + id + "\n",
                             "quill-site-events 2\nF " + id + " ../" + id + "-0123456789abcdef\n",
                             "quill-site-events 2\nX " + id + "\n"}) {
        EventMemo memo = parse(text, {});
        EXPECT_TRUE(memo.trees.empty() && memo.histories.empty() && memo.notes.empty() && memo.tags.empty())
            << text;
    }
    std::string one(40, '1'), two(40, '2');
    EventMemo memo = sample(one, "x");
    EventMemo other = sample(two, "y");
    memo.trees[two] = other.trees[two];
    memo.histories[two] = other.histories[two];
    EventMemoText text = format_event_memo(memo);
    ASSERT_EQ(text.tips.size(), 2u);
    Files whole = files_of(text);
    std::string tip_one = text.tips[0].first.starts_with(one) ? text.tips[0].first : text.tips[1].first;
    for (std::string spoilt : {std::string(), std::string("quill-site-tip 1\nR ") + one + "\n",
                               whole[tip_one].substr(0, whole[tip_one].size() - 1),
                               "quill-site-tip 1\nR " + two + "\nT " + two + "\n"}) {
        Files folder = whole;
        if (spoilt.empty()) folder.erase(tip_one);
        else folder[tip_one] = spoilt;
        EventMemo back = parse(text.main, folder);
        EXPECT_TRUE(back.changed);
        EXPECT_FALSE(back.trees.contains(one) || back.histories.contains(one)) << spoilt;
        EXPECT_TRUE(back.trees.contains(two) && back.histories.contains(two)) << spoilt;
        EXPECT_EQ(back.tags.size(), 2u);
    }
}

// In the site's folder: the files it no longer names, and what a run that
// died left beside them, are gone once a run kept its memo.
TEST(HtmlEventMemo, TheFolderHoldsWhatTheMemoNames) {
    fs::path dir = fs::temp_directory_path() / ("quill-events-" + std::to_string(std::random_device()()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string one(40, '1'), two(40, '2');
    EventMemo memo = sample(one, "x");
    ASSERT_TRUE(keep_event_memo(dir, memo));
    ASSERT_TRUE(write_replacing(dir / kEventsFolder / "left.tmp", "half"));
    EventMemo back = read_event_memo(dir);
    EXPECT_TRUE(back.trees.contains(one));
    EventMemo other = sample(two, "y");
    back.trees.erase(one);
    back.histories.erase(one);
    back.trees[two] = other.trees[two];
    back.histories[two] = other.histories[two];
    ASSERT_TRUE(keep_event_memo(dir, back));
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / kEventsFolder))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with(two + "-")) << names[0];
    EventMemo last = read_event_memo(dir);
    EXPECT_TRUE(last.trees.contains(two) && !last.trees.contains(one));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quill::html
