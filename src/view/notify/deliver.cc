#include "view/notify/deliver.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "git/process.h"
#include "support/files.h"
#include "support/text.h"
#include "view/local_source.h"
#include "view/notify/collect.h"
#include "view/notify/mail.h"
#include "view/notify/spool.h"

namespace quill::notify {
namespace fs = std::filesystem;
namespace {

using json = nlohmann::ordered_json;

fs::path under_git_dir(const std::string& path, const std::string& git_dir) {
    fs::path p(path);
    return p.is_absolute() ? p : fs::path(git_dir) / p;
}

/// A short stable name for a webhook in the sent record, which keeps URLs
/// (and whatever they carry) out of it: FNV-1a of the URL.
std::string webhook_key(std::string_view url) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : url) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "webhook-";
    for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(hash >> shift) & 15];
    return out;
}

/// Runs COMMAND with INPUT on its standard input; its standard error is the
/// error's text when it fails.
Result<> feed(const proc::Command& command, std::string_view input) {
    proc::Child child = TRY(proc::Child::spawn(command, proc::Stdio::Pipe, proc::Stdio::Null,
                                               proc::Stdio::Pipe));
    Result<> wrote = child.stdin_pipe.write_all(input);
    child.stdin_pipe.close();
    std::string err;
    char buffer[4096];
    for (;;) {
        Result<std::size_t> n = child.stderr_pipe.read(buffer, sizeof buffer);
        if (!n || *n == 0) break;
        if (err.size() < 4096) err.append(buffer, *n);
    }
    child.stderr_pipe.close();
    proc::ExitStatus status = TRY(child.wait());
    std::string said(trim_white_space(decode_lossy(err)));
    if (!status.success()) {
        return fail(fill("{} failed ({}){}", {command.program, status.describe(),
                                               said.empty() ? "" : ": " + said}));
    }
    if (!wrote) return std::unexpected(wrote.error());
    return {};
}

Result<> send_mail(const Settings& settings, std::string_view message) {
    if (settings.sendmail.empty()) return fail("quill.notify.sendmail names no program");
    proc::Command command{settings.sendmail.front(),
                          {settings.sendmail.begin() + 1, settings.sendmail.end()}, {}, {}, false};
    return feed(command, message);
}

Result<std::string> secret_header(const Settings& settings, const std::string& git_dir) {
    if (settings.webhook_secret_file.empty()) return std::string();
    std::optional<std::string> secret =
        read_bytes(under_git_dir(settings.webhook_secret_file, git_dir));
    if (!secret) return fail("cannot read quill.notify.webhookSecretFile");
    return "X-Quill-Secret: " + std::string(trim_white_space(*secret));
}

Result<> post(const std::string& url, const std::string& body, const std::string& secret,
              const json& event) {
    std::vector<std::string> headers = {"Content-Type: application/json",
                                        "User-Agent: git-quill-view"};
    headers.push_back("X-Quill-Event: " + event.value("event", std::string()));
    headers.push_back("X-Quill-Delivery: " + event.value("id", std::string()));
    if (!secret.empty()) headers.push_back(secret);
    std::string config = TRY(curl_config(url, body, headers));
    proc::Command command{"curl", {"--config", "-"}, {}, {}, false};
    return feed(command, config);
}

struct Channel {
    std::string key;
    std::function<Result<>()> send;
};

}  // namespace

std::string spool_dir(const Settings& settings, const std::string& git_dir) {
    if (settings.spool.empty()) return (fs::path(git_dir) / "quill-notify").string();
    return under_git_dir(settings.spool, git_dir).string();
}

