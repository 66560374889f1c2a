/*
 * Asks a long-lived git cat-file child for objects by writing lines to its input and reading the
 * answers from one buffered reader. Answers come in the order asked, and one left half read would
 * be taken for the start of the next. Single lookups pass through request and lists through
 * in_runs; both write through send before they read. The mode chosen at the start decides the form
 * of a question.
 */
#include "git/objects.h"

#include <algorithm>
#include <utility>

#include "git/runner.h"
#include "support/text.h"

namespace quill {

Objects::Objects(proc::Child child, BufferedReader reader, bool commands)
    : process_(std::move(child)), output_(std::move(reader)), commands_(commands) {}

Result<CatFile> start_cat_file(std::string_view mode) {
    proc::Command command = git_command();
    command.args.insert(command.args.end(), {"cat-file", std::string(mode)});
    proc::Child child =
        TRY(proc::Child::spawn(command, proc::Stdio::Pipe, proc::Stdio::Pipe, proc::Stdio::Inherit));
    // The reader takes the read end for itself and leaves the child's own stdout_pipe empty, so
    // moving the child afterwards does not cut the reader off. The callback is mutable because
    // Fd::read is not const.
    BufferedReader reader([pipe = std::move(child.stdout_pipe)](char* buffer, std::size_t size) mutable {
        return pipe.read(buffer, size);
    });
    return CatFile{std::move(child), std::move(reader)};
}

Result<Objects> Objects::open() {
    CatFile started = TRY(start_cat_file("--batch"));
    return Objects(std::move(started.child), std::move(started.output), false);
}

Result<Objects> Objects::open_commands() {
    CatFile started = TRY(start_cat_file("--batch-command"));
    return Objects(std::move(started.child), std::move(started.output), true);
}

Result<> Objects::send(std::string_view questions) {
    // Its output ended: the child is gone or going. Reaped first, it holds
    // no end of our pipe, so the write fails as a dead child's pipe does
    // rather than racing the child's last close.
    if (output_.ended()) (void)process_.wait();
    return process_.stdin_pipe.write_all(questions);
}

Result<> Objects::request(std::string_view command, std::string_view oid) {
    // With --batch-command a question reads "contents ID", with --batch just "ID": that mode knows
    // no commands and gives contents anyway.
    std::string line = commands_ ? std::string(command) + " " : std::string();
    line.append(oid);
    line += '\n';
    return send(line);
}

Result<std::string> Objects::read(std::string_view oid, std::string_view type) {
    TRY(request("contents", oid));
    return read_response(output_, oid, type);
}

namespace {

/// The bytes of an object of TYPE, unchanged.
Result<std::string> raw_body(BufferedReader& output, std::string_view oid, std::string_view type) {
    std::optional<RawObject> object = TRY(read_object(output, oid, type));
    if (!object) return fail("cannot read Git object " + std::string(oid));
    if (object->type != type) return fail("not a " + std::string(type) + ": " + std::string(oid));
    return std::move(object->body);
}

}  // namespace

Result<std::optional<ObjectInfo>> Objects::info(std::string_view oid) {
    // A --batch child would answer the bare ID with the object's body too, which read_info leaves
    // in the stream, as excerpt_body shows.
    if (!commands_) return fail("object reader cannot tell sizes");
    TRY(request("info", oid));
    return read_info(output_, oid);
}

template <class T, class Read>
Result<std::vector<T>> Objects::in_runs(const std::vector<std::string_view>& oids,
                                        std::string_view command, Read read) {
    // A run's questions are some 15 KB, far less than a pipe holds: written
    // whole, they never wait while the answers wait to be read.
    constexpr std::size_t kRun = 256;
    std::vector<T> out;
    out.reserve(oids.size());
    for (std::size_t start = 0; start < oids.size(); start += kRun) {
        std::size_t end = std::min(oids.size(), start + kRun);
        std::string questions;
        for (std::size_t i = start; i < end; ++i) {
            if (commands_) questions.append(command).append(" ");
            questions.append(oids[i]).append("\n");
        }
        TRY(send(questions));
        // Takes one answer per question even after one fails: T is itself a Result for the callers
        // here, so a failure is stored and the loop goes on.
        for (std::size_t i = start; i < end; ++i) out.push_back(read(oids[i]));
    }
    return out;
}

Result<std::vector<std::optional<ObjectInfo>>> Objects::info_many(
    const std::vector<std::string_view>& oids) {
    if (!commands_) return fail("object reader cannot tell sizes");
    std::vector<Result<std::optional<ObjectInfo>>> answers = TRY(in_runs<Result<std::optional<ObjectInfo>>>(
        oids, "info", [&](std::string_view oid) { return read_info(output_, oid); }));
    std::vector<std::optional<ObjectInfo>> out;
    out.reserve(answers.size());
    // Unwrapped only now that the answers have been read, so the first failure can end the call
    // without leaving later answers in the stream.
    for (Result<std::optional<ObjectInfo>>& answer : answers) out.push_back(TRY(std::move(answer)));
    return out;
}

namespace {

/// The answer to "contents OID": at most `limit` bytes of it held.
Result<Excerpt> excerpt_body(BufferedReader& output, std::string_view oid, std::string_view type,
                             std::uint64_t limit) {
    std::optional<ObjectInfo> info = TRY(read_info(output, oid));
    if (!info) return fail(fill("cannot read Git object {}", {oid}));
    Excerpt out;
    out.size = info->size;
    // For 5000 bytes and a limit of 1000, 1000 are kept and 4000 skipped; an object of another
    // type keeps none and skips all 5000. The minimum also keeps the subtraction below from
    // wrapping around.
    std::uint64_t kept = info->type == type ? std::min(info->size, limit) : 0;
    std::string body;
    TRY(output.read_up_to(body, kept));
    TRY(output.skip(info->size - kept));
    // Git ends the body with a line feed that the size does not count; it has to be taken too
    // before the next answer can begin.
    std::optional<char> end = TRY(output.read_byte());
    if (!end) return fail("failed to fill whole buffer");
    if (*end != '\n') return fail("invalid cat-file response");
    // Refused only after the body and its line feed are consumed, so the reader stands at the next
    // answer.
    if (info->type != type)
        return fail(type == "commit" ? "invalid series head type" : "invalid note type");
    // Compared in raw bytes before trimming, so a text that merely lost its trailing line feeds
    // does not count as cut.
    out.cut = kept < info->size;
    out.text = decode_lossy_owned(std::move(body));
    out.text.resize(trim_trailing_newlines(out.text).size());
    return out;
}

}  // namespace

Result<Excerpt> Objects::excerpt(std::string_view oid, std::string_view type, std::uint64_t limit) {
    if (!commands_) return fail("object reader cannot tell sizes");
    TRY(request("contents", oid));
    return excerpt_body(output_, oid, type, limit);
}

Result<std::vector<Result<Excerpt>>> Objects::excerpt_many(const std::vector<std::string_view>& oids,
                                                           std::string_view type, std::uint64_t limit) {
    if (!commands_) return fail("object reader cannot tell sizes");
    return in_runs<Result<Excerpt>>(oids, "contents", [&](std::string_view oid) {
        return excerpt_body(output_, oid, type, limit);
    });
}

Result<std::optional<std::string>> Objects::raw(std::string_view oid, std::string_view type) {
    if (!commands_) return fail("object reader cannot tell sizes");
    TRY(request("contents", oid));
    std::optional<RawObject> object = TRY(read_object(output_, oid, type));
    if (!object || object->type != type) return std::nullopt;
    return std::move(object->body);
}

Result<std::vector<Result<std::string>>> Objects::read_many(
    const std::vector<std::string_view>& oids, std::string_view type, bool raw) {
    return in_runs<Result<std::string>>(oids, "contents", [&](std::string_view oid) {
        return raw ? raw_body(output_, oid, type) : read_response(output_, oid, type);
    });
}

// The input closes before the drain, which would otherwise wait for an end of output that git
// reaches only after its input ends.
Objects::~Objects() {
    // Without input git answers what it has and exits; the child's own
    // destructor then waits for it. A moved-from reader has nothing to close.
    process_.stdin_pipe.close();
    (void)output_.drain();
}

}  // namespace quill
