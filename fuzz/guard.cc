// The guard: arbitrary hook input and its refusal lines, raw trees and the
// size setting, then a push or a reference transaction of a few references
// judged against an origin made up from the input as the rules ask for it
// (objects, records, notes trees, listings, ancestry, identity, size limit).

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "guard/rules.h"
#include "lifecycle/record.h"
#include "support/text.h"

namespace quill::fuzz {
namespace {

using namespace quill::guard;

// Runs the hook input parser, the tree reader, the size setting parser and the decision rules on
// invented data. For the rules, check_push draws a few updates and calls decide in a loop: while a
// decision carries needs, Origin::answer writes the missing facts into the View and decide runs
// again with the fuller view. Origin and check_push draw from one provider, so the order of the
// draws is part of the test case. When no needs are left, the refusals are checked, and updates
// not refused are held against what the view lists. IDs come from a small pool so that references,
// parents and notes often meet on the same object.
constexpr int kPool = 8;

// Index 0 gives 39 zeros and a "1", index 7 ends in "8", so no pool ID is all zeros. The last
// character stays a digit only for indexes up to 8, which limits how far kPool can grow.
std::string pool_id(int i) { return std::string(39, '0') + static_cast<char>('1' + i); }

/// The 20 bytes of a pool ID, as a raw tree holds them.
std::string pool_bytes(int i) {
    std::string bytes(19, '\0');
    // This must stay in step with pool_id: index 2 gives an ID ending in "03" there and the last
    // byte 0x03 here.
    return bytes + static_cast<char>(0x01 + i);
}

void check_tree(std::string_view body) {
    // 20 is the length of a raw ID in bytes, which becomes 40 hex digits in the entry. A body that
    // does not parse is a valid outcome and ends the check.
    std::optional<std::vector<TreeEntry>> entries = tree_entries(body, 20);
    if (!entries) return;
    for (const TreeEntry& entry : *entries) {
        QUILL_CHECK(entry.id.size() == 40 && is_object_id(entry.id, HexCase::Lower));
        QUILL_CHECK(entry.name.find('\0') == std::string_view::npos);
    }
}

void check_line(const Refusal& refusal) {
    std::string line = refusal_line(refusal);
    QUILL_CHECK(line.size() <= 1000 && line.ends_with('\n'));
    QUILL_CHECK(is_utf8(line));
    // The loop leaves out the last byte, the line feed checked above, so a second line feed inside
    // the line fails as a control character.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        // Without the cast, bytes of 0x80 and up could be negative and fail the lower bound,
        // though they are allowed as parts of UTF-8 characters.
        auto c = static_cast<unsigned char>(line[i]);
        QUILL_CHECK((c >= 0x20 && c != 0x7F) || c == '\t');
    }
}

void check_input(std::string_view input) {
    HookInput parsed = parse_hook_input(input);
    std::set<std::string> refs;
    for (const Update& update : parsed.updates) {
        for (const std::string& id : {update.old_id, update.new_id}) {
            // An empty ID is allowed and means that there is no object on that side; otherwise the
            // length is that of a SHA-1 or a SHA-256 in hex.
            QUILL_CHECK(id.empty() || id.size() == 40 || id.size() == 64);
            QUILL_CHECK(id.find_first_not_of("0123456789abcdef") == std::string::npos);
        }
        // The insertion fails on a repeated name, so the parser must return at most one update for
        // each reference.
        QUILL_CHECK(refs.insert(update.ref).second);
        QUILL_CHECK(input.find(update.ref) != std::string_view::npos);
    }
    for (const Refusal& refusal : parsed.malformed) {
        QUILL_CHECK(refusal.reason == "cannot check: malformed hook input");
        check_line(refusal);
    }
}

/// Origin made up on demand: every fact is taken from the input when a rule
/// first asks for it.
class Origin {
public:
    explicit Origin(FuzzedDataProvider& in) : in_(in) {}

    std::string id() {
        // The draw of -1 gives the empty ID, which makes an update a creation or a deletion.
        int i = in_.ConsumeIntegralInRange(-1, kPool - 1);
        return i < 0 ? std::string() : pool_id(i);
    }

