// git quill-view notify as origin's post-receive hook: real mail through
// msmtp to an SMTP sink (aiosmtpd) read back with Python's email package,
// webhooks to an HTTP server of the test, the event log, and the spool.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "servers.h"
#include "support.h"
#include "world.h"

namespace quill::test {
namespace {

using json = nlohmann::json;

constexpr const char* kPython = "/usr/bin/python3";

// Records each POST as NNNNNN.json (headers and body); answers 500 while a
// file "fail" exists in its folder.
constexpr const char* kHookServer = R"(
import http.server, json, os, sys
port, folder = int(sys.argv[1]), sys.argv[2]
class Hook(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        if os.path.exists(os.path.join(folder, 'fail')):
            open(os.path.join(folder, 'failed'), 'a').write('x')
            self.send_response(500)
            self.end_headers()
            return
        n = len([f for f in os.listdir(folder) if f.endswith('.json')])
        record = {'path': self.path, 'headers': {k.lower(): v for k, v in self.headers.items()},
                  'body': body.decode('utf-8')}
        with open(os.path.join(folder, 'tmp'), 'w') as f:
            json.dump(record, f)
        os.rename(os.path.join(folder, 'tmp'), os.path.join(folder, '%06d.json' % n))
        self.send_response(204)
        self.end_headers()
    def log_message(self, *args):
        pass
http.server.HTTPServer(('127.0.0.1', port), Hook).serve_forever()
)";

// Every message of a maildir, in the order it came, as mail readers see it.
constexpr const char* kReadMail = R"(
import email, email.policy, json, os, re, sys
folder = os.path.join(sys.argv[1], 'new')
def order(name):
    q = re.search(r'Q(\d+)', name)
    return (int(name.split('.')[0]), int(q.group(1)) if q else 0, name)
out = []
for name in sorted(os.listdir(folder), key=order):
    raw = open(os.path.join(folder, name), 'rb').read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    head = raw.split(b'\n\n', 1)[0].decode('ascii')
    headers = {}
    for key, value in msg.items():
        headers.setdefault(key.lower(), []).append(str(value))
    defects = [str(d) for d in msg.defects]
    for key, value in msg.items():
        defects += [str(d) for d in getattr(value, 'defects', [])]
    out.append({'headers': headers, 'head': head, 'defects': defects,
                'body': msg.get_content(), 'charset': msg.get_content_charset()})
print(json.dumps(out))
)";

bool python_has(const std::string& module) {
    return ::access(kPython, X_OK) == 0 &&
           std::system((std::string(kPython) + " -c 'import " + module + "' 2>/dev/null").c_str()) == 0;
}

/// Waits up to a minute for CONDITION.
template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    if (!fs::exists(file)) return out;
    std::string text = read_file(file), line;
    for (char c : text) {
        if (c == '\n') out.push_back(std::exchange(line, ""));
        else line += c;
    }
    return out;
}

/// The files of DIR with the extension, or all of them for "".
std::size_t files_in(const fs::path& dir, const std::string& extension) {
    std::size_t n = 0;
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(dir, code))
        if (extension.empty() || entry.path().extension() == extension) ++n;
    return n;
}

/// A World whose origin tells of every push: mail through msmtp to an SMTP
/// sink, a webhook, the event log.
struct Told {
    World w;
    fs::path maildir, hooks, events, spool;
    int smtp_port = 0, http_port = 0;
    std::unique_ptr<Background> smtp, http;

