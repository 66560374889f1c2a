/*
 * Writes a receive-pack request byte by byte, feeds it to origin and returns the report lines with
 * what was written on standard error. The request is the commands as pkt-lines, a flush and, when
 * objects are named, a pack. It goes through a file to either server program, whose output is then
 * searched for the start of the report. The request and the object list have fixed names under the
 * sandbox root, so two calls at once on one sandbox would share those files.
 */
#include "raw_push.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quill::test {
namespace {

// The length counts its own four hex digits: a 4-byte payload gives "0008". Payloads must stay
// within 65531 bytes to fit them.
std::string pkt_line(const std::string& payload) {
    char length[5];
    std::snprintf(length, sizeof length, "%04zx", payload.size() + 4);
    return length + payload;
}

std::string id_or_zero(const std::string& id) { return id.empty() ? std::string(40, '0') : id; }

/// The payloads of the pkt-lines in TEXT from `at` on, up to a flush or the end.
std::vector<std::string> pkt_lines(const std::string& text, std::size_t& at) {
    std::vector<std::string> lines;
    while (at + 4 <= text.size()) {
        std::size_t length = std::stoul(text.substr(at, 4), nullptr, 16);
        if (length == 0) {
            at += 4;
            break;
        }
        // Lengths 1 to 3 cannot cover their own digits, and a line running past the end was cut
        // short; both stop here with `at` left on that line.
        if (length < 4 || at + length > text.size()) break;
        std::string line = text.substr(at + 4, length - 4);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
        at += length;
    }
    return lines;
}

/// Hands the request in REQUEST_FILE (LENGTH bytes) to origin the WAY asked.
RawPushed serve(const Sandbox& sandbox, const fs::path& from, const fs::path& request_file,
                std::size_t length, RawWay way, const std::string& user) {
    Outcome served;
    std::size_t at = 0;
    if (way == RawWay::ReceivePack) {
        served = sandbox.git_from(request_file, from, {"receive-pack", sandbox.origin().string()});
        pkt_lines(served.out, at);  // the advertisement
    } else {
        const fs::path& origin = sandbox.origin();
        served = sandbox.git_from(
            request_file, from, {"http-backend"},
            {{"GIT_PROJECT_ROOT", origin.parent_path().string()},
             {"GIT_HTTP_EXPORT_ALL", "1"},
             {"PATH_INFO", "/" + origin.filename().string() + "/git-receive-pack"},
             {"REQUEST_METHOD", "POST"},
             {"CONTENT_TYPE", "application/x-git-receive-pack-request"},
             {"CONTENT_LENGTH", std::to_string(length)},
             {"QUERY_STRING", ""},
             {"REMOTE_USER", user},
             {"REMOTE_ADDR", "127.0.0.1"}});
        // CGI headers end at the first blank line. Without one, `at` goes to the end, so the
        // report stays empty.
        std::size_t body = served.out.find("\r\n\r\n");
        at = body == std::string::npos ? served.out.size() : body + 4;
    }
    RawPushed pushed;
    pushed.err = served.err;
    for (std::string& line : pkt_lines(served.out, at)) {
        if (!line.starts_with("unpack ")) pushed.report.push_back(std::move(line));
    }
    return pushed;
}

}  // namespace

RawPushed raw_push(const Sandbox& sandbox, const fs::path& from,
                   const std::vector<RawCommand>& commands, const std::vector<std::string>& objects,
                   bool atomic, RawWay way, const std::string& user) {
    std::string request;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const RawCommand& c = commands[i];
        std::string line = id_or_zero(c.old_id) + " " + id_or_zero(c.new_id) + " " + c.ref;
        // Capabilities follow a NUL on the first command only. The NUL is built by count, since a
        // literal would end at it.
        if (i == 0) line += std::string(1, '\0') + "report-status" + (atomic ? " atomic" : "");
        request += pkt_line(line + "\n");
    }
    request += "0000";
    // Deletions alone come without a pack, as git's client sends them.
    if (!objects.empty()) {
        std::string list;
        for (const std::string& id : objects) list += id + "\n";
        fs::path list_file = sandbox.root() / "raw-objects";
        write_file(list_file, list);
        Outcome pack = sandbox.git_from(list_file, from, {"pack-objects", "--stdout", "-q"});
        EXPECT_EQ(pack.status, 0) << pack.err;
        request += pack.out;
    }
    fs::path request_file = sandbox.root() / "raw-request";
    write_file(request_file, request);
    return serve(sandbox, from, request_file, request.size(), way, user);
}

}  // namespace quill::test