    std::string series() {
        static const char* const kNames[] = {"topic", "other", "a/b", "-x", "x."};
        // Half of the draws use fixed names, so that records and references agree often enough to
        // get deep into the rules; the rest are arbitrary bytes. The index range must follow the
        // length of the table.
        return in_.ConsumeBool() ? kNames[in_.ConsumeIntegralInRange(0, 4)]
                                 : in_.ConsumeRandomLengthString(12);
    }

    std::string ref() {
        static const char* const kRefs[] = {
            "refs/quill/series/topic",   "refs/tags/review/topic/v1", "refs/tags/review/topic/v2",
            "refs/tags/review/topic/v3", "refs/notes/reviews/qa",     "refs/heads/main",
            "refs/tags/review/next",     "refs/quill/series/a/b",     "refs/quill/other"};
        // The table mixes names under the three prefixes that check_push treats as ours with names
        // outside them, such as "refs/heads/main".
        return in_.ConsumeBool() ? kRefs[in_.ConsumeIntegralInRange(0, 8)]
                                 : in_.ConsumeRandomLengthString(40);
    }

    std::string disposition() {
        switch (in_.ConsumeIntegralInRange(0, 3)) {
            case 0:
                return "open";
            case 1:
                return landing_record(in_.ConsumeBool() ? "refs/heads/main" : ref(), id(), id(),
                                      in_.ConsumeBool() ? "reachable" : "maintainer-attested");
            case 2:
                return closing_record(in_.ConsumeRandomLengthString(20));
            default:
                return in_.ConsumeRandomLengthString(80);
        }
    }

    std::string message() {
        // Half of the messages are arbitrary text, the other half real state records whose fields
        // need not fit the reference that points to them.
        if (!in_.ConsumeBool()) return in_.ConsumeRandomLengthString(200);
        return state_record(series(), in_.ConsumeIntegralInRange(0, 4), id(), disposition());
    }

    /// The object OID, made up when first asked for and the same after that.
    std::optional<Object> object(const std::string& oid, const std::string& wanted,
                                 std::uint64_t limit) {
        auto made = made_.find(oid);
        // The object is built only on a miss, because make_object uses up input. An absent object
        // is stored too, so it stays absent when asked for again.
        if (made == made_.end()) made = made_.emplace(oid, make_object()).first;
        // This works on a copy, since the body may be cleared below while the stored object must
        // keep it for a later request with another type or limit.
        std::optional<Object> object = made->second;
        if (object) {
            // The size is taken before the body is dropped, so the rules still see the true
            // length. With a limit of 50, a blob of 60 bytes comes back with size 60, has_body
            // false and an empty body.
            object->size = object->body.size();
            object->has_body = object->type == wanted && object->size <= limit;
            if (!object->has_body) object->body.clear();
        }
        return object;
    }

    /// A raw tree of a few entries, some of them as a notes tree holds them.
    std::string tree_body() {
        static const char* const kModes[] = {"40000", "100644", "160000", "120000"};
        std::string body;
        for (int n = in_.ConsumeIntegralInRange(0, 3); n > 0; --n) {
            int target = in_.ConsumeIntegralInRange(0, kPool - 1);
            std::string name;
            // The first case gives "00" for each pool ID, like a fan-out directory of a notes
            // tree; the second gives a full ID as a note's name. The mode and the entry's own ID
            // are drawn apart from the name, so they may not suit it.
            switch (in_.ConsumeIntegralInRange(0, 2)) {
                case 0: name = pool_id(target).substr(0, 2); break;
                case 1: name = pool_id(target); break;
                default: name = in_.ConsumeRandomLengthString(40); break;
            }
            // A raw entry is the mode, a space, the name, a NUL and 20 ID bytes. The NUL has to be
            // added as a character, because a string literal holding only a NUL would append
            // nothing.
            body += std::string(kModes[in_.ConsumeIntegralInRange(0, 3)]) + " " + name + '\0' +
                    pool_bytes(in_.ConsumeIntegralInRange(0, kPool - 1));
        }
        return body;
    }

