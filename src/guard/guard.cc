#include "guard/guard.h"

#include <algorithm>
#include <optional>
#include <set>

#include "git/process.h"
#include "git/runner.h"
#include "guard/landing.h"
#include "guard/reader.h"
#include "guard/rules.h"
#include "lifecycle/names.h"
#include "support/text.h"

namespace quill::guard {
namespace {

// Each round reads what the previous decision found missing; the rules never
// look more than a few objects deep, nor notes fan-outs more than a few
// levels.
constexpr int kMaxRounds = 32;
// How often a refusal is judged again from fresh listings, when a push that
// went in meanwhile changed what the listings had shown.
constexpr int kMaxRereads = 4;

constexpr std::string_view kIncomplete = "pushed objects are incomplete";
constexpr std::string_view kNotAHook = "cannot check: not run as pre-receive or reference-transaction";

void read_identity(View& view) {
    proc::Command command = git_command();
    command.args.insert(command.args.end(), {"config", "-z", "--get-regexp", "^quill\\."});
    Result<proc::Completed> done =
        proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Inherit);
    // Status 1: nothing is configured.
    if (!done || (done->status.code != 0u && done->status.code != 1u)) {
        view.identity_status = Status::Failed;
        return;
    }
    view.identity = parse_identity(done->out);
    view.config = done->out;
    std::optional<std::uint64_t> limit = parse_max_object_size(done->out);
    std::optional<std::uint64_t> budget =
        parse_size(done->out, "quill.guard.maxpushsize", kDefaultMaxPushSize);
    std::optional<std::uint64_t> tags =
        parse_size(done->out, "quill.guard.maxnewtags", kDefaultMaxNewTags);
    if (!limit || !budget || !tags) {
        view.identity_status = Status::Failed;
        return;
    }
    view.max_object_size = *limit;
    view.max_push_size = *budget;
    view.max_new_tags = *tags;
    if (view.identity.variable && !view.identity.variable->empty()) {
        view.identity.pusher = proc::environment_variable(*view.identity.variable);
    }
    view.identity_status = Status::Known;
}

/// Reads what is wanted, each object's content only when its size is within
/// the limit and what the push's reads weigh together stays within the
/// push-wide budget.
void read_objects(const std::map<std::string, std::string>& wanted, View& view,
                  std::optional<ObjectProbe>& reader, std::uint64_t& spent) {
    for (const auto& [id, type] : wanted) {
        if (!reader) {
            Result<ObjectProbe> opened = ObjectProbe::open();
            if (opened) reader.emplace(std::move(*opened));
        }
        std::uint64_t left = view.max_push_size - std::min(spent, view.max_push_size);
        Result<std::optional<Object>> read =
            reader ? reader->read(id, type, std::min(view.max_object_size, left))
                   : fail("no reader");
        if (!read) {
            // The stream may be out of step now: the next read starts afresh.
            reader.reset();
            view.unreadable.insert(id);
            continue;
        }
        if (!*read) {
            view.objects[id] = std::nullopt;
            continue;
        }
        Object& object = **read;
        if (object.has_body) spent += object.size;
        object.over_budget = !object.has_body && object.type == type && !type.empty() &&
                             object.size <= view.max_object_size;
        if (type == "blob" && (*read)->has_body) {
            (*read)->body = note_kept((*read)->body);
            // What the note weighed is given back, not kept as capacity.
            (*read)->body.shrink_to_fit();
        }
        view.objects[id] = std::move(*read);
    }
}

/// One "for-each-ref" for every pattern asked for; a name lists itself and
/// the references below it.
void read_listings(const std::set<std::string>& patterns, View& view) {
    Args args = {"for-each-ref", "--format=%(objectname) %(objecttype) %(refname)"};
    args.insert(args.end(), patterns.begin(), patterns.end());
    Result<std::string> out = git(args);
    for (const std::string& pattern : patterns) {
        if (!out) {
            view.listings[pattern] = std::nullopt;
            continue;
        }
        std::vector<Listed> listed;
        for (std::string_view line : split_lines(*out)) {
            std::vector<std::string_view> fields = split(line, ' ');
            if (fields.size() != 3) continue;
            std::string_view ref = fields[2];
            if (ref == pattern || (ref.starts_with(pattern) && ref[pattern.size()] == '/')) {
                listed.push_back(
                    {std::string(ref), std::string(fields[0]), std::string(fields[1])});
            }
        }
        view.listings[pattern] = std::move(listed);
    }
}

/// Whether the listings that a decision read still hold. git lists
/// references one after another: a winner's push that goes in meanwhile can
/// show a loser its old lifecycle head beside the winner's new tag, a view
/// in which the loser's honest push looks forged. A refusal stands only on
/// listings that a second reading confirms.
bool listings_hold(const View& view) {
    std::set<std::string> patterns;
    for (const auto& entry : view.listings) patterns.insert(entry.first);
    View again;
    read_listings(patterns, again);
    return std::equal(view.listings.begin(), view.listings.end(), again.listings.begin(),
                      again.listings.end());
}

void gather(const Needs& needs, View& view, std::optional<ObjectProbe>& reader,
            std::uint64_t& spent) {
    if (needs.identity) read_identity(view);
    for (const std::string& name : needs.components) {
        view.components[name] = component(name).has_value();
    }
    for (const std::string& ref : needs.refnames) {
        view.refnames[ref] = git({"check-ref-format", ref}).has_value();
    }
    if (!needs.listings.empty()) read_listings(needs.listings, view);
    read_objects(needs.objects, view, reader, spent);
    for (const auto& pair : needs.ancestry) {
        Result<bool> is = ancestor(pair.first, pair.second);
        view.ancestry[pair] = is ? std::optional(*is) : std::nullopt;
    }
}

int report(const std::vector<Refusal>& refusals) {
    std::string text;
    for (const Refusal& refusal : refusals) text += refusal_line(refusal);
    // Nothing is left to tell when standard error itself is gone.
    (void)proc::write_stderr(text);
    return refusals.empty() ? 0 : 1;
}

/// The walk that finds whether every object that new values need is there:
/// receive-pack finds out per command as well, but then skips the incomplete
/// commands whatever the hook said, atomic push or not, and applies the
/// rest. The walk stops at what origin's branches and the pushed references'
/// own series hold, which is complete: walking from every reference, as git
/// does, would cost a push time in proportion to all of origin.
proc::Command connectivity(const std::vector<std::string>& ids, const Args& known) {
    proc::Command command = git_command();
    command.args.insert(command.args.end(), {"rev-list", "--objects", "--quiet"});
    command.args.insert(command.args.end(), ids.begin(), ids.end());
    command.args.insert(command.args.end(), {"--not", "--branches"});
    command.args.insert(command.args.end(), known.begin(), known.end());
    return command;
}

/// Whether the walk finds every object; absent when git cannot start.
std::optional<bool> connected(const proc::Command& walk) {
    Result<proc::Completed> done =
        proc::run(walk, proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null);
    if (!done) return std::nullopt;
    return done->status.success();
}

/// Whether the push touches a guarded reference.
bool judged(const std::vector<Update>& updates) {
    return std::any_of(updates.begin(), updates.end(),
                       [](const Update& update) { return guarded(update.ref); });
}

/// The new values that the walk must not start from: git would parse them,
/// or the tags they peel to, whole. Their sizes (and the tags) are read
/// first, as the rules read them.
std::set<std::string> too_large_to_walk(const std::vector<Update>& updates, View& view,
                                        std::optional<ObjectProbe>& reader, std::uint64_t& spent) {
    // Tags of tags, as deep as the rules look.
    constexpr int kDepth = 4;
    std::set<std::string> unwalked;
    for (const Update& update : updates) {
        std::string id = update.new_id;
        for (int depth = 0; !id.empty(); ++depth) {
            if (!view.objects.contains(id) && !view.unreadable.contains(id)) {
                read_objects({{id, "tag"}}, view, reader, spent);
            }
            auto found = view.objects.find(id);
            // What cannot be read is the rules' to refuse.
            if (found == view.objects.end() || !found->second) break;
            const Object& object = *found->second;
            bool whole = object.size <= view.max_object_size && object.type != "tag";
            if (object.type == "tag" && object.has_body && depth < kDepth) {
                std::string_view body = object.body;
                std::optional<std::string_view> target = take_line(body, "object ");
                if (target) {
                    id = std::string(*target);
                    continue;
                }
            }
            if (!whole) unwalked.insert(update.new_id);
            break;
        }
    }
    return unwalked;
}

/// The check of a push whose updates touch a guarded reference, started
/// while the rules decide; nothing to check otherwise. It walks from the new
/// values that are not in `unwalked`.
class Completeness {
public:
    Completeness(const std::vector<Update>& updates, const std::set<std::string>& unwalked)
        : updates_(updates), unwalked_(unwalked) {
        std::vector<std::string> ids;
        std::set<std::string> known;
        for (const Update& update : updates) {
            if (!update.new_id.empty() && !unwalked.contains(update.new_id)) {
                ids.push_back(update.new_id);
            }
            known.insert(fill("--glob={}*", {update.ref}));
            std::optional<ReviewTagRef> tag = review_tag_parts(update.ref);
            std::string_view series =
                tag ? tag->series
                    : update.ref.starts_with(kSeriesRefPrefix)
                          ? std::string_view(update.ref).substr(kSeriesRefPrefix.size())
                          : std::string_view();
            if (!series.empty()) known.insert(fill("--glob={}{}/*", {kReviewTagPrefix, series}));
        }
        walls_.assign(known.begin(), known.end());
        if (!judged(updates) || ids.empty()) return;
        Result<proc::Child> started = proc::Child::spawn(
            connectivity(ids, walls_), proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null);
        started_ = true;
        if (started) walk_.emplace(std::move(*started));
    }

