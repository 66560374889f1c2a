/*
 * Turns a catalog entry into a checked series and answers for its state. load obtains the raw head
 * commit and completed has read_disposition match its record against the highest version. The
 * const methods only read that snapshot, so completion must come before is_open or require_open:
 * until then an entry with a head has no disposition and counts as open.
 */
#include "lifecycle/series.h"

#include "git/objects.h"
#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "support/text.h"

namespace quill {
namespace {

constexpr std::string_view kTerminal = "series is terminal; publish follow-up work as a new series";
constexpr std::string_view kNotLatest = "not the latest published version";

Result<std::string> read_head(std::string_view head, Objects* reader) {
    if (reader) return reader->read(head, "commit");
    TRY(fetch_oids({head}));
    // Asked separately because "cat-file commit" would follow a tag to its commit and hide that
    // the head is not a commit itself.
    std::string type = TRY(git({"cat-file", "-t", std::string(head)}));
    if (type != "commit") return fail("invalid series head type");
    return git({"cat-file", "commit", std::string(head)});
}

}  // namespace

Result<std::string> read_disposition(std::string_view raw_commit, std::string_view name,
                                     const std::map<std::uint64_t, std::string>& versions) {
    std::optional<std::string_view> message = commit_message(raw_commit);
    if (!message) return fail("invalid lifecycle commit");
    // Must precede rbegin, which has no element to give for an empty map.
    if (versions.empty()) return fail("series head without published tag");
    const auto& [latest, tag] = *versions.rbegin();
    // Built by the function that writes records, with an empty disposition, so it ends after the
    // tag line. With v3 published, a head that still records v2 fails, and the line feed after the
    // version keeps "v1" from matching "v10".
    std::string prefix = state_record(name, latest, tag, "");
    if (!message->starts_with(prefix)) {
        return fail(fill(
            "{}: lifecycle head disagrees with latest published tag; reconcile before continuing",
            {name}));
    }
    std::string_view rest = message->substr(prefix.size());
    if (!disposition_word(rest)) return fail("unknown series disposition");
    return std::string(trim_white_space_end(rest));
}

Result<Series> Series::load(Series series, std::string_view name, Objects* reader) {
    // Neither case needs the head's text, so nothing is fetched; completed returns the error or
    // the headless series.
    if (series.version_overflow || !series.head) return completed(std::move(series), name, {});
    std::string raw = TRY(read_head(*series.head, reader));
    return completed(std::move(series), name, raw);
}

Result<Series> Series::completed(Series series, std::string_view name, std::string_view raw_head) {
    // Comes first because the overflowing version is not in the map, and latest would name an
    // older one.
    if (series.version_overflow) return fail("published version exceeds supported range");
    if (!series.head) return series;
    series.disposition = TRY(read_disposition(raw_head, name, series.versions));
    return series;
}

bool Series::is_open() const { return !disposition || leaves_open(*disposition); }

Result<> Series::require_open() const {
    if (!is_open()) return fail(std::string(kTerminal));
    return {};
}

void Series::add_version(const ReviewTagRef& parts, std::string_view tag) {
    // A repeated number replaces the earlier tag. The overflow flag is not cleared here, so one
    // such tag makes completed fail.
    if (parts.number) versions.insert_or_assign(*parts.number, std::string(tag));
    else version_overflow = true;
}

std::uint64_t Series::latest() const { return versions.empty() ? 0 : versions.rbegin()->first; }

Result<std::string> Series::current(std::string_view text) const {
    VersionText parts = TRY(require_version_text(text));
    // Refuses "0" before it is compared: latest returns 0 for a series without versions, and the
    // lookup with at would then throw. From here on, a number equal to latest is in the map.
    if (!version(parts.number)) return fail(std::string(kNotLatest));
    std::uint64_t number = TRY(parse_u64(parts.number));
    if (number != latest()) return fail(std::string(kNotLatest));
    const std::string& tag = versions.at(number);
    // A missing local tag is accepted; only one that differs from origin's stops the command.
    std::optional<std::string> pinned = TRY(local(std::string(kReviewTagPrefix) + std::string(text)));
    if (pinned && *pinned != tag) return fail("local reviewed tag differs from origin");
    TRY(fetch_oids({tag}));
    return tag;
}

// The two texts belong together: the refspec moves the reference, and the lease makes git refuse
// unless origin still has OLD.
RefUpdate::RefUpdate(std::string_view ref, std::string_view old_id, std::string_view new_id)
    : lease(fill("--force-with-lease={}:{}", {ref, old_id})),
      refspec(fill("{}:{}", {new_id, ref})) {}

}  // namespace quill