    Told() {
        fs::path root = w.sandbox.root();
        maildir = root / "maildir";
        hooks = root / "hooks";
        fs::create_directories(hooks);
        events = w.sandbox.origin() / "events.jsonl";
        spool = w.sandbox.origin() / "quill-notify";
        write_file(root / "hook_server.py", kHookServer);
        write_file(root / "read_mail.py", kReadMail);
        for (int attempt = 0; attempt < 5 && !smtp; ++attempt) {
            smtp_port = free_port();
            smtp = std::make_unique<Background>(
                kPython,
                Args{"-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(smtp_port), "-c",
                     "aiosmtpd.handlers.Mailbox", maildir.string()},
                Env{}, root / "smtp.log");
            if (!eventually([&] { return accepts(smtp_port) || !smtp->running(); }) ||
                !accepts(smtp_port)) {
                smtp.reset();
            }
        }
        for (int attempt = 0; attempt < 5 && !http; ++attempt) {
            http_port = free_port();
            http = std::make_unique<Background>(
                kPython, Args{(root / "hook_server.py").string(), std::to_string(http_port),
                              hooks.string()},
                Env{}, root / "http.log");
            if (!eventually([&] { return accepts(http_port) || !http->running(); }) ||
                !accepts(http_port)) {
                http.reset();
            }
        }
        if (!smtp || !http) throw std::runtime_error("cannot start the test's servers");
        fs::path origin = w.sandbox.origin();
        set("quill.notify.sendmail",
            "/usr/bin/msmtp -C /dev/null --host=127.0.0.1 --port=" + std::to_string(smtp_port) +
                " --auth=off --tls=off --from=git-quill@example.org -t -oi");
        set("quill.notify.to", "list@example.org");
        set("quill.notify.participants", "true");
        set("quill.notify.from", "Project reviews <git-quill@example.org>");
        set("quill.notify.listId", "project.example.org");
        set("quill.notify.siteURL", "https://reviews.example.org/project/");
        set("quill.notify.webhook", "http://127.0.0.1:" + std::to_string(http_port) + "/hook");
        write_file(origin / "webhook-secret", "s3cret-token\n");
        set("quill.notify.webhookSecretFile", "webhook-secret");
        set("quill.notify.events", "events.jsonl");
        write_script(origin / "hooks" / "post-receive",
                     std::string("exec '") + QUILL_VIEW_BINARY + "' notify\n");
        // curl's command lines, as the hook's PATH finds it first.
        write_script(root / "bin" / "curl", "printf '%s\\n' \"$*\" >>'" +
                                                (root / "curl.log").string() + "'\nexec '" +
                                                find_program("curl") + "' \"$@\"\n");
    }
    ~Told() { settle(); }

    void set(const std::string& key, const std::string& value) {
        w.sandbox.git_ok(w.sandbox.origin(), {"config", "--add", key, value});
    }

    /// Waits until the spool holds nothing but what failed for good, and no
    /// deliverer runs: nothing is left to write into the sandbox.
    void settle() {
        eventually([&] {
            return files_in(spool / "pushes", ".push") == 0 &&
                   (files_in(spool / "pending", ".json") == 0 || fs::exists(hooks / "fail"));
        });
        // A deliverer holds the lock until it ends.
        w.sandbox.shell(spool, "exec 9>lock && flock 9 true");
    }

    json mails() const {
        Outcome read = w.sandbox.shell(w.sandbox.root(), std::string(kPython) + " read_mail.py " +
                                                             maildir.string());
        EXPECT_EQ(read.status, 0) << read.err;
        return json::parse(read.out);
    }
    std::size_t mail_count() const {
        return fs::exists(maildir / "new") ? files_in(maildir / "new", "") : 0;
    }
    std::vector<json> posts() const {
        std::vector<json> out;
        for (std::size_t n = 0;; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "%06zu.json", n);
            if (!fs::exists(hooks / name)) return out;
            out.push_back(json::parse(read_file(hooks / name)));
        }
    }
    std::vector<json> logged() const {
        std::vector<json> out;
        for (const std::string& line : lines_of(events)) out.push_back(json::parse(line));
        return out;
    }
};

bool can_tell() {
    return python_has("aiosmtpd") && ::access("/usr/bin/msmtp", X_OK) == 0 &&
           !find_program("curl").empty();
}

#define SKIP_UNLESS_TOLD() \
    if (!can_tell()) GTEST_SKIP() << "needs /usr/bin/python3 with aiosmtpd, msmtp and curl"

std::string first(const json& mail, const std::string& header) {
    auto it = mail["headers"].find(header);
    return it == mail["headers"].end() ? "" : (*it)[0].get<std::string>();
}

