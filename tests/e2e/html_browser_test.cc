// The web site of git-quill-view in a real browser: made from a real origin
// full of hostile texts, served by lighttpd on loopback and loaded page by
// page in headless chromium. A payload that ran would change the page's
// title or write to the console (a blocked inline script writes there too).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "git/process.h"
#include "servers.h"
#include "support/text.h"
#include "view/html/paths.h"
#include "support.h"
#include "world.h"

namespace quill::test {
namespace {

/// Why the browser tests cannot run here; under CI (QUILL_CI) nothing may be
/// missing, and the test fails instead.
std::optional<std::string> browser_missing() {
    for (std::string program : {"chromium", "lighttpd"})
        if (find_program(program).empty()) return program + " is not installed";
    return std::nullopt;
}

#define REQUIRE_BROWSER()                                                            \
    do {                                                                             \
        if (auto missing = browser_missing()) {                                      \
            if (std::getenv("QUILL_CI")) FAIL() << *missing;                         \
            GTEST_SKIP() << *missing;                                                \
        }                                                                            \
    } while (0)

bool feed_parser_missing() {
    return !fs::exists("/usr/bin/python3") ||
           proc::run({"/usr/bin/python3", {"-c", "import feedparser"}, {}, "", false}, proc::Stdio::Null,
                     proc::Stdio::Null, proc::Stdio::Null)
                   ->status.code != 0u;
}

#define REQUIRE_FEED_PARSER()                                                        \
    do {                                                                             \
        if (feed_parser_missing()) {                                                 \
            if (std::getenv("QUILL_CI")) FAIL() << "python3-feedparser is not installed"; \
            GTEST_SKIP() << "python3-feedparser is not installed";                   \
        }                                                                            \
    } while (0)

/// What chromium made of one page.
struct Loaded {
    std::string dom;
    std::vector<std::string> console;  ///< every console message, blocked scripts too
};

class Browser {
public:
    explicit Browser(const Sandbox& sandbox) : sandbox_(sandbox) {}

    /// The page in a window WIDTH pixels wide (chromium's default without).
    Loaded load(const std::string& url, int width = 0) {
        fs::path profile = sandbox_.root() / ("chromium-" + std::to_string(++runs_));
        proc::Command command;
        command.program = find_program("chromium");
        command.args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update",
                        "--disable-sync", "--user-data-dir=" + profile.string(),
                        "--enable-logging=stderr", "--v=0", "--dump-dom", url};
        if (::geteuid() == 0) command.args.push_back("--no-sandbox");
        if (width) {
            command.args.insert(command.args.end() - 1,
                                {"--window-size=" + std::to_string(width) + ",900",
                                 "--hide-scrollbars"});
        }
        command.env = sandbox_.environment();
        auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe);
        EXPECT_TRUE(done && done->status.success()) << url << (done ? done->err : "");
        Loaded page;
        if (!done) return page;
        page.dom = done->out;
        for (std::string_view line : split_lines(done->err))
            if (line.find(":CONSOLE") != std::string_view::npos) page.console.emplace_back(line);
        return page;
    }

private:
    const Sandbox& sandbox_;
    int runs_ = 0;
};

/// lighttpd serving the site's folder on a port of 127.0.0.1.
class SiteServer {
public:
    SiteServer(const Sandbox& sandbox, const fs::path& site) {
        port_ = free_port();
        fs::path config = sandbox.root() / "site-lighttpd.conf";
        write_file(config,
                   "server.document-root = \"" + site.string() + "\"\n"
                   "server.bind = \"127.0.0.1\"\n"
                   "server.port = " + std::to_string(port_) + "\n"
                   "server.errorlog = \"" + (sandbox.root() / "site-lighttpd.log").string() + "\"\n"
                   "index-file.names = (\"index.html\")\n"
                   "mimetype.assign = (\".html\" => \"text/html; charset=utf-8\", "
                   "\".css\" => \"text/css; charset=utf-8\", "
                   "\".js\" => \"text/javascript; charset=utf-8\", "
                   "\".atom\" => \"application/atom+xml; charset=utf-8\")\n");
        server_ = std::make_unique<Background>(find_program("lighttpd"),
                                               Args{"-D", "-f", config.string()},
                                               sandbox.environment(),
                                               sandbox.root() / "site-lighttpd.log");
        for (int i = 0; i < 500 && !accepts(port_); ++i) ::usleep(10000);
    }
    std::string url(const std::string& page) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + page;
    }

private:
    int port_ = 0;
    std::unique_ptr<Background> server_;
};

/// git-quill-view in DIR.
Outcome view(const Sandbox& sandbox, const fs::path& dir, const Args& args) {
    proc::Command command;
    command.program = QUILL_VIEW_BINARY;
    command.args = args;
    command.env = sandbox.environment();
    command.cwd = dir.string();
    auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe);
    if (!done) return {-1, "", done.error().message()};
    return {static_cast<int>(done->status.code.value_or(128 + done->status.signal)), done->out,
            done->err};
}

/// Every page of the site with its bytes.
std::map<std::string, std::string> pages(const fs::path& site) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(site)) {
        if (!entry.is_regular_file()) continue;
        std::string page = fs::relative(entry.path(), site).generic_string();
        for (std::string_view kind : {".html", ".css", ".js", ".atom"})
            if (page.ends_with(kind)) out[page] = read_file(entry.path());
    }
    return out;
}

/// The pages without what depends on the clock of the run that made them:
/// the footer's build time and the ages in the lists.
std::map<std::string, std::string> without_clock(std::map<std::string, std::string> pages) {
    const std::regex footer("<footer>Made by git quill-view html at [^<]*</footer>");
    const std::regex age("(<time datetime=\"[^\"]*\">)[^<]*(</time>)");
    for (auto& [page, bytes] : pages)
        bytes = std::regex_replace(std::regex_replace(bytes, footer, "<footer></footer>"), age, "$1$2");
    return pages;
}

/// The pages whose bytes differ between two states, added and removed ones too.
std::set<std::string> changed(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after) {
    std::set<std::string> out;
    for (const auto& [page, bytes] : after) {
        auto old = before.find(page);
        if (old == before.end() || old->second != bytes) out.insert(page);
    }
    for (const auto& [page, bytes] : before)
        if (!after.contains(page)) out.insert(page);
    return out;
}

/// The changed pages outside the indexes (index.html, reviewers/), feeds
/// left out.
std::set<std::string> changed_series_pages(const std::set<std::string>& all) {
    std::set<std::string> out;
    for (const std::string& page : all)
        if (page.starts_with("series/") && page.ends_with(".html")) out.insert(page);
    return out;
}

// What a maintained feed parser makes of each feed: "FEED malformed=0|1",
// then "id<TAB>updated<TAB>link" per entry in the feed's order.
constexpr const char* kReadFeeds = R"py(
import sys, feedparser
for path in sys.argv[1:]:
    f = feedparser.parse(path)
    print("FEED %s malformed=%d version=%s" % (path, f.bozo, f.version))
    for e in f.entries:
        print("%s\t%s\t%s" % (e.id, e.updated, e.link))
)py";

struct FeedEntry {
    std::string id, updated, link;
};
using Feeds = std::map<std::string, std::vector<FeedEntry>>;

Feeds read_feeds(const Sandbox& sandbox, const fs::path& site, const std::vector<std::string>& feeds) {
    proc::Command command;
    command.program = "/usr/bin/python3";
    command.args = {"-c", kReadFeeds};
    for (const std::string& f : feeds) command.args.push_back((site / f).string());
    command.env = sandbox.environment();
    auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe);
    EXPECT_TRUE(done && done->status.success()) << (done ? done->err : done.error().message());
    Feeds out;
    if (!done) return out;
    std::string current;
    for (std::string_view line : split_lines(done->out)) {
        if (line.starts_with("FEED ")) {
            std::string path = std::string(line.substr(5, line.find(' ', 5) - 5));
            current = fs::relative(path, site).generic_string();
            EXPECT_NE(line.find("malformed=0 version=atom10"), std::string_view::npos) << line;
            out[current];
            continue;
        }
        std::vector<std::string_view> f = split(line, '\t');
        if (f.size() == 3) out[current].push_back({std::string(f[0]), std::string(f[1]), std::string(f[2])});
    }
    return out;
}