    /// One refusal for each update whose objects are incomplete.
    std::vector<Refusal> refusals() {
        std::vector<Refusal> refused;
        if (!started_) return refused;
        Result<proc::ExitStatus> status = walk_ ? walk_->wait() : fail("no walk");
        if (status && status->success()) return refused;
        bool started = walk_.has_value();
        for (const Update& update : updates_) {
            if (!started || update.new_id.empty() || unwalked_.contains(update.new_id)) continue;
            std::optional<bool> complete = connected(connectivity({update.new_id}, walls_));
            started = complete.has_value();
            if (complete == false) refused.push_back({update.ref, std::string(kIncomplete)});
        }
        if (!started || refused.empty()) {
            refused.clear();
            for (const Update& update : updates_) {
                refused.push_back({update.ref, "cannot check: git failed"});
            }
        }
        return refused;
    }

private:
    const std::vector<Update>& updates_;
    const std::set<std::string>& unwalked_;
    Args walls_;
    bool started_ = false;
    std::optional<proc::Child> walk_;
};

}  // namespace

int run(int argc, char** argv) {
    std::string_view state = argc > 1 ? argv[1] : "";
    // The transaction's later states come after the decision; git does not
    // mind input left unread.
    if (argc == 2 && (state == "committed" || state == "aborted")) return 0;
    proc::init();
    Result<std::string> input = proc::read_stdin();
    if (argc > 2 || (argc == 2 && state != "prepared")) return report({{"-", std::string(kNotAHook)}});
    Mode mode = argc == 2 ? Mode::Transaction : Mode::Push;
    if (!input) return report({{"-", "cannot check: malformed hook input"}});
    HookInput parsed = parse_hook_input(*input);
    if (!parsed.malformed.empty()) return report(parsed.malformed);
    View view;
    std::optional<ObjectProbe> reader;
    // What the push's objects weigh as read so far, against quill.guard.maxPushSize.
    std::uint64_t spent = 0;
    std::set<std::string> unwalked;
    std::optional<Completeness> complete;
    if (mode == Mode::Push && judged(parsed.updates)) {
        // The size limit comes with the identity, which every decision reads.
        read_identity(view);
        if (view.identity_status == Status::Known) {
            unwalked = too_large_to_walk(parsed.updates, view, reader, spent);
        }
        complete.emplace(parsed.updates, unwalked);
    }
    // Incomplete objects say more than any rule read from them; an update
    // whose objects are too large to walk is refused for their size.
    auto decided = [&](std::vector<Refusal> refusals) {
        std::vector<Refusal> incomplete = complete ? complete->refusals() : std::vector<Refusal>();
        if (!incomplete.empty()) return report(incomplete);
        for (const Update& update : parsed.updates) {
            bool refused = std::any_of(refusals.begin(), refusals.end(),
                                       [&](const Refusal& r) { return r.ref == update.ref; });
            if (!refused && unwalked.contains(update.new_id)) {
                refusals.push_back({update.ref, std::string(kObjectTooLarge)});
            }
        }
        return report(refusals);
    };

    int rereads = 0;
    for (int round = 0; round < kMaxRounds; ++round) {
        Decision decision = decide(parsed.updates, view, mode);
        if (!decision.needs.empty()) {
            gather(decision.needs, view, reader, spent);
        } else if (decision.refusals.empty() || rereads++ == kMaxRereads || listings_hold(view)) {
            std::vector<Refusal> landings = landing_refusals(parsed.updates, decision.refusals, view, reader);
            decision.refusals.insert(decision.refusals.end(), landings.begin(), landings.end());
            return decided(decision.refusals);
        } else {
            view.listings.clear();
        }
    }
    std::vector<Refusal> unsettled;
    for (const Update& update : parsed.updates) {
        unsettled.push_back({update.ref, "cannot check: git failed"});
    }
    return decided(unsettled);
}

}  // namespace quill::guard