// A series' week: two versions, a reply to each, the landing. One thread of
// five mails, five webhook posts and five log lines of the same events.
TEST(Notify, AWeekOfASeries) {
    SKIP_UNLESS_TOLD();
    Told t;
    World& w = t.w;
    Env ada = {{"GIT_COMMITTER_NAME", "Ada Lovelace"}, {"GIT_COMMITTER_EMAIL", "ada@example.org"}};
    Env bea = {{"GIT_AUTHOR_NAME", "Bea Reviewer"}, {"GIT_AUTHOR_EMAIL", "bea@example.org"}};
    w.sandbox.git_ok(w.work, {"checkout", "--quiet", "-b", "parser", "origin/main"});
    w.sandbox.commit(w.work, "a.txt", "a\n");
    ASSERT_EQ(w.quill({"publish", "parser", "-m", "Add the parser\n\nCaf\xC3\xA9 first."}, ada).status, 0);
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "qa", "-m", "a.txt:1: too short\nVerdict: rework"},
                      bea).status, 0);
    w.sandbox.commit(w.work, "a.txt", "a longer line\n");
    ASSERT_EQ(w.quill({"publish", "parser", "-m", "Add the parser, longer"}, ada).status, 0);
    ASSERT_EQ(w.quill({"reply", "parser/v2", "--as", "qa", "-m", "Verdict: approve"}, bea).status, 0);
    Outcome landed = w.quill({"land", "parser/v2", "--into", "main"}, ada);
    ASSERT_EQ(landed.status, 0) << landed.err;

    ASSERT_TRUE(eventually([&] { return t.mail_count() == 5 && t.posts().size() == 5 &&
                                        t.logged().size() == 5; }))
        << "mails " << t.mail_count() << ", posts " << t.posts().size() << ", log "
        << t.logged().size() << "\n" << read_file(t.spool / "log");
    t.settle();
    EXPECT_EQ(read_file(t.spool / "log"), "");

    std::vector<json> log = t.logged();
    std::vector<std::string> kinds, ids;
    for (const json& e : log) {
        kinds.push_back(e["event"]);
        ids.push_back(e["id"]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"version", "reply", "version", "reply", "landing"}));
    std::string v1_tag = w.at_origin("refs/tags/review/parser/v1");
    std::string v2_tag = w.at_origin("refs/tags/review/parser/v2");
    EXPECT_EQ(ids[0], "version-" + v1_tag);
    EXPECT_EQ(ids[2], "version-" + v2_tag);
    EXPECT_EQ(ids[4], "landing-" + w.at_origin("refs/quill/series/parser"));
    EXPECT_EQ(log[0]["actor"]["email"], "ada@example.org");
    EXPECT_EQ(log[0]["cover_letter"], "Add the parser\n\nCaf\xC3\xA9 first.");
    EXPECT_EQ(log[0]["url"], "https://reviews.example.org/project/series/parser/v1.html");
    EXPECT_EQ(log[1]["reviewer"], "qa");
    EXPECT_EQ(log[1]["verdict"], "rework");
    EXPECT_EQ(log[1]["actor"]["name"], "Bea Reviewer");
    EXPECT_EQ(log[1]["comments"], json::parse(R"([{"path":"a.txt","line":1,"text":"too short"}])"));
    EXPECT_EQ(log[3]["verdict"], "approve");
    EXPECT_EQ(log[4]["destination"], "refs/heads/main");

    // The webhook got the same JSON, with the secret in a header.
    std::vector<json> posts = t.posts();
    std::vector<std::string> lines = lines_of(t.events);
    for (std::size_t i = 0; i < posts.size(); ++i) {
        EXPECT_EQ(posts[i]["body"], lines[i]);
        EXPECT_EQ(posts[i]["path"], "/hook");
        EXPECT_EQ(posts[i]["headers"]["content-type"], "application/json");
        EXPECT_EQ(posts[i]["headers"]["x-quill-secret"], "s3cret-token");
        EXPECT_EQ(posts[i]["headers"]["x-quill-event"], kinds[i]);
        EXPECT_EQ(posts[i]["headers"]["x-quill-delivery"], ids[i]);
    }
    // The secret is on no command line: curl reads it from its input.
    std::vector<std::string> curl = lines_of(w.sandbox.root() / "curl.log");
    EXPECT_EQ(curl, std::vector<std::string>(5, "--config -"));
    EXPECT_EQ(read_file(w.sandbox.log_file()).find("s3cret"), std::string::npos);

    json mails = t.mails();
    ASSERT_EQ(mails.size(), 5u);
    auto id = [&](std::size_t i) { return "<" + ids[i] + "@project.example.org>"; };
    for (std::size_t i = 0; i < 5; ++i) {
        const json& m = mails[i];
        EXPECT_TRUE(m["defects"].empty()) << m["defects"].dump();
        EXPECT_EQ(first(m, "message-id"), id(i));
        EXPECT_EQ(first(m, "list-id"), "<project.example.org>");
        EXPECT_EQ(first(m, "x-quill-series"), "parser");
        EXPECT_EQ(first(m, "x-quill-event"), kinds[i]);
        EXPECT_EQ(first(m, "from"), "Project reviews <git-quill@example.org>");
        EXPECT_EQ(first(m, "to"), "list@example.org");
        EXPECT_EQ(m["charset"], "utf-8");
        std::string rcpt = first(m, "x-rcptto");
        // The tagger always, the reviewer once she has replied.
        for (const char* who : {"list@example.org", "ada@example.org", "bea@example.org"}) {
            if (i == 0 && std::string(who) == "bea@example.org") continue;
            EXPECT_NE(rcpt.find(who), std::string::npos) << i << ": " << rcpt;
        }
        EXPECT_EQ(rcpt.find("bea@example.org") == std::string::npos, i == 0) << rcpt;
        EXPECT_NE(m["body"].get<std::string>().find("https://reviews.example.org/project/series/parser/v"),
                  std::string::npos);
    }
    EXPECT_EQ(first(mails[0], "subject"), "[quill parser/v1] Add the parser");
    EXPECT_EQ(first(mails[0], "x-quill-version"), "1");
    EXPECT_EQ(first(mails[0], "in-reply-to"), "");
    EXPECT_EQ(first(mails[1], "subject"), "Re: [quill parser/v1] Add the parser");
    EXPECT_EQ(first(mails[1], "in-reply-to"), id(0));
    EXPECT_EQ(first(mails[1], "references"), id(0));
    EXPECT_EQ(first(mails[2], "in-reply-to"), id(0));
    EXPECT_EQ(first(mails[2], "references"), id(0));
    EXPECT_EQ(first(mails[2], "x-quill-version"), "2");
    EXPECT_EQ(first(mails[3], "in-reply-to"), id(2));
    EXPECT_EQ(first(mails[3], "references"), id(0) + " " + id(2));
    EXPECT_EQ(first(mails[4], "in-reply-to"), id(2));
    EXPECT_EQ(first(mails[4], "references"), id(0) + " " + id(2));
    EXPECT_NE(mails[0]["body"].get<std::string>().find("Caf\xC3\xA9 first."), std::string::npos);
    EXPECT_NE(mails[1]["body"].get<std::string>().find("a.txt:1: too short"), std::string::npos);
    EXPECT_NE(mails[4]["body"].get<std::string>().find("landed on refs/heads/main"), std::string::npos);

    // Told once: another delivery run, and the same push again, send nothing.
    Outcome again = w.sandbox.shell(w.sandbox.origin(), std::string("'") + QUILL_VIEW_BINARY +
                                                            "' notify --deliver");
    EXPECT_EQ(again.status, 0) << again.err;
    std::string v1_line = std::string(40, '0') + " " + v1_tag + " refs/tags/review/parser/v1\n";
    write_file(w.sandbox.root() / "push", v1_line);
    Outcome replayed = w.sandbox.shell(w.sandbox.origin(),
                                       std::string("'") + QUILL_VIEW_BINARY + "' notify <" +
                                           (w.sandbox.root() / "push").string());
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    t.settle();
    EXPECT_EQ(t.mail_count(), 5u);
    EXPECT_EQ(t.posts().size(), 5u);
    EXPECT_EQ(t.logged().size(), 5u);
}