/// The page a relative href of PAGE leads to ("" for a fragment of its own).
std::string target(const std::string& page, std::string href) {
    href = href.substr(0, href.find('#'));
    if (href.empty()) return page;
    std::vector<std::string> parts;
    for (std::string_view p : split(page, '/')) parts.emplace_back(p);
    parts.pop_back();
    for (std::string_view p : split(href, '/')) {
        if (p == "..") {
            if (parts.empty()) return "(outside the site) " + href;
            parts.pop_back();
        } else {
            parts.emplace_back(p);
        }
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

/// Every page of FILES (a whole site), loaded in the browser: it has its
/// title and the policy that lets no inline script run, ran no script, and
/// each of its links leads to a page of the site or an element of its own.
void expect_whole(Browser& browser, const SiteServer& server,
                  const std::map<std::string, std::string>& files) {
    // Attributes of elements only: the DOM writes "<" of a text as "&lt;".
    const std::regex href("<[a-z]+ [^<>]*href=\"([^\"]*)\"");
    const std::regex id("<[a-z0-9]+ [^<>]*id=\"([^\"]*)\"");
    for (const auto& [page, bytes] : files) {
        if (!page.ends_with(".html")) continue;
        Loaded loaded = browser.load(server.url(page));
        EXPECT_EQ(loaded.console, std::vector<std::string>{}) << page;
        EXPECT_EQ(loaded.dom.find("pwned</title>"), std::string::npos) << page;
        EXPECT_NE(loaded.dom.find("<title>"), std::string::npos) << page;
        // The policy, in the head, lets no inline script run should one slip in.
        std::size_t policy = loaded.dom.find("<meta http-equiv=\"Content-Security-Policy\" "
                                             "content=\"default-src 'none';");
        EXPECT_LT(policy, loaded.dom.find("</head>")) << page;
        EXPECT_NE(loaded.dom.find("script-src 'self';", policy), std::string::npos) << page;
        EXPECT_EQ(loaded.dom.find("unsafe-inline"), std::string::npos) << page;
        std::set<std::string> ids;
        for (auto m = std::sregex_iterator(loaded.dom.begin(), loaded.dom.end(), id);
             m != std::sregex_iterator(); ++m)
            ids.insert((*m)[1]);
        for (auto m = std::sregex_iterator(loaded.dom.begin(), loaded.dom.end(), href);
             m != std::sregex_iterator(); ++m) {
            std::string link = (*m)[1];
            std::string to = target(page, link);
            EXPECT_TRUE(files.contains(to)) << page << " links to " << link;
            if (auto hash = link.find('#'); hash != std::string::npos && to == page) {
                EXPECT_TRUE(ids.contains(link.substr(hash + 1))) << page << " " << link;
            }
        }
    }
}

constexpr const char* kMark = "document.title='pwned';console.log('pwned')";

/// The hostile texts, each in a place where it would run if it became markup.
struct Hostile {
    std::string what;
    std::string text;
};
std::vector<Hostile> hostile_texts() {
    return {
        {"script tag", std::string("<script>") + kMark + "</script>"},
        {"event attribute", std::string("<img src=x onerror=\"") + kMark + "\">"},
        {"attribute breakout", std::string("\" onmouseover=\"") + kMark + "\" x=\""},
        {"javascript: URL", std::string("<a href=\"javascript:") + kMark + "\">link</a>"},
        {"end of pre", std::string("</pre><script>") + kMark + "</script>"},
        {"end of textarea", std::string("</textarea><script>") + kMark + "</script>"},
        {"comment and CDATA", std::string("<!--<script>") + kMark + "</script>--><![CDATA["},
        {"invalid UTF-8", "bad \xFF\xFE bytes <svg onload=alert(1)>"},
        {"bidirectional override", "\xE2\x80\xAE" "txt.exe\xE2\x81\xA6 <b>x</b>"},
        {"control characters", "\x1b]0;title\x07\x1b[2J"},
        {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF <u>x</u>"},
    };
}

class HtmlSite : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_BROWSER();
        site = w.sandbox.root() / "site";
    }

    void build() {
        Outcome made = view(w.sandbox, w.work, {"html", site.string()});
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.out, "");
    }

    World w;
    fs::path site;
};

TEST_F(HtmlSite, HostileTextsLeaveNoMarkAndEveryLinkResolves) {
    std::vector<Hostile> hostile = hostile_texts();
    // git-quill takes only UTF-8 arguments: the ill-formed bytes come in
    // through the file and the commit message.
    std::string all, typed;
    for (const Hostile& h : hostile) {
        all += h.text + "\n";
        if (is_utf8(h.text)) typed += h.text + "\n";
    }
    // A file of hostile lines, a line of 1 MB, a binary file: one version.
    w.sandbox.git_ok(w.work, {"checkout", "--quiet", "-b", "parser", "origin/main"});
    write_file(w.work / "hostile.txt", all);
    write_file(w.work / "long.txt", std::string(1 << 20, 'x') + "<script>" + kMark + "</script>\n");
    write_file(w.work / "blob.bin", std::string("\0\1\2<script>\0", 12));
    // A path of markup, quotes and control characters: the name of a file,
    // its anchor and the links to it.
    const std::string path = std::string("<svg onload=\"") + kMark + "\"> '\x1b[2J.txt";
    write_file(w.work / path, "x\n");
    w.sandbox.git_ok(w.work, {"add", "."});
    write_file(w.sandbox.root() / "subject", hostile[0].text + hostile[7].text + hostile[8].text);
    w.sandbox.git_ok(w.work, {"commit", "--quiet", "-F", (w.sandbox.root() / "subject").string()});
    // The first line, which the feeds quote too.
    Outcome published = w.quill({"publish", "parser", "-m", hostile.back().text + "\n" + typed});
    ASSERT_EQ(published.status, 0) << published.err;
    std::string note = "hostile.txt:2: " + hostile[1].text + "\n" + typed + "Verdict: " +
                       hostile[3].text + "\n";
    // A hostile verdict, case twins and markup in names: what a guard
    // refuses, from an origin without one.
    // Names that must give pages of their own: case twins, "%", non-ASCII,
    // and markup that a reference name may hold.
    const std::string markup = "<b>x\"onmouseover='document.title=1;console.log(1)'&amp;";
    Sandbox::before_the_guard(w.sandbox.origin(), [&] {
        ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "bob", "-m", note}).status, 0);
        for (std::string name : {std::string("Parser"), std::string("100%"),
                                 std::string("caf\xC3\xA9"), markup})
            w.publish(name, "f" + std::to_string(name.size()) + ".txt");
    });
    build();

    SiteServer server(w.sandbox, site);
    Browser browser(w.sandbox);
    std::map<std::string, std::string> files = pages(site);
    for (std::string page : std::vector<std::string>{"index.html", "series/parser/v1.html", "series/~parser/v1.html",
                             "series/100~037/index.html", "series/caf~195~169/v1.html",
                             "reviewers/bob.html", "series/" + *html::component(markup) + "/v1.html"})
        EXPECT_TRUE(files.contains(page)) << page;

    expect_whole(browser, server, files);
    // The feeds carry the same texts (tag messages, notes, names) and stay
    // well-formed.
    REQUIRE_FEED_PARSER();
    std::vector<std::string> feeds;
    for (const auto& [page, bytes] : files)
        if (page.ends_with(".atom")) feeds.push_back(page);
    EXPECT_GE(feeds.size(), 7u);
    for (const auto& [feed, entries] : read_feeds(w.sandbox, site, feeds)) EXPECT_FALSE(entries.empty()) << feed;

    // From file:// as well: the policy lets the stylesheet in there too.
    for (std::string page : {"index.html", "series/parser/v1.html"}) {
        Loaded local = browser.load("file://" + (site / page).string());
        EXPECT_EQ(local.console, std::vector<std::string>{}) << page;
        EXPECT_NE(local.dom.find("<title>"), std::string::npos) << page;
    }

    // The text shows as written, and the comment sits under its line.
    Loaded version = browser.load(server.url("series/parser/v1.html"));
    for (std::string shown : {"&lt;script&gt;document.title='pwned'", "&lt;/textarea&gt;",
                              "\\u{202e}txt.exe\\u{2066}", "\\u{1b}]0;title\\u{7}",
                              "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes", "\\u{fffe}\\u{ffff} &lt;u&gt;",
                              "Binary files", "&lt;svg onload=\"document.title='pwned'",
                              "\\u{1b}[2J.txt <a class=\"muted\" href=\"#files\">"})
        EXPECT_NE(version.dom.find(shown), std::string::npos) << shown;
    std::size_t line2 = version.dom.find("<td class=\"n\">2</td><td class=\"c\">+");
    std::size_t comment = version.dom.find("<tr class=\"inline\">");
    ASSERT_NE(line2, std::string::npos);
    ASSERT_NE(comment, std::string::npos);
    EXPECT_LT(line2, comment);
    EXPECT_EQ(version.dom.find("<tr", line2 + 1), comment);
    EXPECT_NE(version.dom.find("onerror=\"document.title", comment), std::string::npos);
}

TEST_F(HtmlSite, ARerunChangesExactlyThePagesItMust) {
    w.publish("parser", "a.txt");
    w.publish("lexer", "b.txt");
    w.publish("docs", "c.txt");
    build();
    auto before = pages(site);
    std::string manifest = read_file(site / "quill-site.manifest");

    auto written = fs::last_write_time(site / "quill-site.manifest");
    build();  // nothing happened
    EXPECT_EQ(changed_series_pages(changed(before, pages(site))), std::set<std::string>{});
    EXPECT_EQ(fs::last_write_time(site / "quill-site.manifest"), written);

    struct Step {
        std::string what;
        Args command;
        std::set<std::string> series_pages;
    };
    const Step steps[] = {
        // v1's page names the latest version.
        {"publish", {}, {"series/parser/index.html", "series/parser/v1.html", "series/parser/v2.html"}},
        {"reply", {"reply", "lexer/v1", "--as", "carol", "-m", "b.txt:1: here\nVerdict: ok"},
         {"series/lexer/index.html", "series/lexer/v1.html"}},
        {"reply again", {"reply", "lexer/v1", "--as", "carol", "-m", "Verdict: approve"},
         {"series/lexer/index.html", "series/lexer/v1.html"}},
        {"land", {"land", "parser/v2", "--into", "main"},
         {"series/parser/index.html", "series/parser/v1.html", "series/parser/v2.html"}},
        {"close", {"close", "docs/v1", "-m", "not needed"},
         {"series/docs/index.html", "series/docs/v1.html"}},
    };
    // The files that keep each notes tip's tree and history, by name.
    auto tip_files = [](const fs::path& dir) {
        std::map<std::string, fs::file_time_type> out;
        std::error_code code;
        for (const auto& entry : fs::directory_iterator(dir / "quill-site.events.d", code))
            out[entry.path().filename().string()] = entry.last_write_time();
        return out;
    };
    for (const Step& step : steps) {
        before = pages(site);
        auto kept = tip_files(site);
        if (step.command.empty()) w.publish("parser", "a2.txt");
        else ASSERT_EQ(w.quill(step.command).status, 0) << step.what;
        write_file(w.sandbox.log_file(), "");
        Outcome rerun = w.sandbox.view(w.work, {"html", site.string()});
        ASSERT_EQ(rerun.status, 0) << rerun.err;
        // The inbox reads through the run's one object reader.
        std::size_t readers = 0;
        for (const GitCall& call : w.sandbox.calls())
            if (!call.command().empty() && call.command()[0] == "cat-file") ++readers;
        EXPECT_EQ(readers, 1u) << step.what;
        auto after = pages(site);
        std::set<std::string> all = changed(before, after);
        EXPECT_EQ(changed_series_pages(all), step.series_pages) << step.what;
        EXPECT_TRUE(all.contains("index.html")) << step.what;
        // Every page as a build from nothing makes it.
        fs::path cold = w.sandbox.root() / ("cold " + step.what);
        Outcome made = view(w.sandbox, w.work, {"html", cold.string()});
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(without_clock(after), without_clock(pages(cold))) << step.what;
        // A tip's file is never written again; a reply adds its tip's alone,
        // and the files are those a build from nothing keeps.
        auto now = tip_files(site);
        std::size_t fresh = 0;
        for (const auto& [name, time] : now) {
            if (!kept.contains(name)) ++fresh;
            else EXPECT_EQ(time, kept.at(name)) << step.what << ": " << name;
        }
        EXPECT_EQ(fresh, step.what.starts_with("reply") ? 1u : 0u) << step.what;
        std::set<std::string> names, made_names;
        for (const auto& [name, time] : now) names.insert(name);
        for (const auto& [name, time] : tip_files(cold)) made_names.insert(name);
        EXPECT_EQ(names, made_names) << step.what;
    }
    EXPECT_TRUE(pages(site).contains("reviewers/carol.html"));
}