Result<std::string> curl_config(std::string_view url, std::string_view body,
                                const std::vector<std::string>& headers) {
    auto quoted = [](std::string_view text) -> Result<std::string> {
        std::string out = "\"";
        for (char c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return fail("webhook setting holds a control character");
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    std::string out = "url = " + TRY(quoted(url)) + "\n";
    out += "proto = \"=http,https\"\n";
    for (const std::string& h : headers) out += "header = " + TRY(quoted(h)) + "\n";
    out += "data-binary = " + TRY(quoted(body)) + "\n";
    out += fill("output = {}\n", {TRY(quoted(proc::null_device()))});
    out += "silent\nshow-error\nfail\nmax-time = 30\nconnect-timeout = 10\n";
    return out;
}

namespace {

/// One pass over the spool, under its lock: the pushes not tried yet in this
/// run become events, and every pending event goes to its channels.
Result<> deliver_once(Spool& spool, const Settings& settings, const std::string& git_dir,
                      std::set<fs::path>& tried) {
    view::LocalSource source;
    std::optional<Told> told = spool.told();
    // A spool without the told record (new, or from before it): the pushes
    // that wait tell from their old values, against the sent record, as
    // before there was one; then all that origin held when the run began
    // counts as told.
    std::optional<Told> seeded;
    if (!told) seeded = TRY(told_so_far(source));
    bool all_made = true;
    std::set<std::string> sent = spool.sent();
    std::set<std::string> known;
    for (const std::string& entry : sent)
        if (entry.ends_with(" *")) known.insert(entry.substr(0, entry.size() - 2));
    for (const fs::path& file : spool.pending()) known.insert(pending_id(file));

    MailSettings mail{settings.from, settings.to, settings.participants,
                      settings.list_id.empty() ? default_list_id(git_dir) : settings.list_id,
                      settings.site_url};
    for (const fs::path& file : spool.pushes()) {
        if (!tried.insert(file).second) continue;
        Result<std::vector<RefChange>> changes = parse_push(read_bytes(file).value_or(""));
        if (!changes) {
            spool.log(file.filename().string() + ": " + changes.error().message());
            TRY(spool.done(file));
            continue;
        }
        Told next = told ? *told : Told{};
        Result<std::vector<Event>> events = collect(*changes, source, next);
        if (!events) {
            all_made = false;
            // Kept: the next run tries again.
            spool.log(file.filename().string() + ": " + events.error().message());
            continue;
        }
        for (const Event& event : *events) {
            if (!known.insert(event.id).second) continue;
            std::optional<std::string> message = compose_mail(event, mail);
            json record = {{"id", event.id},
                           {"event", json::parse(event_json(event, settings.site_url))},
                           {"mail", message ? json(*message) : json(nullptr)}};
            TRY(spool.add_pending(event.id, record.dump(-1, ' ', false,
                                                        json::error_handler_t::replace)));
        }
        // Told once the events wait: a run that stops before this makes
        // them again, and finds them pending.
        if (told) {
            TRY(spool.set_told(next));
            *told = std::move(next);
        }
        TRY(spool.done(file));
    }
    if (seeded && all_made) {
        TRY(spool.set_told(*seeded));
        told = std::move(seeded);
    }

    Result<std::string> secret = secret_header(settings, git_dir);
    for (const fs::path& file : spool.pending()) {
        json record = json::parse(read_bytes(file).value_or(""), nullptr, false);
        if (!record.is_object() || !record.contains("event")) {
            spool.log(file.filename().string() + ": not an event of notify");
            continue;
        }
        std::string id = pending_id(file);
        std::string line = record["event"].dump(-1, ' ', false, json::error_handler_t::replace);
        std::vector<Channel> channels;
        if (record["mail"].is_string()) {
            std::string message = record["mail"].get<std::string>();
            channels.push_back({"mail", [&settings, message] { return send_mail(settings, message); }});
        }
        for (const std::string& url : settings.webhooks) {
            channels.push_back({webhook_key(url), [&, url]() -> Result<> {
                                    if (!secret) return std::unexpected(secret.error());
                                    return post(url, line, *secret, record["event"]);
                                }});
        }
        if (!settings.events.empty()) {
            std::string log = under_git_dir(settings.events, git_dir).string();
            channels.push_back({"events", [log, line] { return proc::append_file(log, line + "\n"); }});
        }
        bool all = true;
        for (const Channel& channel : channels) {
            if (sent.contains(id + " " + channel.key)) continue;
            Result<> outcome = channel.send();
            if (!outcome) {
                all = false;
                spool.log(fill("{} {}: {}", {id, channel.key, outcome.error().message()}));
                continue;
            }
            TRY(spool.mark_sent(id, channel.key));
        }
        if (!all) continue;
        TRY(spool.mark_sent(id, "*"));
        TRY(spool.done(file));
    }
    // Without the told record the sent record is all that keeps a push told
    // again from telling twice.
    return told ? spool.keep_sent_of_pending() : Result<>();
}

}  // namespace

Result<> deliver(const Settings& settings, const std::string& git_dir) {
    Spool spool = TRY(Spool::open(spool_dir(settings, git_dir)));
    std::set<fs::path> tried;
    for (;;) {
        // A deliverer that runs takes what comes: waiting for it would pile
        // up one process per push behind a sendmail that hangs.
        std::optional<proc::HeldLock> lock = TRY(spool.lock());
        if (!lock) return {};
        TRY(deliver_once(spool, settings, git_dir, tried));
        lock.reset();
        // A push that came while the lock was held, whose deliverer gave up.
        std::vector<fs::path> waiting = spool.pushes();
        if (std::all_of(waiting.begin(), waiting.end(),
                        [&](const fs::path& f) { return tried.contains(f); }))
            return {};
    }
}

}  // namespace quill::notify