// Names, subjects and notes from origin never make a header of their own,
// nor a recipient: each hostile text as tagger name, cover letter and reply.
TEST(Notify, HostileTextsStayText) {
    SKIP_UNLESS_TOLD();
    Told t;
    World& w = t.w;
    struct Case {
        std::string text;
        std::string subject_shown;  ///< as the decoded Subject shows it
    };
    const Case cases[] = {
        {"Line\rBcc: evil@example.org", "Line\\u{d}Bcc: evil@example.org"},
        {"=?UTF-8?B?QmNjOiBldmlsQGV4YW1wbGUub3Jn?=", "=?UTF-8?B?QmNjOiBldmlsQGV4YW1wbGUub3Jn?="},
        {std::string(300, 'w'), std::string(300, 'w')},
        {"Zo\xC3\xAB, \"the\" <evil@example.org>, x@example.org",
         "Zo\xC3\xAB, \"the\" <evil@example.org>, x@example.org"},
        {"\x1b]0;owned\x07 tab\there", "\\u{1b}]0;owned\\u{7} tab\\u{9}here"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string series = "s" + std::to_string(++n);
        Env who = {{"GIT_COMMITTER_NAME", c.text},
                   {"GIT_COMMITTER_EMAIL", "eve@example.org, evil@example.org"},
                   {"GIT_AUTHOR_NAME", c.text},
                   {"GIT_AUTHOR_EMAIL", "qa@example.org>, <evil@example.org"}};
        w.sandbox.git_ok(w.work, {"checkout", "--quiet", "-b", series, "origin/main"});
        w.sandbox.commit(w.work, series + ".txt", "x\n");
        Outcome published = w.quill({"publish", series, "-m", c.text + "\n\nbody"}, who);
        ASSERT_EQ(published.status, 0) << published.err;
        Outcome replied = w.quill({"reply", series + "/v1", "--as", "qa", "-m",
                                   c.text + "\nBcc: evil@example.org\n\nVerdict: rework"},
                                  who);
        ASSERT_EQ(replied.status, 0) << replied.err;
    }
    std::size_t expected = 2 * std::size(cases);
    ASSERT_TRUE(eventually([&] { return t.mail_count() == expected; }))
        << t.mail_count() << "\n" << read_file(t.spool / "log");
    t.settle();
    json mails = t.mails();
    ASSERT_EQ(mails.size(), expected);
    for (std::size_t i = 0; i < mails.size(); ++i) {
        const json& m = mails[i];
        const Case& c = cases[i / 2];
        SCOPED_TRACE(m["head"].get<std::string>());
        EXPECT_TRUE(m["defects"].empty()) << m["defects"].dump();
        EXPECT_FALSE(m["headers"].contains("bcc"));
        // Only the list and nobody from origin: every address git recorded
        // here is hostile.
        EXPECT_EQ(first(m, "x-rcptto"), "list@example.org");
        EXPECT_EQ(first(m, "to"), "list@example.org");
        EXPECT_FALSE(m["headers"].contains("cc"));
        std::string subject = std::string(i % 2 ? "Re: " : "") + "[quill s" +
                              std::to_string(i / 2 + 1) + "/v1] " + c.subject_shown;
        EXPECT_EQ(first(m, "subject"), subject);
        for (const std::string& line : [&] {
                 std::vector<std::string> out;
                 std::string head = m["head"], line;
                 for (char ch : head) {
                     if (ch == '\n') out.push_back(std::exchange(line, ""));
                     else line += ch;
                 }
                 out.push_back(line);
                 return out;
             }()) {
            // A message ID cannot be folded; the texts from origin can.
            bool id = line.starts_with("Message-ID:") || line.starts_with("In-Reply-To:") ||
                      line.starts_with("References:") || line.starts_with(" <");
            EXPECT_LE(line.size(), id ? 998u : 78u) << line;
        }
    }
}

// A webhook that fails keeps its events in the spool; the next push's run
// delivers them, once, while mail and the log went out at once.
TEST(Notify, WebhookFailsThenRecovers) {
    SKIP_UNLESS_TOLD();
    Told t;
    World& w = t.w;
    write_file(t.hooks / "fail", "");
    w.publish("parser", "a.txt");
    ASSERT_TRUE(eventually([&] { return fs::exists(t.hooks / "failed") && t.logged().size() == 1; }));
    t.settle();
    EXPECT_EQ(t.mail_count(), 1u);
    EXPECT_EQ(files_in(t.spool / "pending", ".json"), 1u);
    EXPECT_NE(read_file(t.spool / "log").find("curl failed"), std::string::npos)
        << read_file(t.spool / "log");

    fs::remove(t.hooks / "fail");
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "qa", "-m", "Verdict: approve"}).status, 0);
    ASSERT_TRUE(eventually([&] { return t.posts().size() == 2; })) << t.posts().size();
    t.settle();
    std::vector<json> posts = t.posts();
    EXPECT_EQ(json::parse(posts[0]["body"].get<std::string>())["event"], "version");
    EXPECT_EQ(json::parse(posts[1]["body"].get<std::string>())["event"], "reply");
    EXPECT_EQ(t.mail_count(), 2u);
    EXPECT_EQ(t.logged().size(), 2u);
    EXPECT_EQ(files_in(t.spool / "pending", ".json"), 0u);
}