// A landing that moves main redoes the series whose bases it moves (one
// stacked on the landed one), not every open series.
TEST_F(HtmlSite, ALandingRedoesOnlyTheSeriesWhoseBasesItMoves) {
    w.publish("parser", "a.txt");
    w.publish("lexer", "b.txt");
    w.publish("docs", "c.txt");
    std::string landed = w.at_origin("refs/tags/review/parser/v1^{}");
    w.sandbox.git_ok(w.work, {"checkout", "--quiet", "-b", "stacked", "parser"});
    w.sandbox.commit(w.work, "d.txt", "d\n");
    ASSERT_EQ(w.quill({"publish", "stacked", "-m", "on top of parser"}).status, 0);
    build();
    std::string old_base = w.at_origin("refs/heads/main");
    EXPECT_NE(read_file(site / "series/stacked/v1.html").find(old_base.substr(0, 7)), std::string::npos);
    auto before = pages(site);

    ASSERT_EQ(w.quill({"land", "parser/v1", "--into", "main"}).status, 0);
    proc::Command command;
    command.program = QUILL_VIEW_BINARY;
    command.args = {"html", site.string()};
    command.env = w.sandbox.quill_environment({});
    command.cwd = w.work.string();
    write_file(w.sandbox.log_file(), "");
    auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe);
    ASSERT_TRUE(done && done->status.success()) << (done ? done->err : "");
    // Only stacked/v1's diff is new: parser/v1's is the one its last build
    // kept, and lexer and docs are not loaded at all.
    std::vector<std::string> diffs;
    for (const GitCall& call : w.sandbox.calls()) {
        const auto& args = call.command();
        if (args.size() > 3 && args[0] == "diff") diffs.push_back(args[args.size() - 3] + ".." + args[args.size() - 2]);
    }
    EXPECT_EQ(diffs, std::vector<std::string>{landed + ".." + w.at_origin("refs/tags/review/stacked/v1^{}")});
    EXPECT_EQ(changed_series_pages(changed(before, pages(site))),
              (std::set<std::string>{"series/parser/index.html", "series/parser/v1.html",
                                     "series/stacked/v1.html"}));
    // stacked's base is now the landed commit.
    EXPECT_NE(read_file(site / "series/stacked/v1.html").find(landed.substr(0, 7)), std::string::npos);

    // Moved back by force, main no longer holds the old tip: every open
    // series is made again, and stacked's base is the old one again.
    w.sandbox.git_ok(w.work, {"push", "--quiet", "--force", "origin", old_base + ":refs/heads/main"});
    auto again = view(w.sandbox, w.work, {"html", site.string()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(read_file(site / "series/stacked/v1.html").find("<dt>base</dt><dd><code title=\"" + old_base),
              std::string::npos);
}

// The git commands of a rerun, and the pages as a build from nothing makes
// them, in a folder of that name.
Args loads_asked(World& w, const fs::path& site) {
    proc::Command command;
    command.program = QUILL_VIEW_BINARY;
    command.args = {"html", site.string()};
    command.env = w.sandbox.quill_environment({});  // through the logging git
    command.cwd = w.work.string();
    write_file(w.sandbox.log_file(), "");
    auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe);
    EXPECT_TRUE(done && done->status.success()) << (done ? done->err : "");
    Args asked;
    for (const GitCall& call : w.sandbox.calls()) {
        Args args = call.command();
        if (args.empty()) continue;
        // The notes histories of the events are logged by their tips.
        bool events = args[0] == "log" && std::find(args.begin(), args.end(), "--source") != args.end();
        if (!events && (args[0] == "diff" || args[0] == "range-diff" || args[0] == "log" ||
                        args[0] == "merge-base" || args[0] == "check-ref-format" ||
                        (args[0] == "rev-list" && std::find(args.begin(), args.end(), "--stdin") != args.end())))
            asked.push_back(join(args, " "));
    }
    return asked;
}

void same_as_cold(World& w, const fs::path& site, const std::string& what) {
    fs::path cold = w.sandbox.root() / ("cold " + what);
    fs::remove_all(cold);
    Outcome made = view(w.sandbox, w.work, {"html", cold.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(without_clock(pages(site)), without_clock(pages(cold))) << what;
}

// What the loads of a series asked of commits, diffs and names is kept with
// the site: a series made again after a reply asks git none of it again, a
// landing or a closing only what its new base brings, and the pages are
// those of a build from nothing.
TEST_F(HtmlSite, ARerunAsksNoLoadOfGitItAskedBefore) {
    w.publish("parser", "a.txt");
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "carol", "-m", "a.txt:1: here\nVerdict: ok"}).status, 0);
    w.publish("parser", "a.txt", "again\n");
    w.publish("docs", "c.txt");
    Args first = loads_asked(w, site);
    EXPECT_GE(std::count_if(first.begin(), first.end(), [](const std::string& c) { return c.starts_with("diff "); }), 3);
    std::set<std::string> seen(first.begin(), first.end());
    EXPECT_TRUE(fs::is_regular_file(site / "quill-site.answers" / "parser"));
    struct Step {
        std::string what;
        Args command;
        bool new_base;  // a landing moves main, which the closed series' base is taken from
    };
    const Step steps[] = {
        {"reply", {"reply", "parser/v2", "--as", "carol", "-m", "a.txt:1: still\nVerdict: approve"}, false},
        {"reply again", {"reply", "parser/v2", "--as", "dan", "-m", "Verdict: ok"}, false},
        {"land", {"land", "parser/v2", "--into", "main"}, true},
        {"close", {"close", "docs/v1", "-m", "not needed"}, true},
    };
    for (const Step& step : steps) {
        auto before = pages(site);
        ASSERT_EQ(w.quill(step.command).status, 0) << step.what;
        Args asked = loads_asked(w, site);
        if (!step.new_base) EXPECT_EQ(asked, Args{}) << step.what;
        for (const std::string& command : asked) EXPECT_FALSE(seen.contains(command)) << step.what << ": " << command;
        seen.insert(asked.begin(), asked.end());
        EXPECT_FALSE(changed_series_pages(changed(before, pages(site))).empty()) << step.what;
        same_as_cold(w, site, step.what);
    }
}

// A store the site did not write as it stands is none: what it holds never
// reaches a page.
TEST_F(HtmlSite, AStoreItDidNotWriteChangesNoPage) {
    w.publish("parser", "a.txt");
    w.publish("parser", "a.txt", "again\n");
    w.publish("lexer", "b.txt");
    build();
    fs::path store = site / "quill-site.answers" / "parser";
    const std::string kept = read_file(store);
    ASSERT_NE(kept.find("diff --git"), std::string::npos);
    auto replaced = [&](std::string from, std::string to) {
        std::string text = kept;
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    const std::pair<std::string, std::string> cases[] = {
        {"cut short", kept.substr(0, kept.size() / 2)},
        {"a diff changed", replaced("+again", "+fake!")},
        {"garbage", std::string("\0\xff 12:<script>\n", 15)},
        {"another series'", read_file(site / "quill-site.answers" / "lexer")},
    };
    int n = 0;
    for (const auto& [what, text] : cases) {
        write_file(store, text);
        ASSERT_EQ(w.quill({"reply", "parser/v2", "--as", "carol", "-m", "Verdict: ok " + std::to_string(++n)}).status, 0);
        Args asked = loads_asked(w, site);
        EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& c) { return c.starts_with("diff "); })) << what;
        same_as_cold(w, site, what);
        EXPECT_NE(read_file(store), text) << what;
    }
    // Nothing is read or written through a folder that is a link.
    fs::path elsewhere = w.sandbox.root() / "elsewhere";
    fs::rename(site / "quill-site.answers", elsewhere);
    fs::create_directory_symlink(elsewhere, site / "quill-site.answers");
    write_file(elsewhere / "parser", replaced("+again", "+fake!"));
    const std::string planted = read_file(elsewhere / "parser");
    ASSERT_EQ(w.quill({"reply", "parser/v2", "--as", "dan", "-m", "Verdict: ok"}).status, 0);
    build();
    same_as_cold(w, site, "linked");
    EXPECT_EQ(read_file(elsewhere / "parser"), planted);
    // A series gone takes its store with it.
    fs::remove_all(site);
    build();
    w.sandbox.git_ok(w.sandbox.origin(), {"update-ref", "-d", "refs/tags/review/lexer/v1"});
    w.sandbox.git_ok(w.sandbox.origin(), {"update-ref", "-d", "refs/quill/series/lexer"});
    build();
    EXPECT_FALSE(fs::exists(site / "quill-site.answers" / "lexer"));
    EXPECT_TRUE(fs::exists(site / "quill-site.answers" / "parser"));
}

// The answers were asked under quill.view.maxOutput: a new limit asks again.
TEST_F(HtmlSite, ANewOutputLimitIsFollowed) {
    w.publish("parser", "a.txt", std::string(600, 'x') + "\n");
    w.publish("lexer", "b.txt");
    build();
    w.sandbox.git_ok(w.work, {"config", "quill.view.maxOutput", "300"});
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "carol", "-m", "Verdict: ok"}).status, 0);
    Args asked = loads_asked(w, site);
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& c) { return c.starts_with("diff "); }));
    EXPECT_NE(read_file(site / "series/parser/v1.html").find("quill.view.maxOutput"), std::string::npos);
    same_as_cold(w, site, "limit");
}