    std::optional<Object> make_object() {
        static const char* const kTypes[] = {"commit", "tag", "blob", "tree"};
        if (in_.ConsumeIntegralInRange(0, 9) == 0) return std::nullopt;
        Object object{kTypes[in_.ConsumeIntegralInRange(0, 3)], "", false};
        if (object.type == "commit") {
            object.body = "tree " + pool_id(0) + "\n";
            for (int n = in_.ConsumeIntegralInRange(0, 3); n > 0; --n) {
                // The drawn ID may be empty, which leaves a "parent " line without an ID for the
                // rules to cope with.
                object.body += "parent " + id() + "\n";
            }
            object.body += "author A <a@b> 1 +0000\n\n" + message() + "\n";
        } else if (object.type == "tree") {
            object.body = tree_body();
        } else if (object.type == "blob") {
            object.body = in_.ConsumeRandomLengthString(60);
        } else if (object.type == "tag") {
            object.body = "object " + id() + "\ntype " + (in_.ConsumeBool() ? "commit" : "tree") +
                          "\ntag " +
                          (in_.ConsumeBool()
                               ? "review/topic/v" + std::to_string(in_.ConsumeIntegralInRange(0, 4))
                               : in_.ConsumeRandomLengthString(30)) +
                          "\n\nmessage\n";
        }
        return object;
    }