// The push never waits for the delivery: a sendmail program that hangs
// until the test lets it go holds up neither publish nor another
// deliverer, and deliverers at once send each mail once.
TEST(Notify, PushDoesNotWaitAndDeliverersTakeTurns) {
    SKIP_UNLESS_TOLD();
    Told t;
    World& w = t.w;
    w.sandbox.set_time_limit(60);
    fs::path gate = w.sandbox.root() / "gate";
    fs::path sent = w.sandbox.root() / "sent";
    write_script(w.sandbox.root() / "slow-sendmail",
                 "while [ ! -e '" + gate.string() + "' ]; do sleep 0.1; done\n"
                 "cat >/dev/null; echo mail >>'" + sent.string() + "'\n");
    w.sandbox.git_ok(w.sandbox.origin(), {"config", "quill.notify.sendmail",
                                          (w.sandbox.root() / "slow-sendmail").string() + " -t -oi"});
    w.publish("parser", "a.txt");
    w.publish("parser", "b.txt");
    EXPECT_FALSE(fs::exists(sent));
    // A deliverer by hand returns while the hung one holds the spool: no
    // process piles up behind it.
    std::string deliver = std::string("'") + QUILL_VIEW_BINARY + "' notify --deliver";
    Outcome left = w.sandbox.shell(w.sandbox.origin(), deliver);
    EXPECT_EQ(left.status, 0) << left.err;
    EXPECT_FALSE(left.timed_out);
    EXPECT_FALSE(fs::exists(sent));
    // Let it go: it takes the second push too, and a deliverer started at
    // the same moment sends nothing twice.
    Outcome both = w.sandbox.shell(w.sandbox.origin(), "(" + deliver + " &) ; " + "touch '" +
                                                           gate.string() + "'; " + deliver);
    EXPECT_EQ(both.status, 0) << both.err;
    t.settle();
    ASSERT_TRUE(eventually([&] { return lines_of(sent).size() >= 2; }));
    t.settle();
    EXPECT_EQ(lines_of(sent).size(), 2u);
    EXPECT_EQ(t.logged().size(), 2u);
}