// A rerun with another --base, or none, gives every page, a landed
// series' too, as a build from nothing with the same one.
TEST_F(HtmlSite, ARerunFollowsTheBaseItIsGiven) {
    w.publish("parser", "a.txt");
    ASSERT_EQ(w.quill({"land", "parser/v1", "--into", "main"}).status, 0);
    w.publish("lexer", "b.txt");
    w.main_commit("m.txt");
    w.sandbox.git_ok(w.upstream, {"push", "--quiet", "origin", "HEAD:refs/heads/release"});
    w.main_commit("n.txt");
    const std::vector<Args> bases = {{"--base", "release"}, {}, {"--base", "main"}, {}};
    for (const Args& base : bases) {
        Args html = {"html", site.string()};
        html.insert(html.end(), base.begin(), base.end());
        Outcome rerun = view(w.sandbox, w.work, html);
        ASSERT_EQ(rerun.status, 0) << rerun.err;
        fs::path cold = w.sandbox.root() / "cold";
        fs::remove_all(cold);
        html[1] = cold.string();
        ASSERT_EQ(view(w.sandbox, w.work, html).status, 0);
        EXPECT_EQ(without_clock(pages(site)), without_clock(pages(cold))) << join(base, " ");
    }
}

// The notes tips' files are neither read, written nor removed through a
// folder that is a symbolic link.
TEST_F(HtmlSite, NoTipFileGoesThroughALinkedFolder) {
    w.publish("parser", "a.txt");
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "carol", "-m", "Verdict: ok"}).status, 0);
    build();
    fs::path elsewhere = w.sandbox.root() / "elsewhere";
    fs::create_directory(elsewhere);
    write_file(elsewhere / "mine.txt", "not the site's\n");
    fs::remove_all(site / "quill-site.events.d");
    fs::create_directory_symlink(elsewhere, site / "quill-site.events.d");
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "dan", "-m", "Verdict: rework"}).status, 0);
    build();
    same_as_cold(w, site, "linked");
    std::set<std::string> there;
    for (const auto& entry : fs::directory_iterator(elsewhere)) there.insert(entry.path().filename().string());
    EXPECT_EQ(there, std::set<std::string>{"mine.txt"});
}

// A clone's rerun after main moved on origin, before the clone has the new
// tip, says nothing and gives the pages of a build from nothing.
TEST_F(HtmlSite, ARerunAfterMainMovedElsewhereIsQuiet) {
    w.publish("parser", "a.txt");
    build();
    w.main_commit("m.txt");
    Outcome rerun = view(w.sandbox, w.work, {"html", site.string()});
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(rerun.err, "");
    same_as_cold(w, site, "moved");
}

// A series that merged main in reaches far below its base; a later move of
// main that it does not reach leaves its pages alone, told by one rev-list.
TEST_F(HtmlSite, AMoveOfMainPastASeriesThatMergedItInRedoesNothing) {
    w.publish("parser", "a.txt");
    w.publish("merging", "e.txt");
    std::string merged = w.main_commit("m.txt");
    w.sandbox.git_ok(w.work, {"fetch", "--quiet", "origin"});
    w.sandbox.git_ok(w.work, {"merge", "--quiet", "--no-edit", "origin/main"});
    ASSERT_EQ(w.quill({"publish", "merging", "-m", "merged main"}).status, 0);
    build();
    std::string old_tip = w.at_origin("refs/heads/main");
    ASSERT_EQ(old_tip, merged);
    std::string new_tip = w.main_commit("n.txt");
    w.sandbox.git_ok(w.work, {"fetch", "--quiet", "origin"});
    EXPECT_EQ(loads_asked(w, site), Args{"rev-list --topo-order --parents --stdin"});
    same_as_cold(w, site, "merged");
}

// A limit set or taken away between two pushes, with nothing pushed, cuts
// the pages or makes them whole again, as a build from nothing does.
TEST_F(HtmlSite, ALimitChangedWithoutAPushIsFollowed) {
    w.publish("parser", "a.txt", std::string(600, 'x') + "\n");
    build();
    w.sandbox.git_ok(w.work, {"config", "quill.view.maxOutput", "300"});
    build();
    EXPECT_NE(read_file(site / "series/parser/v1.html").find("quill.view.maxOutput"), std::string::npos);
    same_as_cold(w, site, "cut");
    w.sandbox.git_ok(w.work, {"config", "--unset", "quill.view.maxOutput"});
    build();
    EXPECT_EQ(read_file(site / "series/parser/v1.html").find("quill.view.maxOutput"), std::string::npos);
    same_as_cold(w, site, "whole");
}

// The site finds the bases and commits of many versions with one walk where
// a version's commits are a chain of single-parent commits, and asks git
// for each of the others (a merge, a landed series): every version page
// shows the base and the commits that show gives, whatever the shape.
TEST(HtmlSiteHistory, EveryShapeGivesTheBaseAndCommitsThatShowGives) {
    World w;
    fs::path site = w.sandbox.root() / "site";
    std::string older = w.at_origin("refs/heads/main");
    w.publish("plain", "a.txt");
    w.publish("plain", "a.txt", "again\n");
    w.publish("lexer", "b.txt");
    w.publish("ff", "f.txt");
    ASSERT_EQ(w.quill({"land", "ff/v1", "--into", "main"}).status, 0);
    w.main_commit("m.txt");
    // Based on an older commit of main.
    w.sandbox.git_ok(w.work, {"checkout", "--quiet", "-b", "old", older});
    w.sandbox.commit(w.work, "o.txt", "o\n");
    ASSERT_EQ(w.quill({"publish", "old", "-m", "on an older main"}).status, 0);
    // A merge among the version's commits.
    w.sandbox.git_ok(w.work, {"fetch", "--quiet", "origin"});
    w.sandbox.git_ok(w.work, {"checkout", "--quiet", "-b", "side", older});
    w.sandbox.commit(w.work, "s.txt", "s\n");
    w.sandbox.git_ok(w.work, {"checkout", "--quiet", "-b", "merged", "origin/main"});
    w.sandbox.commit(w.work, "x.txt", "x\n");
    w.sandbox.git_ok(w.work, {"merge", "--quiet", "--no-ff", "--no-edit", "side"});
    std::string merge = w.sandbox.git_ok(w.work, {"rev-parse", "HEAD"});
    ASSERT_EQ(w.quill({"publish", "merged", "-m", "with a merge"}).status, 0);
    w.publish("merged", "y.txt");

    write_file(w.sandbox.log_file(), "");
    proc::Command command;
    command.program = QUILL_VIEW_BINARY;
    command.args = {"html", site.string()};
    command.env = w.sandbox.quill_environment({});
    command.cwd = w.work.string();
    auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe);
    ASSERT_TRUE(done && done->status.success()) << (done ? done->err : "");
    std::set<std::string> merge_bases;
    std::size_t listed_logs = 0;
    for (const GitCall& call : w.sandbox.calls()) {
        const auto& args = call.command();
        if (args.size() > 1 && args[0] == "merge-base") merge_bases.insert(args[1]);
        if (args.size() > 1 && args[0] == "log" && args[1] == "--no-walk=unsorted") ++listed_logs;
    }
    // Only the versions with the merge ask git, and the landed one where its
    // base tip is its own (no other version to walk with).
    std::string merged_v2 = w.at_origin("refs/tags/review/merged/v2^{}");
    merge_bases.erase(w.at_origin("refs/tags/review/ff/v1^{}"));
    EXPECT_EQ(merge_bases, (std::set<std::string>{merge, merged_v2}));
    EXPECT_EQ(listed_logs, 1u);

    const std::vector<std::pair<std::string, int>> versions = {
        {"plain", 1}, {"plain", 2}, {"lexer", 1}, {"ff", 1}, {"old", 1}, {"merged", 1}, {"merged", 2}};
    for (const auto& [series, n] : versions) {
        std::string name = series + "/v" + std::to_string(n);
        Outcome shown = w.sandbox.view(w.work, {"show", name, "--json"});
        ASSERT_EQ(shown.status, 0) << shown.err;
        nlohmann::json view = nlohmann::json::parse(shown.out);
        std::string page = read_file(site / "series" / series / ("v" + std::to_string(n) + ".html"));
        std::string base = view["base"]["commit"].get<std::string>();
        EXPECT_NE(page.find("<dt>base</dt><dd><code title=\"" + base + "\">"), std::string::npos) << name;
        std::string listed;
        for (const auto& c : view["commits"]) listed += "<li><code title=\"" + c["id"].get<std::string>() + "\">";
        std::string on_page;
        for (std::size_t at = page.find("<li><code title=\""); at != std::string::npos;
             at = page.find("<li><code title=\"", at + 1))
            if (at > page.find("<h2>Commits</h2>") && at < page.find("<h2 id=\"files\">"))
                on_page += page.substr(at, 17 + 40 + 2);
        EXPECT_EQ(on_page, listed) << name;
        EXPECT_EQ(view["commits"].size(), name == "merged/v1" ? 3u : name == "merged/v2" ? 4u
                                          : name == "plain/v2" ? 2u : 1u) << name;
    }
}

