/*
 * Keeps the state of delivery in a folder, so that a run can stop and a later one go on. Pushes
 * wait as one file each, pending events as another, and the pairs of event and channel already
 * served are lines of a single file. File names start with the time, so a sorted listing is in
 * order of arrival. No method takes the lock for itself: lock() hands it to the caller, who holds
 * it across the calls that belong together.
 */
#include "view/notify/spool.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "support/files.h"
#include "support/text.h"

namespace quill::notify {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPushes = "pushes";
constexpr std::string_view kPending = "pending";
constexpr std::string_view kSent = "sent";
constexpr std::string_view kTold = "told";

/// A name that sorts by when it was made and that no other process makes.
std::string fresh_name() {
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    std::string time = decimal(static_cast<std::uint64_t>(now));
    // Padding to 20 digits, enough for any unsigned 64-bit number, makes the order of the text
    // that of the numbers.
    time.insert(0, time.size() < 20 ? 20 - time.size() : 0, '0');
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string tail;
    for (int i = 0; i < 8; ++i) tail += kHex[random() & 15];
    return time + "-" + tail;
}

std::vector<fs::path> listed(const fs::path& dir, std::string_view extension) {
    std::vector<fs::path> out;
    std::error_code code;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, code)) {
        if (entry.path().extension() == extension) out.push_back(entry.path());
    }
    // A directory is read in no particular order; sorting the names puts the oldest first.
    std::sort(out.begin(), out.end());
    return out;
}

std::string now_text() {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    return decimal(static_cast<std::uint64_t>(now));
}

}  // namespace

Result<Spool> Spool::open(const fs::path& dir) {
    for (std::string_view part : {kPushes, kPending}) {
        std::error_code code;
        fs::create_directories(dir / part, code);
        if (code) return fail("cannot create " + (dir / part).string() + ": " + code.message());
    }
    return Spool(dir);
}

Result<> Spool::put(const fs::path& file, std::string_view content) const {
    return write_replacing(file, content);
}

Result<> Spool::add_push(std::string_view lines) {
    return put(dir_ / kPushes / (fresh_name() + ".push"), lines);
}

Result<std::optional<proc::HeldLock>> Spool::lock() const {
    return proc::HeldLock::try_acquire((dir_ / "lock").string());
}

std::vector<fs::path> Spool::pushes() const { return listed(dir_ / kPushes, ".push"); }
std::vector<fs::path> Spool::pending() const { return listed(dir_ / kPending, ".json"); }

Result<> Spool::add_pending(std::string_view id, std::string_view record) {
    // The name is TIME-TAIL-ID.json, which pending_id takes apart again.
    return put(dir_ / kPending / (fresh_name() + "-" + std::string(id) + ".json"), record);
}

std::set<std::string> Spool::sent() const {
    std::set<std::string> out;
    // No file yet means that nothing was sent. Repeated lines become one entry.
    std::optional<std::string> text = read_bytes(dir_ / kSent);
    if (!text) return out;
    for (std::string_view line : split_lines(*text))
        if (!line.empty()) out.emplace(line);
    return out;
}

Result<> Spool::mark_sent(std::string_view id, std::string_view channel) {
    return proc::append_file((dir_ / kSent).string(), fill("{} {}\n", {id, channel}));
}

// Forgets the channels of events that no longer wait, so the file does not grow forever. It reads
// the file and then replaces it, so a mark_sent in between would be lost: hold the lock, and
// remove finished events first.
Result<> Spool::keep_sent_of_pending() {
    std::set<std::string> waiting;
    for (const fs::path& file : pending()) waiting.insert(pending_id(file));
    std::set<std::string> entries = sent();
    std::string kept;
    bool dropped = false;
    for (const std::string& entry : entries) {
        // The event id is what stands before the first space, as mark_sent writes it.
        bool waits = waiting.contains(entry.substr(0, entry.find(' ')));
        if (waits) kept += entry + "\n";
        dropped = dropped || !waits;
    }
    return dropped ? put(dir_ / kSent, kept) : Result<>();
}

std::optional<Told> Spool::told() const {
    std::optional<std::string> text = read_bytes(dir_ / kTold);
    if (!text) return std::nullopt;
    return parse_told(*text);
}

Result<> Spool::set_told(const Told& told) { return put(dir_ / kTold, format_told(told)); }

void Spool::log(std::string_view line) const {
    std::string one_line = printable(line);
    // An entry must stay one line, because the time stands only at its start.
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    (void)proc::append_file((dir_ / kLogFile).string(), now_text() + " " + one_line + "\n");
}

Result<> Spool::done(const fs::path& file) const {
    std::error_code code;
    // A file that is already gone is no error for remove, so calling this twice succeeds.
    fs::remove(file, code);
    if (code) return fail("cannot remove " + file.string() + ": " + code.message());
    return {};
}

std::string pending_id(const fs::path& file) {
    std::string stem = file.stem().string();
    std::size_t first = stem.find('-');
    // Skips two hyphens, since neither the time nor the tail holds one, while the id may:
    // "TIME-0a1b2c3d-version-TAG" gives "version-TAG". A name with fewer than two gives an empty
    // id.
    std::size_t second = first == std::string::npos ? first : stem.find('-', first + 1);
    return second == std::string::npos ? "" : stem.substr(second + 1);
}

}  // namespace quill::notify