// A check's reply (a reviewer named in quill.view.bot), which the
// discussion leaves out, is told too, with its verdict.
TEST(Notify, ACheckReplies) {
    World w;
    w.sandbox.git_ok(w.sandbox.origin(), {"config", "quill.notify.events", "events.jsonl"});
    w.sandbox.git_ok(w.sandbox.origin(), {"config", "quill.view.bot", "ci"});
    write_script(w.sandbox.origin() / "hooks" / "post-receive",
                 std::string("exec '") + QUILL_VIEW_BINARY + "' notify\n");
    w.publish("parser", "a.txt");
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "ci", "-m", "tests: 12 passed\nVerdict: pass"}).status, 0);
    fs::path log = w.sandbox.origin() / "events.jsonl";
    ASSERT_TRUE(eventually([&] { return lines_of(log).size() == 2; }));
    Outcome settled = w.sandbox.shell(w.sandbox.origin() / "quill-notify", "exec 9>lock && flock 9 true");
    EXPECT_EQ(settled.status, 0);
    json reply = json::parse(lines_of(log)[1]);
    EXPECT_EQ(reply["event"], "reply");
    EXPECT_EQ(reply["reviewer"], "ci");
    EXPECT_EQ(reply["verdict"], "pass");
    EXPECT_NE(reply["text"].get<std::string>().find("tests: 12 passed"), std::string::npos);
}