// A reviewer's page leads from the version they reviewed to each later
// version's changes.
// A notes reference made on top of another's history: what the site keeps
// of the first history between runs must not tell it apart from a build
// from nothing, which reaches the shared commits once.
TEST_F(HtmlSite, ANotesHistoryTwoReviewersShareReadsAsFromNothing) {
    w.publish("parser", "a.txt");
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "bob", "-m", "Verdict: ok"}).status, 0);
    build();
    fs::path origin = w.sandbox.origin();
    std::string bob = w.sandbox.git_ok(origin, {"rev-parse", "refs/notes/reviews/bob"});
    std::string tree = w.sandbox.git_ok(origin, {"rev-parse", bob + "^{tree}"});
    std::string dan = w.sandbox.git_ok(origin, {"commit-tree", "-p", bob, "-m", "dan", tree});
    w.sandbox.git_ok(origin, {"update-ref", "refs/notes/reviews/dan", dan});
    build();
    fs::path cold = w.sandbox.root() / "cold";
    Outcome made = view(w.sandbox, w.work, {"html", cold.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(without_clock(pages(site)), without_clock(pages(cold)));
}

TEST_F(HtmlSite, AReviewerPageLinksTheChangesSinceTheirLastReview) {
    w.publish("parser", "a.txt");
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "bob", "-m", "Verdict: needs-work"}).status, 0);
    w.publish("parser", "b.txt");
    // A check listed before bob, with a reply of its own: bob's page is his.
    w.sandbox.git_ok(w.work, {"config", "quill.view.bot", "aaci"});
    ASSERT_EQ(w.quill({"reply", "parser/v2", "--as", "aaci", "-m", "Verdict: pass"}).status, 0);
    w.publish("parser", "c.txt");
    build();
    std::string page = read_file(site / "reviewers/bob.html");
    EXPECT_NE(page.find("<h2>Since your last review</h2>"), std::string::npos) << page;
    EXPECT_NE(page.find("you last reviewed <a href=\"../series/parser/v1.html\">parser/v1</a>; changes since: "
                        "<a href=\"../series/parser/v2.html#range-diff\">v2</a> "
                        "<a href=\"../series/parser/v3.html#range-diff\">v3</a>"),
              std::string::npos)
        << page;
    EXPECT_NE(read_file(site / "series/parser/v2.html").find("id=\"range-diff\""), std::string::npos);
}

TEST_F(HtmlSite, AVanishedSeriesLosesItsPages) {
    w.publish("parser", "a.txt");
    w.publish("gone", "b.txt");
    build();
    ASSERT_TRUE(fs::exists(site / "series/gone/v1.html"));
    w.sandbox.git_ok(w.sandbox.origin(), {"update-ref", "-d", "refs/tags/review/gone/v1"});
    w.sandbox.git_ok(w.sandbox.origin(), {"update-ref", "-d", "refs/quill/series/gone"});
    build();
    EXPECT_FALSE(fs::exists(site / "series/gone"));
    EXPECT_TRUE(fs::exists(site / "series/parser/v1.html"));
    EXPECT_EQ(read_file(site / "quill-site.manifest").find("gone"), std::string::npos);
}

TEST_F(HtmlSite, HereReadsTheBareRepositoryItself) {
    w.publish("parser", "a.txt");
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "bob", "-m", "Verdict: ok"}).status, 0);
    build();
    fs::path from_clone = site;
    site = w.sandbox.root() / "site-here";
    Outcome made = view(w.sandbox, w.sandbox.origin(), {"html", site.string(), "--here"});
    ASSERT_EQ(made.status, 0) << made.err;
    auto clone_pages = pages(from_clone);
    auto here_pages = pages(site);
    clone_pages.erase("index.html");  // ages count from each run's own clock
    here_pages.erase("index.html");
    EXPECT_EQ(here_pages, clone_pages);
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

// Two runs at once (two pushes' hooks): the second waits for the first's
// lock and then observes origin afresh, so its pages show the newer state.
TEST(HtmlSiteLock, ALaterRunWaitsAndSeesTheNewerState) {
    World w;
    fs::path site = w.sandbox.root() / "site";
    w.publish("parser", "a.txt");
    fs::create_directories(site);
    std::optional<proc::FileLock> held = *proc::FileLock::acquire((site / "quill-site.lock").string());
    Env env = w.sandbox.environment();
    // In the clone: Background starts its program where the test runs.
    Background run("/bin/sh",
                   Args{"-c", "cd \"$0\" && exec \"$1\" html \"$2\"", w.work.string(),
                        QUILL_VIEW_BINARY, site.string()},
                   env, w.sandbox.root() / "run.log");
    ::usleep(500000);
    EXPECT_TRUE(run.running());
    EXPECT_FALSE(fs::exists(site / "index.html"));
    w.publish("parser", "b.txt");  // while the run waits
    held.reset();
    for (int i = 0; i < 3000 && run.running(); ++i) ::usleep(10000);
    EXPECT_FALSE(run.running()) << read_file(w.sandbox.root() / "run.log");
    EXPECT_TRUE(fs::exists(site / "series/parser/v2.html")) << read_file(w.sandbox.root() / "run.log");
    for (const auto& entry : fs::recursive_directory_iterator(site))
        EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

// The set-up of the manual: origin's post-receive hook brings the site up to
// date on every push, and the commands' output stays as it is.
TEST(HtmlSiteHook, PostReceiveKeepsTheSiteCurrent) {
    World w;
    fs::path site = w.sandbox.root() / "www" / "reviews";
    write_script(w.sandbox.origin() / "hooks" / "post-receive",
                 std::string("exec '") + QUILL_VIEW_BINARY + "' html '" + site.string() +
                     "' --here\n");
    w.sandbox.git_ok(w.work, {"checkout", "--quiet", "-b", "parser", "origin/main"});
    w.sandbox.commit(w.work, "a.txt", "a\n");
    Outcome published = w.quill({"publish", "parser", "-m", "first"});
    ASSERT_EQ(published.status, 0) << published.err;
    EXPECT_EQ(published.out, "review/parser/v1\n");
    EXPECT_EQ(published.err.find("remote:"), std::string::npos) << published.err;
    EXPECT_TRUE(fs::exists(site / "series/parser/v1.html"));
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "bob", "-m", "Verdict: ok"}).status, 0);
    EXPECT_NE(read_file(site / "series/parser/v1.html").find("ok</span>"), std::string::npos);
    EXPECT_TRUE(fs::exists(site / "reviewers/bob.html"));
}

// With --detach the hook returns at once and the build runs apart: a push
// while a build waits or runs leaves one more build, and the site ends with
// the last state pushed.
TEST(HtmlSiteHook, APushNeverWaitsAndTheLastStateWins) {
    World w;
    fs::path site = w.sandbox.root() / "www" / "reviews";
    write_script(w.sandbox.origin() / "hooks" / "post-receive",
                 std::string("exec '") + QUILL_VIEW_BINARY + "' html '" + site.string() +
                     "' --here --detach\n");
    auto settled = [&](const std::string& page) {
        for (int i = 0; i < 3000; ++i) {
            if (fs::exists(site / page) && !fs::exists(site / "quill-site.wanted")) {
                // The builder lets go of its lock last; a try of our own
                // could make it leave a mark behind, so wait for the mark.
                ::usleep(200000);
                if (!fs::exists(site / "quill-site.wanted")) return true;
            }
            ::usleep(10000);
        }
        return false;
    };
    w.publish("parser", "a.txt");
    ASSERT_TRUE(settled("series/parser/v1.html")) << read_file(site / "quill-site.log");

    // A build held up (as a long one would be): the pushes go through meanwhile.
    std::optional<proc::FileLock> held = *proc::FileLock::acquire((site / "quill-site.lock").string());
    for (std::string file : {"b.txt", "c.txt", "d.txt"}) {
        w.sandbox.commit(w.work, file, "x\n");
        Outcome published = w.quill({"publish", "parser", "-m", file});
        ASSERT_EQ(published.status, 0) << published.err;
        EXPECT_EQ(published.err.find("remote:"), std::string::npos) << published.err;
    }
    ::usleep(300000);
    EXPECT_FALSE(fs::exists(site / "series/parser/v2.html"));
    EXPECT_TRUE(fs::exists(site / "quill-site.wanted"));
    held.reset();
    ASSERT_TRUE(settled("series/parser/v4.html")) << read_file(site / "quill-site.log");
    EXPECT_NE(read_file(site / "index.html").find("parser/v4"), std::string::npos);
    EXPECT_EQ(read_file(site / "quill-site.log"), "");
}