    /// Answers every need of one decision.
    void answer(const Needs& needs, View& view) {
        // Identity is answered first because it may set max_object_size, which the object answers
        // below already use in the same call.
        if (needs.identity) {
            // Zero means failure here, as it does for the listings, objects and ancestry below.
            // The provider returns the lowest value once the input is used up, so late questions
            // get failures and the loop in check_push can come to an end.
            view.identity_status =
                in_.ConsumeIntegralInRange(0, 7) ? Status::Known : Status::Failed;
            if (in_.ConsumeBool()) view.identity.variable = "QUILL_USER";
            for (int n = in_.ConsumeIntegralInRange(0, 2); n > 0; --n) {
                view.identity.maintainers.push_back(in_.ConsumeRandomLengthString(8));
            }
            view.identity.pusher = in_.ConsumeRandomLengthString(8);
            // Left alone, the limit keeps the view's own default. The range up to 200 is close to
            // the sizes of the made-up bodies, so they fall on both sides of it.
            if (in_.ConsumeBool()) view.max_object_size = in_.ConsumeIntegralInRange(0, 200);
        }
        for (const std::string& name : needs.components) view.components[name] = in_.ConsumeBool();
        for (const std::string& ref : needs.refnames) view.refnames[ref] = in_.ConsumeBool();
        for (const std::string& pattern : needs.listings) {
            if (in_.ConsumeIntegralInRange(0, 9) == 0) {
                // A failed listing is stored as no value, which differs from a listing that
                // succeeded and found nothing.
                view.listings[pattern] = std::nullopt;
                continue;
            }
            std::vector<Listed> listed;
            for (int n = in_.ConsumeIntegralInRange(0, 3); n > 0; --n) {
                // An entry is either the pattern itself or a name such as "/v3" below it, and the
                // same name may turn up twice with different IDs.
                std::string below = in_.ConsumeBool()
                                        ? "/v" + std::to_string(in_.ConsumeIntegralInRange(0, 4))
                                        : "";
                listed.push_back({pattern + below,
                                  pool_id(in_.ConsumeIntegralInRange(0, kPool - 1)),
                                  in_.ConsumeBool() ? "tag" : "commit"});
            }
            view.listings[pattern] = listed;
        }
        for (const auto& [oid, wanted] : needs.objects) {
            // An unreadable object is kept apart from one known to be absent, which object returns
            // as no value.
            if (in_.ConsumeIntegralInRange(0, 15) == 0) view.unreadable.insert(oid);
            else view.objects[oid] = object(oid, wanted, view.max_object_size);
        }
        for (const auto& pair : needs.ancestry) {
            // No value means that the ancestry could not be found out, as distinct from a plain
            // yes or no.
            view.ancestry[pair] =
                in_.ConsumeIntegralInRange(0, 9) ? std::optional(in_.ConsumeBool()) : std::nullopt;
        }
    }

private:
    // Held by reference and shared with check_push, so the provider must outlive this object.
    FuzzedDataProvider& in_;
    std::map<std::string, std::optional<Object>> made_;
};

/// What REF holds as the view lists it, when a listing covers it.
std::optional<std::optional<std::string>> listed(const View& view, const std::string& ref) {
    for (const auto& [pattern, entries] : view.listings) {
        // The added slash keeps a pattern ending in "review/top" from covering "review/topic/v1",
        // while "review/topic" does cover it.
        if (ref != pattern && !ref.starts_with(pattern + "/")) continue;
        if (!entries) return std::nullopt;
        for (const Listed& entry : *entries) {
            if (entry.ref == ref) return std::optional<std::string>(entry.id);
        }
        // Covered but not listed: the outer optional holds an empty inner one. A plain nullopt
        // here would mean that nothing is known about the reference.
        return std::optional<std::string>();
    }
    return std::nullopt;
}

void check_push(FuzzedDataProvider& in) {
    Origin origin(in);
    Mode mode = in.ConsumeBool() ? Mode::Push : Mode::Transaction;
    std::vector<Update> push;
    std::set<std::string> refs;
    for (int n = in.ConsumeIntegralInRange(1, 4); n > 0; --n) {
        Update update{origin.ref(), origin.id(), origin.id()};
        // Repeated names are dropped, so push holds one to four updates with distinct references,
        // and refs holds exactly their names.
        if (refs.insert(update.ref).second) push.push_back(update);
    }
    View view;
    for (int round = 0;; ++round) {
        // The rules look only a few facts deep, notes fan-outs included.
        QUILL_CHECK(round < 32);
        // The view grows from round to round and decide starts over with it, so facts given
        // earlier must stay unchanged. Refusals are looked at only in the round that asks for
        // nothing more.
        Decision decision = decide(push, view, mode);
        if (!decision.needs.empty()) {
            origin.answer(decision.needs, view);
            continue;
        }
        std::set<std::string> refused;
        for (const Refusal& refusal : decision.refusals) {
            // Each refusal must name a reference of this push, and no reference may be refused
            // twice.
            QUILL_CHECK(refs.contains(refusal.ref) && refused.insert(refusal.ref).second);
            QUILL_CHECK(!refusal.reason.empty());
            check_line(refusal);
        }
        for (const Update& update : push) {
            if (refused.contains(update.ref)) continue;
            // Left to git unjudged: a lost race; in a transaction, no change
            // or a deletion.
            std::optional<std::optional<std::string>> now = listed(view, update.ref);
            // An absent reference counts as the empty ID, so a creation with an empty old ID
            // matches it and goes on to the checks below.
            if (now && mode == Mode::Push && now->value_or("") != update.old_id) continue;
            if (now && mode == Mode::Transaction &&
                (update.new_id.empty() || update.new_id == now->value_or(""))) {
                continue;
            }
            bool ours = update.ref.starts_with("refs/tags/review/") ||
                        update.ref.starts_with("refs/quill/series/") ||
                        update.ref.starts_with("refs/notes/reviews/");
            // Nothing of git-quill's is deleted, and what stays is well formed.
            QUILL_CHECK(!ours || !update.new_id.empty());
            if (!ours || !update.ref.starts_with("refs/quill/series/")) continue;
            // If the rules let a series reference through without ever asking for its object, at
            // throws and the run fails. The reference into the view also keeps the body alive for
            // the message taken from it.
            const std::optional<Object>& state = view.objects.at(update.new_id);
            QUILL_CHECK(state && state->type == "commit");
            std::optional<std::string_view> message = commit_message(state->body);
            QUILL_CHECK(message);
            std::optional<RecordLines> lines = record_lines(*message);
            // An accepted series state must be a commit whose message reads as a record with a
            // known disposition word.
            QUILL_CHECK(lines && disposition_word(lines->disposition));
        }
        return;
    }
}

}  // namespace
}  // namespace quill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The three parsers take capped strings first, so that one of them does not use up what the
    // push needs. The temporary string lives until the call returns, which is long enough for the
    // view taken of it.
    quill::fuzz::check_input(in.ConsumeRandomLengthString(4096));
    quill::fuzz::check_tree(in.ConsumeRandomLengthString(200));
    (void)quill::guard::parse_max_object_size(in.ConsumeRandomLengthString(40));
    quill::fuzz::check_push(in);
    return 0;
}