// The spool's records stay the size of origin's series and reviewers: once
// delivered, an event leaves nothing in "sent", and "told" holds one line
// per series and reviewer however many events went out. Each push told
// again, and pushes whose hooks came in another order, tell nothing twice.
TEST(Notify, TheSpoolStaysSmallAndTellsNothingTwice) {
    World w;
    fs::path origin = w.sandbox.origin(), spool = origin / "quill-notify";
    fs::path log = origin / "events.jsonl", hook = origin / "hooks" / "post-receive";
    w.sandbox.git_ok(origin, {"config", "quill.notify.events", "events.jsonl"});
    write_script(hook, std::string("exec '") + QUILL_VIEW_BINARY + "' notify\n");
    const std::string zero(40, '0'), kNotes = "refs/notes/reviews/qa";
    const std::string kTopic = "refs/quill/series/parser";
    // Nothing waits in the spool, and no deliverer holds it.
    auto settled = [&](std::size_t events) {
        EXPECT_TRUE(eventually([&] {
            return files_in(spool / "pushes", ".push") == 0 && files_in(spool / "pending", ".json") == 0;
        }));
        Outcome held = w.sandbox.shell(spool, "exec 9>lock && flock 9 true");
        EXPECT_EQ(held.status, 0) << held.err;
        EXPECT_EQ(lines_of(log).size(), events);
    };
    auto tell = [&](const std::string& lines) {
        write_file(w.sandbox.root() / "push", lines);
        Outcome told = w.sandbox.shell(origin, std::string("'") + QUILL_VIEW_BINARY + "' notify <" +
                                                   (w.sandbox.root() / "push").string());
        EXPECT_EQ(told.status, 0) << told.err;
    };
    auto reply = [&](const std::string& text) {
        std::string before = w.at_origin(kNotes);
        EXPECT_EQ(w.quill({"reply", "parser/v1", "--as", "qa", "-m", text}).status, 0);
        return (before.empty() ? zero : before) + " " + w.at_origin(kNotes) + " " + kNotes + "\n";
    };

    w.publish("parser", "a.txt");
    std::string v1 = w.at_origin("refs/tags/review/parser/v1");
    std::vector<std::string> pushes = {zero + " " + v1 + " refs/tags/review/parser/v1\n"};
    for (int i = 0; i < 4; ++i) pushes.push_back(reply("reply " + std::to_string(i)));
    settled(5);
    EXPECT_EQ(read_file(spool / "sent"), "");
    EXPECT_EQ(read_file(spool / "told"),
              "version parser 1\nhead parser " + w.at_origin(kTopic) + "\nnotes qa " + w.at_origin(kNotes) + "\n");

    // Two replies and two versions whose hooks came late, in reverse order.
    fs::remove(hook);
    std::string second = reply("late one"), third = reply("late two");
    w.publish("parser", "b.txt");
    w.publish("parser", "c.txt");
    std::string v2 = w.at_origin("refs/tags/review/parser/v2");
    std::string v3 = w.at_origin("refs/tags/review/parser/v3");
    tell(third + zero + " " + v3 + " refs/tags/review/parser/v3\n");
    tell(second + zero + " " + v2 + " refs/tags/review/parser/v2\n");
    settled(9);
    std::vector<std::string> ids;
    for (const std::string& line : lines_of(log)) ids.push_back(json::parse(line)["id"]);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(ids[5], "version-" + v2);
    EXPECT_EQ(ids[6], "version-" + v3);

    // Every push again, and the reviewer's whole history as one push.
    std::string all;
    for (const std::string& push : pushes) all += push;
    tell(all + zero + " " + w.at_origin(kNotes) + " " + kNotes + "\n");
    settled(9);
    EXPECT_EQ(read_file(spool / "sent"), "");
    std::string told = read_file(spool / "told");
    EXPECT_EQ(lines_of(spool / "told").size(), 3u) << told;

    // A spool from before the told record, whose sent record names every
    // event: the same pushes once more tell nothing, then or later, and the
    // record starts from what origin holds.
    fs::remove(spool / "told");
    std::string sent;
    for (const std::string& id : ids) sent += id + " events\n" + id + " *\n";
    write_file(spool / "sent", sent);
    tell(all);
    settled(9);
    EXPECT_EQ(read_file(spool / "sent"), "");
    EXPECT_EQ(read_file(spool / "told"), "version parser 3\nhead parser " + w.at_origin(kTopic) +
                                             "\nnotes qa " + w.at_origin(kNotes) + "\n");
    tell(all);
    settled(9);
}