// The builders' log never grows without end: past its limit it is moved to
// quill-site.log.1 (the older one dropped) as the next builder starts.
TEST(HtmlSiteHook, TheLogIsKeptBounded) {
    World w;
    fs::path site = w.sandbox.root() / "www" / "reviews";
    write_script(w.sandbox.origin() / "hooks" / "post-receive",
                 std::string("exec '") + QUILL_VIEW_BINARY + "' html '" + site.string() +
                     "' --here --detach\n");
    w.publish("parser", "a.txt");
    ASSERT_TRUE(site_settled(site));
    const std::string small = "a few lines\n", big(300 * 1024, 'x');
    write_file(site / "quill-site.log", small);
    w.publish("parser", "b.txt");
    ASSERT_TRUE(site_settled(site));
    EXPECT_EQ(read_file(site / "quill-site.log"), small);
    EXPECT_FALSE(fs::exists(site / "quill-site.log.1"));

    write_file(site / "quill-site.log.1", "older\n");
    write_file(site / "quill-site.log", big);
    w.publish("parser", "c.txt");
    ASSERT_TRUE(site_settled(site));
    EXPECT_TRUE(fs::exists(site / "series/parser/v3.html"));
    EXPECT_EQ(read_file(site / "quill-site.log.1"), big);
    EXPECT_EQ(read_file(site / "quill-site.log"), "");
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

// The site's folder holds only what the site wrote: a folder of other files,
// or one whose manifest is not the site's, is left as it is.
TEST(HtmlSiteFolder, OtherFilesAreNeverTouched) {
    World w;
    w.publish("parser", "a.txt");
    struct Case {
        std::string what;
        std::string file;
        std::string content;
        std::string error;
    };
    const Case cases[] = {
        {"a folder of other files", "index.html", "mine\n",
         " holds files but no site of git quill-view"},
        {"a foreign manifest", "quill-site.manifest", "quill-site 1\n../../outside x\n",
         "quill-site.manifest: bad site manifest line 2"},
    };
    for (const Case& c : cases) {
        fs::path site = w.sandbox.root() / ("site-" + std::to_string(&c - cases));
        write_file(site / c.file, c.content);
        Outcome made = view(w.sandbox, w.work, {"html", site.string()});
        EXPECT_EQ(made.status, 1) << c.what;
        EXPECT_EQ(made.err, "git-quill-view: " + site.string() + (c.error.starts_with(" ") ? "" : "/") +
                                c.error + "\n")
            << c.what;
        EXPECT_EQ(read_file(site / c.file), c.content) << c.what;
        EXPECT_FALSE(fs::exists(site / "series")) << c.what;
    }
}

// A run takes a page of the last run as there while its folder is as the
// last run left it: one removed by hand since, or a folder of them, is made
// again, as it was.
TEST(HtmlSiteFolder, APageRemovedByHandIsMadeAgain) {
    World w;
    w.publish("parser", "a.txt");
    w.publish("parser", "b.txt");
    w.publish("lexer", "c.txt");
    w.publish("docs", "d.txt");
    ASSERT_EQ(w.quill({"reply", "lexer/v1", "--as", "bob", "-m", "Verdict: ok"}).status, 0);
    fs::path site = w.sandbox.root() / "site";
    ASSERT_EQ(view(w.sandbox, w.work, {"html", site.string()}).status, 0);
    auto before = without_clock(pages(site));
    for (std::string page : {"series/parser/v1.html", "series/lexer/feed.atom", "reviewers/bob.atom"})
        ASSERT_TRUE(fs::remove(site / page)) << page;
    fs::remove_all(site / "series/docs");
    Outcome made = view(w.sandbox, w.work, {"html", site.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(without_clock(pages(site)), before);
}

// A symbolic link put into the site's folder never carries a write out of
// it: one at a page's temporary name is replaced, a folder that is one is
// refused.
TEST(HtmlSiteFolder, NothingIsWrittenThroughASymbolicLink) {
    World w;
    w.publish("parser", "a.txt");
    fs::path site = w.sandbox.root() / "site";
    fs::path outside = w.sandbox.root() / "outside";
    ASSERT_EQ(view(w.sandbox, w.work, {"html", site.string()}).status, 0);
    fs::create_directories(outside / "folder");
    fs::create_symlink(outside / "index", site / "index.html.tmp");
    fs::rename(site / "series/parser", outside / "parser");
    fs::create_symlink(outside / "folder", site / "series/parser");
    w.publish("parser", "b.txt");
    Outcome made = view(w.sandbox, w.work, {"html", site.string()});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, "git-quill-view: cannot write " + (site / "series/parser/v1.html").string() +
                            ": " + (site / "series/parser").string() + " is a symbolic link\n");
    EXPECT_FALSE(fs::exists(outside / "index"));
    EXPECT_TRUE(fs::is_empty(outside / "folder"));
    fs::remove(site / "series/parser");
    EXPECT_EQ(view(w.sandbox, w.work, {"html", site.string()}).status, 0);
    EXPECT_TRUE(fs::is_regular_file(site / "series/parser/v2.html"));
    EXPECT_FALSE(fs::exists(outside / "index"));
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

// Measures the page it is added to, once laid out, and writes what sticks
// out of the window into the DOM: every element wider than the viewport or
// reaching past its right edge, but for a diff's own lines, which scroll
// inside their box.
constexpr const char* kMeasure = R"js(
window.addEventListener("load", function () {
  var width = document.documentElement.clientWidth, out = [];
  var inside = "table.diff, pre.header, pre.range-diff, pre.stat";
  document.querySelectorAll("body *").forEach(function (el) {
    if (el.closest(inside)) return;
    var box = el.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) return;
    if (box.right > width + 0.5 || box.left < -0.5)
      out.push(el.tagName + "." + el.className + " " + Math.round(box.left) + ".." +
               Math.round(box.right) + " > " + width);
  });
  if (document.documentElement.scrollWidth > width)
    out.push("page scrolls: " + document.documentElement.scrollWidth + " > " + width);
  // Into the frame around it: chromium's window is never narrower than
  // 500 px, a frame is as narrow as it is told.
  var p = parent.document.createElement("pre");
  p.id = "measured";
  p.textContent = "viewport " + width + "\n" + out.join("\n");
  parent.document.body.appendChild(p);
});
)js";

TEST(HtmlSiteLayout, NothingButADiffsLinesIsWiderThanThePhoneOrTheDesk) {
    REQUIRE_BROWSER();
    World w;
    fs::path site = w.sandbox.root() / "site";
    // Long words everywhere a text goes: a name, a cover letter, a path, a
    // line of the diff, a reviewer, a verdict, a closing reason.
    const std::string word(150, 'w');
    w.sandbox.git_ok(w.work, {"checkout", "--quiet", "-b", "long", "origin/main"});
    fs::create_directories(w.work / "deep" / word);
    write_file(w.work / "deep" / word / (word + ".txt"), "short\n" + word + word + word + "\n");
    w.sandbox.git_ok(w.work, {"add", "."});
    w.sandbox.git_ok(w.work, {"commit", "--quiet", "-m", "subject " + word});
    std::string series = "topic-" + std::string(100, 'n');
    ASSERT_EQ(w.quill({"publish", series, "-m", "cover " + word + "\n\nbody " + word}).status, 0);
    write_file(w.work / "deep" / word / (word + ".txt"), "short\n" + word + "\nmore\n");
    w.sandbox.git_ok(w.work, {"commit", "--quiet", "-am", "again"});
    ASSERT_EQ(w.quill({"publish", series, "-m", "v2 " + word}).status, 0);
    std::string reviewer = "r" + std::string(60, 'e');
    std::string path = "deep/" + word + "/" + word + ".txt";
    ASSERT_EQ(w.quill({"reply", series + "/v2", "--as", reviewer, "-m",
                       path + ":2: " + word + "\nVerdict: needs-work-" + std::string(80, 'x')})
                  .status,
              0);
    ASSERT_EQ(w.quill({"reply", series + "/v2", "--as", "bob", "-m", "Verdict: approve"}).status, 0);
    w.publish("landed", "l.txt");
    ASSERT_EQ(w.quill({"land", "landed/v1", "--into", "main"}).status, 0);
    w.publish("closed", "c.txt");
    ASSERT_EQ(w.quill({"close", "closed/v1", "-m", "reason " + word}).status, 0);
    Outcome made = view(w.sandbox, w.work, {"html", site.string()});
    ASSERT_EQ(made.status, 0) << made.err;

    // Every kind of page, the measuring script added (from the site: the
    // policy allows no other).
    std::string c = *html::component(series);
    std::string r = *html::component(reviewer);
    const std::vector<std::string> kinds = {"index.html", "series/" + c + "/index.html",
                                            "series/" + c + "/v1.html", "series/" + c + "/v2.html",
                                            "series/landed/v1.html", "series/closed/index.html",
                                            "reviewers/" + r + ".html"};
    write_file(site / "measure.js", kMeasure);
    for (const std::string& page : kinds) {
        ASSERT_TRUE(fs::exists(site / page)) << page;
        std::string bytes = read_file(site / page);
        std::string up;
        for (char ch : page)
            if (ch == '/') up += "../";
        std::size_t head = bytes.find("</head>");
        ASSERT_NE(head, std::string::npos);
        bytes.insert(head, "<script src=\"" + up + "measure.js\"></script>\n");
        write_file(site / page, bytes);
    }
    SiteServer server(w.sandbox, site);
    Browser browser(w.sandbox);
    for (int width : {360, 1400}) {
        for (const std::string& page : kinds) {
            // A file of its own each: the server keeps what it read of one
            // for a second.
            std::string frame = "frame-" + std::to_string(width) + "-" +
                                std::to_string(&page - kinds.data()) + ".html";
            write_file(site / frame,
                       "<!DOCTYPE html><html><body style=\"margin:0\"><iframe src=\"" + page +
                           "\" width=\"" + std::to_string(width) +
                           "\" height=\"900\" style=\"border:0\"></iframe></body></html>\n");
            Loaded loaded = browser.load(server.url(frame), 1600);
            std::size_t at = loaded.dom.find("<pre id=\"measured\">");
            ASSERT_NE(at, std::string::npos) << page << " at " << width;
            std::string measured = loaded.dom.substr(at + 19, loaded.dom.find("</pre>", at) - at - 19);
            EXPECT_EQ(measured, "viewport " + std::to_string(width) + "\n") << page << " at " << width;
        }
    }
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

TEST(HtmlSiteFeeds, EveryFeedParsesWithLastingIdsNewestFirstAndWorkingLinks) {
    REQUIRE_FEED_PARSER();
    World w;
    fs::path site = w.sandbox.root() / "site";
    w.publish("parser", "a.txt");
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "bob", "-m", "a.txt:1: <b>why</b>?\nVerdict: needs-work"}).status, 0);
    w.publish("parser", "b.txt");
    ASSERT_EQ(w.quill({"reply", "parser/v2", "--as", "bob", "-m", "Verdict: approve"}).status, 0);
    ASSERT_EQ(w.quill({"land", "parser/v2", "--into", "main"}).status, 0);
    w.publish("docs", "c.txt");
    ASSERT_EQ(w.quill({"close", "docs/v1", "-m", "not needed & <gone>"}).status, 0);
    w.publish("lexer", "d.txt");
    ASSERT_EQ(view(w.sandbox, w.work, {"html", site.string()}).status, 0);

    const std::vector<std::string> names = {"feed.atom", "series/parser/feed.atom",
                                            "series/docs/feed.atom", "reviewers/bob.atom"};
    Feeds feeds = read_feeds(w.sandbox, site, names);
    ASSERT_EQ(feeds.size(), names.size());
    // Four publications, two replies, a landing, a closing.
    EXPECT_EQ(feeds["feed.atom"].size(), 8u) << read_file(site / "feed.atom");
    EXPECT_EQ(feeds["series/parser/feed.atom"].size(), 5u);
    EXPECT_EQ(feeds["series/docs/feed.atom"].size(), 2u);
    // bob: waits for lexer/v1 (and docs is closed), hears of parser's landing.
    std::set<std::string> bob;
    for (const FeedEntry& e : feeds["reviewers/bob.atom"]) bob.insert(e.link);
    EXPECT_TRUE(bob.contains("../series/lexer/v1.html")) << testing::PrintToString(bob);
    for (auto& [feed, entries] : feeds) {
        std::set<std::string> ids;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_TRUE(entries[i].id.starts_with("tag:")) << entries[i].id;
            EXPECT_TRUE(ids.insert(entries[i].id).second) << entries[i].id;
            if (i) {
                EXPECT_GE(entries[i - 1].updated, entries[i].updated) << feed;
            }
            // Relative to the feed, as a reader resolves it.
            std::string link = entries[i].link;
            fs::path page = (site / feed).parent_path() / link.substr(0, link.find('#'));
            EXPECT_TRUE(fs::is_regular_file(page)) << feed << " links to " << link;
        }
    }
    // The pages name their feeds.
    EXPECT_NE(read_file(site / "index.html").find("<link rel=\"alternate\" type=\"application/atom+xml\" title=\"feed\" href=\"feed.atom\">"),
              std::string::npos);
    EXPECT_NE(read_file(site / "series/parser/v1.html").find("type=\"application/atom+xml\" title=\"feed of parser\" href=\"../../series/parser/feed.atom\""),
              std::string::npos);

    // Made again from nothing: the same ids.
    fs::path again = w.sandbox.root() / "again";
    ASSERT_EQ(view(w.sandbox, w.work, {"html", again.string()}).status, 0);
    Feeds rebuilt = read_feeds(w.sandbox, again, names);
    for (const std::string& name : names) {
        std::vector<std::string> a, b;
        for (const FeedEntry& e : feeds[name]) a.push_back(e.id);
        for (const FeedEntry& e : rebuilt[name]) b.push_back(e.id);
        EXPECT_EQ(a, b) << name;
    }
}

