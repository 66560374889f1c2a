/*
 * Checks the text formats behind notifications: pushed reference lines, the told record, the notes
 * log, settings from git config, curl's config and the JSON of an event. The tests build their
 * input in memory, so they need no repository, mail or network. Pushes and the told record go both
 * ways, and there the written text is compared as well as the parsed values, so a change to the
 * reader or the writer alone shows up.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "view/notify/collect.h"
#include "view/notify/config.h"
#include "view/notify/deliver.h"
#include "view/notify/event.h"
#include "view/notify/push.h"
#include "view/notify/told.h"

namespace quill::notify {
namespace {

const std::string kA(40, 'a');
const std::string kB(40, 'b');
const std::string kZero(40, '0');

TEST(NotifyPush, ParsesGitsLines) {
    // Old id, new id, reference: the form git hands to a receive hook. The first line creates a
    // tag, so its old id is all zeros; the second moves a notes reference.
    std::string input = kZero + " " + kA + " refs/tags/review/parser/v1\n" + kA + " " + kB +
                        " refs/notes/reviews/qa\n";
    std::vector<RefChange> changes = *parse_push(input);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(is_null_id(changes[0].old_id));
    EXPECT_EQ(changes[1].ref, "refs/notes/reviews/qa");
    EXPECT_EQ(format_push(changes), input);
    // An empty push is a success with no changes, distinct from the failure a malformed line
    // gives.
    EXPECT_TRUE(parse_push("")->empty());
}

// The told record: one line per series or reviewer, read back as written;
// a line of any other shape counts for nothing.
TEST(NotifyTold, ReadsBackWhatItWrites) {
    Told told;
    told.versions = {{"parser", 3}, {"lexer", 18446744073709551615ull}};
    told.heads = {{"parser", kA}};
    told.notes = {{"qa", {kA}}, {"bea", {kA, kB}}};
    std::string text = format_told(told);
    // Parser was put in before lexer, yet lexer is written first: names are sorted within a kind,
    // and the kinds follow as version, head, notes.
    EXPECT_EQ(text, "version lexer 18446744073709551615\nversion parser 3\nhead parser " + kA +
                        "\nnotes bea " + kA + " " + kB + "\nnotes qa " + kA + "\n");
    EXPECT_EQ(parse_told(text), told);
    // 18446744073709551616 is one past the largest 64-bit value and must be dropped, not wrapped
    // to 0. A bad second id discards the good first one on its notes line, and `version  3` has an
    // empty name between its two spaces.
    const std::string ignored[] = {
        "version parser",  "version parser 3 4", "version parser x",
        "version parser 18446744073709551616",  "head parser " + kA + " " + kB,
        "head parser xyz", "notes qa " + kA + " xyz", "version  3",
        "tips qa " + kA,   "",
    };
    for (const std::string& line : ignored) EXPECT_EQ(parse_told(line + "\n"), Told{}) << line;
}

TEST(NotifyPush, RefusesOtherLines) {
    // In order: too few fields, too many, a new id that is not hexadecimal, ids of 40 and 64
    // digits mixed, and a name outside refs/.
    const std::string bad[] = {
        kA + " " + kB,
        kA + " " + kB + " refs/heads/main extra",
        kA + " xyz refs/heads/main",
        kA + " " + std::string(64, 'b') + " refs/heads/main",
        kA + " " + kB + " HEAD",
    };
    for (const std::string& line : bad) {
        EXPECT_FALSE(parse_push(line + "\n")) << line;
    }
}

TEST(NotifyNotes, ReadsTheLog) {
    std::string tag(40, 'c');
    std::string fanned = tag.substr(0, 2) + "/" + tag.substr(2);
    std::string blob1(40, '1'), blob2(40, '2');
    // A commit is \x01, id, NUL, author, NUL, then raw diff entries whose paths end in NUL. The
    // NULs are built as `std::string("\0", 1)` because appending the plain literal "\0" would add
    // nothing.
    std::string log = "\x01" + kA + std::string("\0", 1) + "Qa <qa@example.org> 1700000000 +0000" +
                      std::string("\0", 1) + "\n:000000 100644 " + kZero + " " + blob1 + " A" +
                      std::string("\0", 1) + tag + std::string("\0", 1) +
                      // A commit that changed nothing, then one with a fanned-out path.
                      "\x01" + kB + std::string("\0", 1) + "Qa <qa@example.org> 1700000001 +0000" +
                      std::string("\0", 1) + "\x01" + std::string(40, 'd') +
                      std::string("\0", 1) + "Qa <qa@example.org> 1700000002 +0000" +
                      std::string("\0", 1) + "\n:100644 100644 " + blob1 + " " + blob2 + " M" +
                      std::string("\0", 1) + fanned + std::string("\0", 1);
    std::vector<NotesCommit> commits = parse_notes_log(log);
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits[0].id, kA);
    EXPECT_EQ(commits[0].author, "Qa <qa@example.org> 1700000000 +0000");
    ASSERT_EQ(commits[0].changes.size(), 1u);
    EXPECT_EQ(commits[0].changes[0].tag, tag);
    EXPECT_EQ(commits[0].changes[0].status, 'A');
    EXPECT_TRUE(commits[1].changes.empty());
    ASSERT_EQ(commits[2].changes.size(), 1u);
    EXPECT_EQ(commits[2].changes[0].tag, tag);
    EXPECT_EQ(commits[2].changes[0].status, 'M');
}

TEST(NotifySettings, FromGitConfig) {
    std::string listing = std::string("quill.notify.to\na@example.org") + '\0' +
                          "quill.notify.to\nb@example.org" + '\0' +
                          "quill.notify.participants\ntrue" + '\0' +
                          "quill.notify.siteurl\nhttps://r.example.org/site//" + '\0' +
                          "quill.notify.sendmail\n/usr/bin/msmtp  -t\t-oi" + '\0' +
                          "quill.notify.webhook\nhttp://127.0.0.1:1/a" + '\0';
    // A repeated `to` key adds an address instead of replacing the last one. The site URL loses
    // both trailing slashes, and the command is split at runs of spaces or tabs.
    Settings s = *parse_settings(listing);
    EXPECT_EQ(s.to, (std::vector<std::string>{"a@example.org", "b@example.org"}));
    EXPECT_TRUE(s.participants);
    EXPECT_EQ(s.site_url, "https://r.example.org/site");
    EXPECT_EQ(s.sendmail, (std::vector<std::string>{"/usr/bin/msmtp", "-t", "-oi"}));
    EXPECT_EQ(s.webhooks.size(), 1u);
    EXPECT_TRUE(s.any_channel());

    // The default sendmail command does not count as a channel by itself, so an unconfigured
    // repository notifies nobody.
    Settings none = *parse_settings("");
    EXPECT_EQ(none.sendmail, (std::vector<std::string>{"/usr/sbin/sendmail", "-t", "-oi"}));
    EXPECT_FALSE(none.any_channel());
    EXPECT_FALSE(parse_settings(std::string("quill.notify.participants\nmaybe") + '\0'));
}

TEST(NotifySettings, ListIdFromTheRepository) {
    // The last path component gives the name, or its parent when that component is just .git.
    // Letters are lowercased and other bytes become dashes one by one, hence two for the two-byte
    // é.
    EXPECT_EQ(default_list_id("/srv/git/Project.git"), "project.quill.localhost");
    EXPECT_EQ(default_list_id("/home/ada/my repo/.git"), "my-repo.quill.localhost");
    EXPECT_EQ(default_list_id("/srv/git/caf\xC3\xA9.git"), "caf--.quill.localhost");
}

TEST(NotifyWebhook, CurlConfigQuotesEverything) {
    std::string config = *curl_config("http://127.0.0.1:8/hook?a=\"b\"", R"({"text":"a\"b\\c"})",
                                      {"X-Quill-Secret: s3\\cret"});
    EXPECT_NE(config.find("url = \"http://127.0.0.1:8/hook?a=\\\"b\\\"\"\n"), std::string::npos);
    // Quoting puts a backslash before each quote and backslash: the payload's `\"` becomes `\\\"`,
    // and its `\\` becomes four backslashes.
    EXPECT_NE(config.find("data-binary = \"{\\\"text\\\":\\\"a\\\\\\\"b\\\\\\\\c\\\"}\"\n"),
              std::string::npos);
    EXPECT_NE(config.find("header = \"X-Quill-Secret: s3\\\\cret\"\n"), std::string::npos);
    // A line feed would end the option's line and begin another option, so the whole config is
    // refused instead of escaped.
    EXPECT_FALSE(curl_config("http://x/\nupload-file = /etc/passwd", "{}", {}));
    EXPECT_FALSE(curl_config("http://x/", "{}", {"X-Quill-Secret: a\rb"}));
}

TEST(NotifyJson, StableKeys) {
    Event e;
    e.kind = Kind::Reply;
    e.id = "reply-1-2";
    e.series = "parser";
    e.version = 2;
    e.reviewer = "qa";
    e.verdict = "approve";
    e.comments = {{"src/p.c", 3, "why?"}};
    // The ordered type keeps the keys as written; plain `nlohmann::json` would sort them and hide
    // a change of order.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(event_json(e, "https://r.example.org"));
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // Subject, actor and others were not set above but still appear, so a reader can count on the
    // keys being there.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "event", "series", "version", "tag", "subject",
                                              "actor", "date", "url", "reviewer", "notes_commit",
                                              "verdict", "text", "comments"}));
    EXPECT_EQ(j["url"], "https://r.example.org/series/parser/v2.html");
    EXPECT_EQ(j["comments"][0]["line"], 3);
    EXPECT_EQ(event_json(e, "").find('\n'), std::string::npos);
}

}  // namespace
}  // namespace quill::notify