// A reviewer's notes rewritten on origin behind the guard's back, the told
// tip then pruned: the next reply still tells, from its push's old value.
TEST(Notify, NotesWhoseToldTipIsGoneTellFromTheOldValue) {
    World w;
    fs::path origin = w.sandbox.origin(), spool = origin / "quill-notify";
    fs::path log = origin / "events.jsonl";
    const std::string kNotes = "refs/notes/reviews/qa";
    w.sandbox.git_ok(origin, {"config", "quill.notify.events", "events.jsonl"});
    write_script(origin / "hooks" / "post-receive", std::string("exec '") + QUILL_VIEW_BINARY + "' notify\n");
    auto settled = [&] {
        EXPECT_TRUE(eventually([&] {
            return files_in(spool / "pushes", ".push") == 0 && files_in(spool / "pending", ".json") == 0;
        }));
        EXPECT_EQ(w.sandbox.shell(spool, "exec 9>lock && flock 9 true").status, 0);
    };
    w.publish("parser", "a.txt");
    ASSERT_EQ(w.quill({"reply", "parser/v1", "--as", "qa", "-m", "one"}).status, 0);
    settled();
    std::string told = w.at_origin(kNotes);
    Sandbox::before_the_guard(origin, [&] {
        std::string rewritten = w.sandbox.git_ok(origin, {"commit-tree", told + "^{tree}", "-m", "rewritten"});
        w.sandbox.git_ok(origin, {"update-ref", kNotes, rewritten});
        w.sandbox.git_ok(origin, {"reflog", "expire", "--expire=now", "--all"});
        w.sandbox.git_ok(origin, {"gc", "--quiet", "--prune=now"});
    });
    ASSERT_NE(w.sandbox.git(origin, {"cat-file", "-e", told}).status, 0);
    // From a clone that never had the old history.
    Outcome replied = w.sandbox.quill(w.sandbox.clone("fresh"), {"reply", "parser/v1", "--as", "qa", "-m", "two"});
    ASSERT_EQ(replied.status, 0) << replied.err;
    settled();
    std::vector<std::string> lines = lines_of(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(json::parse(lines[2])["text"], "two");
}

// Without any channel set, the hook does nothing at all: no spool appears.
TEST(Notify, NothingToTellNothingDone) {
    World w;
    write_script(w.sandbox.origin() / "hooks" / "post-receive",
                 std::string("exec '") + QUILL_VIEW_BINARY + "' notify\n");
    w.publish("parser", "a.txt");
    EXPECT_FALSE(fs::exists(w.sandbox.origin() / "quill-notify"));
    Outcome bad = w.sandbox.view(w.sandbox.origin(), {"notify", "--now"});
    EXPECT_EQ(bad.status, 2);
}

}  // namespace
}  // namespace quill::test