/// A folder of the wine prefix's drive C:, removed with this.
struct DriveCFolder {
    DriveCFolder(const fs::path& prefix, const std::string& name)
        : windows("C:\\" + name), linux(prefix / "drive_c" / name) {
        fs::remove_all(linux);
    }
    ~DriveCFolder() { fs::remove_all(linux); }
    std::string windows;
    fs::path linux;
};

// The site that the Windows build writes (git-quill-view.exe with a git.exe,
// under wine) into C:\: series and reviewers named like Windows devices, and
// case twins, get pages of their own; the site is whole, and has the pages
// (by name and title) that the Linux build writes. The Windows tests run
// this (windows.site), handing in their programs.
TEST(HtmlSiteOnWindows, DeviceNamesAndCaseTwinsGiveAWholeSite) {
    REQUIRE_BROWSER();
    const char* view_exe = std::getenv("QUILL_WINDOWS_VIEW");
    const char* git_exe = std::getenv("QUILL_WINDOWS_GIT");
    const char* wine_run = std::getenv("QUILL_WINE_RUN");
    const char* prefix = std::getenv("QUILL_WINE_PREFIX");
    if (!view_exe || !git_exe || !wine_run || !prefix)
        GTEST_SKIP() << "the Windows tests run this with their build (windows.site)";
    World w;
    const std::string series[] = {"con", "aux", "nul.txt", "com1", "LPT9", "Parser", "parser"};
    for (const std::string& name : series) w.publish(name, name + "-file.txt");
    ASSERT_EQ(w.quill({"reply", "con/v1", "--as", "prn", "-m", "Verdict: approve"}).status, 0);
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "Aux", "-m", "Verdict: ok"}).status, 0);
    // Windows reaches no loose reference under a folder named like a device
    // (refs/tags/review/con/): git.exe reads them from packed-refs.
    w.sandbox.git_ok(w.sandbox.origin(), {"pack-refs", "--all"});

    DriveCFolder site(fs::absolute(prefix), "quill-site-" + std::to_string(::getpid()));
    proc::Command command;
    command.program = wine_run;
    command.args = {fs::absolute(prefix).string(), view_exe, "html", site.windows, "--here"};
    command.env = w.sandbox.environment();
    std::string git_folder = "Z:" + fs::absolute(git_exe).parent_path().string();
    std::replace(git_folder.begin(), git_folder.end(), '/', '\\');
    command.env.emplace_back("WINEPATH", git_folder);
    command.cwd = w.sandbox.origin().string();
    auto done = proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe);
    ASSERT_TRUE(done);
    ASSERT_TRUE(done->status.success()) << done->err;
    EXPECT_EQ(done->out, "");

    std::map<std::string, std::string> files = pages(site.linux);
    for (const std::string& name : series) {
        EXPECT_TRUE(files.contains(*html::series_page(name))) << name;
        EXPECT_TRUE(files.contains(*html::version_page(name, 1))) << name;
    }
    for (std::string page : {"series/~099on/v1.html", "series/~097ux/index.html",
                             "series/~110ul.txt/v1.html", "series/~099om1/v1.html",
                             "series/~l~p~t9/v1.html", "series/~parser/v1.html",
                             "series/parser/v1.html", "reviewers/~112rn.html",
                             "reviewers/~aux.html"})
        EXPECT_TRUE(files.contains(page)) << page;
    for (const auto& [page, bytes] : files) {
        if (page.ends_with(".html")) {
            EXPECT_TRUE(bytes.ends_with("</html>\n")) << page;
        }
    }

    fs::path linux_site = w.sandbox.root() / "linux-site";
    Outcome made = view(w.sandbox, w.sandbox.origin(), {"html", linux_site.string(), "--here"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The same pages with the same titles (the bytes tell each run's clock).
    auto titles = [](const std::map<std::string, std::string>& site_pages) {
        std::map<std::string, std::string> out;
        for (const auto& [page, bytes] : site_pages) {
            std::size_t start = bytes.find("<title>"), end = bytes.find("</title>");
            out[page] = start < end && end != std::string::npos ? bytes.substr(start, end - start)
                                                                 : "";
        }
        return out;
    };
    EXPECT_EQ(titles(pages(linux_site)), titles(files));

    SiteServer server(w.sandbox, site.linux);
    Browser browser(w.sandbox);
    expect_whole(browser, server, files);
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

// Added to a copy of a page (a site file, as the policy wants), run after
// the site's own script: writes into the page what a reader gets from it,
// the element the address's fragment leads to, the times as shown, and
// which rows of the index each search leaves.
constexpr const char* kProbe = R"js(
window.addEventListener("load", function () {
  var out = [], t = document.querySelector(":target");
  // A row as its cells: link, old and new line number, the line.
  var text = !t ? "" : t.tagName === "TR"
      ? Array.prototype.map.call(t.cells, function (c) { return c.textContent; }).join("|")
      : t.textContent.replace(/\s+/g, " ").trim().slice(0, 60);
  out.push("target " + (t ? t.tagName + "#" + t.id + " " + text : "none"));
  document.querySelectorAll("time").forEach(function (x) {
    out.push("time " + x.getAttribute("datetime") + " " + x.title + " " + x.textContent);
  });
  var box = document.getElementById("search");
  if (box) {
    out.push("search " + (box.hidden ? "hidden" : "shown"));
    var input = box.querySelector("input");
    ["parser", "v3", "C O MITTER", "carol", "docs", "no such thing"].forEach(function (q) {
      input.value = q;
      input.dispatchEvent(new Event("input"));
      var rows = [];
      document.querySelectorAll("tr[id]").forEach(function (r) {
        if (!r.hidden) rows.push(r.querySelector("a").textContent);
      });
      out.push("found " + q + ": " + rows.sort().join(" "));
    });
  }
  var p = document.createElement("pre");
  p.id = "probe";
  p.textContent = out.join("\n");
  document.body.appendChild(p);
});
)js";

/// What the probe wrote into PAGE#FRAGMENT, one line per finding.
std::vector<std::string> probe(Browser& browser, const SiteServer& server, const fs::path& site,
                               const std::string& page, const std::string& fragment = "") {
    std::string copy = page.substr(0, page.size() - 5) + "-probe.html";
    std::string bytes = read_file(site / page);
    std::string up;
    for (char ch : page)
        if (ch == '/') up += "../";
    bytes.insert(bytes.find("</head>"), "<script src=\"" + up + "probe.js\"></script>\n");
    write_file(site / "probe.js", kProbe);
    write_file(site / copy, bytes);
    Loaded loaded = browser.load(server.url(copy) + (fragment.empty() ? "" : "#" + fragment));
    EXPECT_EQ(loaded.console, std::vector<std::string>{}) << page;
    std::size_t at = loaded.dom.find("<pre id=\"probe\">");
    if (at == std::string::npos) return {"no probe in " + page};
    at += 16;
    std::vector<std::string> out;
    std::string written = loaded.dom.substr(at, loaded.dom.find("</pre>", at) - at);
    for (std::string_view line : split_lines(written)) out.emplace_back(line);
    return out;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

/// Lines 1 to 40 of a file, each what FORM makes of its number.
std::string numbered(const std::function<std::string(int)>& form) {
    std::string out;
    for (int n = 1; n <= 40; ++n) out += form(n) + "\n";
    return out;
}

/// A series of three versions as a team makes it: a comment carried from v1
/// to v2, a short range-diff to v2 and a long one to v3, verdicts of every
/// tone, and beside it a landed and a closed series.
class HtmlSiteReader : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_BROWSER();
        auto base = [](int n) { return "line " + std::to_string(n); };
        auto first = [&](int n) { return n == 5 ? std::string("line five") : base(n) + "."; };
        w.main_commit("p.txt", numbered(base));
        w.sandbox.git_ok(w.work, {"fetch", "--quiet", "origin"});
        w.sandbox.git_ok(w.work, {"checkout", "--quiet", "-b", "parser", "origin/main"});
        write_file(w.work / "p.txt", numbered(first));
        write_file(w.work / spaced, "a\nb\n");
        w.sandbox.git_ok(w.work, {"add", "."});
        w.sandbox.git_ok(w.work, {"commit", "--quiet", "-m", "five"});
        ASSERT_EQ(w.quill({"publish", "parser", "-m", "Parser: all the lines"}).status, 0);
        ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "bob", "-m", "p.txt:5: why five?\nVerdict: needs-work"}).status, 0);
        w.sandbox.commit(w.work, "q.txt", "q\n", "and q");
        ASSERT_EQ(w.quill({"publish", "parser", "-m", "Parser: v2"}).status, 0);
        // v3 rewrites half of the first commit: a range-diff of many lines.
        w.sandbox.git_ok(w.work, {"reset", "--quiet", "--hard", "HEAD~1"});
        write_file(w.work / "p.txt", numbered([&](int n) { return n > 20 ? "LINE " + std::to_string(n) : first(n); }));
        w.sandbox.git_ok(w.work, {"commit", "--quiet", "--amend", "--no-edit", "-a"});
        ASSERT_EQ(w.quill({"publish", "parser", "-m", "Parser: v3"}).status, 0);
        ASSERT_EQ(w.quill({"reply", "parser/v3", "--as", "carol", "-m", "Verdict: approve"}).status, 0);
        ASSERT_EQ(w.quill({"reply", "parser/v3", "--as", "dan", "-m", "Verdict: ok"}).status, 0);
        ASSERT_EQ(w.quill({"reply", "parser/v3", "--as", "eve", "-m", "Verdict: reject"}).status, 0);
        landed = w.publish("docs", "d.txt");
        ASSERT_EQ(w.quill({"land", "docs/v1", "--into", "main"}).status, 0);
        w.publish("old", "o.txt");
        ASSERT_EQ(w.quill({"close", "old/v1", "-m", "not needed <any more>"}).status, 0);
        Outcome made = view(w.sandbox, w.work, {"html", site.string()});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    World w;
    fs::path site = w.sandbox.root() / "site";
    const std::string spaced = "my dir/caf\xC3\xA9 & <b>.txt";
    std::string landed;
};

// The version bar, the range-diff right below the header (folded when long),
// the series page's list, and anchors that lead to the right line in the
// browser: a file's by its path alone in every version, escaped.
TEST_F(HtmlSiteReader, EveryVersionLeadsToTheOthersAndEveryLineHasItsAddress) {
    std::string v1 = read_file(site / "series/parser/v1.html");
    std::string v2 = read_file(site / "series/parser/v2.html");
    std::string v3 = read_file(site / "series/parser/v3.html");
    EXPECT_NE(v1.find("<nav class=\"versions\" aria-label=\"versions\"><span class=\"current\" "
                      "aria-current=\"page\">v1 <span class=\"old\">superseded</span></span>"
                      "<a href=\"../../series/parser/v2.html\">v2 <span class=\"old\">superseded</span></a>"
                      "<a href=\"../../series/parser/v3.html\">v3</a></nav>"),
              std::string::npos) << v1;
    EXPECT_NE(v3.find("<a href=\"../../series/parser/v1.html\">v1 <span class=\"old\">superseded</span></a>"
                      "<a href=\"../../series/parser/v2.html\">v2 <span class=\"old\">superseded</span></a>"
                      "<span class=\"current\" aria-current=\"page\">v3</span></nav>"),
              std::string::npos) << v3;
    EXPECT_NE(v1.find("<p class=\"banner\">Superseded by <a href=\"../../series/parser/v"), std::string::npos);
    EXPECT_EQ(v1.find("id=\"range-diff\""), std::string::npos);
    // Below the header, above the cover letter; open when short.
    for (const auto& [page, open] : {std::pair{&v2, true}, std::pair{&v3, false}}) {
        std::size_t header = page->find("</dl>\n");
        EXPECT_EQ(page->find("<details id=\"range-diff\"", header), header + 6);
        std::string start = open ? "<details id=\"range-diff\" open>" : "<details id=\"range-diff\"><summary>";
        EXPECT_EQ(page->compare(header + 6, start.size(), start), 0) << page->substr(header, 200);
        EXPECT_LT(page->find("</details>", header), page->find("<h2>Cover letter</h2>"));
    }
    EXPECT_NE(v3.find("<summary>Changes since v2 (range-diff, "), std::string::npos);

    std::string series = read_file(site / "series/parser/index.html");
    std::size_t at3 = series.find("<li id=\"v3\">"), at2 = series.find("<li id=\"v2\">"),
                at1 = series.find("<li id=\"v1\">");
    ASSERT_LT(at3, at2);
    ASSERT_LT(at2, at1);
    std::string s3 = series.substr(at3, at2 - at3), s1 = series.substr(at1);
    EXPECT_NE(s3.find("<a href=\"../../series/parser/v3.html#range-diff\">changes since v2</a>"), std::string::npos) << s3;
    EXPECT_NE(series.substr(at2, at1 - at2).find("<a href=\"../../series/parser/v2.html#range-diff\">changes since v1</a>"),
              std::string::npos);
    EXPECT_EQ(s1.find("changes since"), std::string::npos);
    EXPECT_NE(s3.find("carol</a>: <span class=\"verdict good\">approve</span>"), std::string::npos) << s3;
    EXPECT_NE(s1.find("bob</a>: <span class=\"verdict bad\">needs-work</span>"), std::string::npos) << s1;

    // A file's anchor is its path, in every version that has it.
    std::string anchor = "my%20dir/caf%C3%A9%20%26%20%3Cb%3E.txt";
    for (const std::string* page : {&v1, &v2})
        EXPECT_NE(page->find("<section class=\"file\" id=\"" + anchor + "\">"), std::string::npos);
    for (const std::string* page : {&v1, &v2, &v3})
        EXPECT_NE(page->find("<section class=\"file\" id=\"p.txt\">"), std::string::npos);

    SiteServer server(w.sandbox, site);
    Browser browser(w.sandbox);
    struct Case {
        std::string page, fragment, target;
    };
    const Case cases[] = {
        {"series/parser/v1.html", "p.txt-L5", "target TR#p.txt-L5 #||5|+line five"},
        {"series/parser/v1.html", "p.txt-L6", "target TR#p.txt-L6 #||6|+line 6."},
        {"series/parser/v1.html", "p.txt-old-L5", "target TR#p.txt-old-L5 #|5||-line 5"},
        {"series/parser/v3.html", "p.txt-L40", "target TR#p.txt-L40 #||40|+LINE 40"},
        {"series/parser/v3.html", "p.txt-old-L40", "target TR#p.txt-old-L40 #|40||-line 40"},
        {"series/parser/v2.html", "p.txt", "target SECTION#p.txt p.txt files diff --git a/p.txt b/p.txt"},
        {"series/parser/v2.html", anchor + "-L2",
         "target TR#" + anchor + "-L2 #||2|+b"},
        {"series/parser/v2.html", "range-diff", "target DETAILS#range-diff Changes since v1 (range-diff, 2 lines) 1: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found = probe(browser, server, site, c.page, c.fragment);
        ASSERT_FALSE(found.empty());
        EXPECT_TRUE(found[0].starts_with(c.target)) << c.page << "#" << c.fragment << ": " << found[0]
                                                     << "\n" << c.target;
    }
    // bob's comment on v1's line 5 is still under that line in v2.
    std::size_t line5 = v2.find("<tr class=\"add\" id=\"p.txt-L5\">");
    ASSERT_NE(line5, std::string::npos);
    EXPECT_EQ(v2.find("<tr", line5 + 1), v2.find("<tr class=\"inline carried\">"));
    EXPECT_NE(v2.find("<a href=\"../../series/parser/v1.html\">parser/v1</a>", v2.find("<tr class=\"inline carried\">")),
              std::string::npos);
}

// Records read as sentences with the full IDs in titles, verdicts as words
// in the tone of their meaning, times turned into ages by the site's script
// (the page says the time without it), and a search that the script shows.
TEST_F(HtmlSiteReader, RecordsVerdictsTimesAndSearchReadAsWords) {
    std::string index = read_file(site / "index.html");
    const std::string time = "<time datetime=\"[0-9T:+-]+\">[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} UTC</time>";
    const std::regex landing("<p class=\"record\"><span class=\"state landed\">landed</span> on <code "
                             "title=\"refs/heads/main\">main</code> at <code title=\"" + landed + "\">" +
                             landed.substr(0, 7) + "</code> by C O Mitter, " + time + " \\(fast-forward\\)</p>");
    const std::regex closing("<p class=\"record\"><span class=\"state closed\">closed</span> by C O Mitter, " +
                             time + ": not needed &lt;any more&gt;</p>");
    for (std::string page : {"index.html", "series/docs/index.html", "series/docs/v1.html"})
        EXPECT_TRUE(std::regex_search(read_file(site / page), landing)) << page;
    for (std::string page : {"index.html", "series/old/index.html", "series/old/v1.html"})
        EXPECT_TRUE(std::regex_search(read_file(site / page), closing)) << page;

    std::string v3 = read_file(site / "series/parser/v3.html");
    for (std::string badge : {"<span class=\"verdict good\">approve</span>",
                              "<span class=\"verdict\">ok</span>",
                              "<span class=\"verdict bad\">reject</span>"})
        EXPECT_NE(v3.find(badge), std::string::npos) << badge;
    EXPECT_TRUE(std::regex_search(v3, std::regex("<dt>date</dt><dd>" + time + "</dd>")));
    // Without the script the box is hidden and every row is there.
    EXPECT_NE(index.find("<p id=\"search\" hidden>"), std::string::npos);
    for (std::string row : {"parser/v3", "docs/v1", "old/v1"})
        EXPECT_NE(index.find(">" + row + "</a>"), std::string::npos) << row;

    SiteServer server(w.sandbox, site);
    Browser browser(w.sandbox);
    std::vector<std::string> read = probe(browser, server, site, "index.html");
    const std::regex age("time [0-9T:+-]+ [0-9T:+-]+ [0-9]+ (second|minute)s? ago");
    std::size_t times = 0;
    for (const std::string& line : read) {
        if (!line.starts_with("time ")) continue;
        ++times;
        EXPECT_TRUE(std::regex_match(line, age)) << line;
    }
    EXPECT_EQ(times, 3u) << testing::PrintToString(read);  // parser's age, docs and old's records
    EXPECT_TRUE(has(read, "search shown")) << testing::PrintToString(read);
    for (std::string found : {"found parser: parser", "found v3: parser", "found C O MITTER: docs old parser",
                              "found carol: parser", "found docs: docs", "found no such thing: "})
        EXPECT_TRUE(has(read, found)) << found << " in " << testing::PrintToString(read);
    std::vector<std::string> version = probe(browser, server, site, "series/parser/v3.html");
    EXPECT_GE(version.size(), 5u);
    for (std::size_t i = 1; i < version.size(); ++i) EXPECT_TRUE(std::regex_match(version[i], age)) << version[i];
}

}  // namespace
}  // namespace quill::test
