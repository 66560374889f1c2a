#include "guard/landing.h"

#include <algorithm>

#include "git/runner.h"
#include "lifecycle/names.h"
#include "lifecycle/record.h"
#include "review/landing_rules.h"
#include "review/verdict.h"
#include "support/text.h"
#include "view/notes_tree.h"
#include "view/objects_text.h"

namespace quill::guard {
namespace {

constexpr std::string_view kUnreadableConfig = "cannot check: unreadable configuration";
constexpr std::string_view kGitFailed = "cannot check: git failed";

/// Reads what a landing's judgement needs, each object only when it is within
/// quill.guard.maxObjectSize: notes stored on origin before the guard came
/// are no smaller than what it lets in now.
class Within {
public:
    Within(ObjectProbe& probe, std::uint64_t limit) : probe_(probe), limit_(limit) {}

    /// The content of object ID of TYPE; fails with kObjectTooLarge when it
    /// is larger than the limit.
    Result<std::string> read(std::string_view id, std::string_view type) {
        std::optional<Object> object = TRY(probe_.read(id, type, limit_));
        if (!object || object->type != type) return fail(fill("cannot read Git object {}", {id}));
        if (!object->has_body) return fail(std::string(kObjectTooLarge));
        return std::move(object->body);
    }

    /// The note blob on TAG in the notes commit TIP; absent without one.
    Result<std::optional<std::string>> note_blob(std::string_view tip, std::string_view tag) {
        std::optional<view::CommitFields> commit = view::parse_commit(TRY(read(tip, "commit")));
        if (!commit) return fail(fill("invalid notes commit {}", {tip}));
        std::string tree = commit->tree;
        // Each level holds the rest of the name as a note, or its next two
        // digits as a folder (git's fan-out).
        for (std::size_t at = 0; at + 2 < tag.size(); at += 2) {
            std::string raw = TRY(read(tree, "tree"));
            std::optional<view::TreeEntry> note = view::tree_entry(raw, tag.substr(at), tree.size() / 2);
            if (note && note->mode != "40000") return std::move(note->id);
            std::optional<view::TreeEntry> folder = view::tree_entry(raw, tag.substr(at, 2), tree.size() / 2);
            if (!folder || folder->mode != "40000") return std::nullopt;
            tree = std::move(folder->id);
        }
        return std::nullopt;
    }

private:
    ObjectProbe& probe_;
    std::uint64_t limit_;
};

/// The tag that a landing state commit records; absent for any other commit.
Result<std::optional<std::string>> landed_tag(std::string_view state, Within& reader) {
    std::string raw = TRY(reader.read(state, "commit"));
    std::optional<std::string_view> message = commit_message(raw);
    std::optional<RecordLines> record =
        message ? record_lines(trim_trailing_newlines(*message)) : std::nullopt;
    if (!record || disposition_word(record->disposition) != "landed") return std::nullopt;
    return std::string(record->tag);
}

/// What the landed version still needs under RULES, from the notes on it.
Result<std::vector<std::string>> needs_of(const LandingRules& rules, const std::string& tag,
                                          const std::vector<NotesTip>& notes, Within& reader) {
    std::optional<view::TagFields> fields = view::parse_tag(TRY(reader.read(tag, "tag")));
    if (!fields) return fail("invalid review tag");
    view::Person tagger = fields->tagger ? fields->tagger->person : view::Person{};
    // Of each note only its verdict is kept.
    std::vector<std::pair<std::string_view, std::string>> verdicts;
    for (const NotesTip& note : notes) {
        std::optional<std::string> blob = TRY(reader.note_blob(note.tip, tag));
        if (!blob) continue;
        std::string text = decode_lossy(TRY(reader.read(*blob, "blob")));
        if (std::optional<std::string_view> verdict = note_verdict(trim_trailing_newlines(text)))
            verdicts.emplace_back(note.reviewer, *verdict);
    }
    std::vector<Given> given;
    for (const auto& [reviewer, verdict] : verdicts) given.push_back({reviewer, verdict});
    return landing_needs(rules, given, tagger.name, tagger.email);
}

}  // namespace

std::vector<Refusal> landing_refusals(const std::vector<Update>& updates,
                                      const std::vector<Refusal>& refused, const View& view,
                                      std::optional<ObjectProbe>& probe) {
    std::vector<const Update*> lifecycles;
    for (const Update& update : updates) {
        bool judged = std::any_of(refused.begin(), refused.end(),
                                  [&](const Refusal& r) { return r.ref == update.ref; });
        if (!judged && update.ref.starts_with(kSeriesRefPrefix) && !update.new_id.empty())
            lifecycles.push_back(&update);
    }
    if (lifecycles.empty()) return {};
    std::vector<Refusal> out;
    auto refuse_all = [&](std::string_view reason) {
        for (const Update* update : lifecycles) out.push_back({update->ref, std::string(reason)});
        return out;
    };
    Result<LandingRules> rules = parse_landing_rules(view.config);
    if (!rules) return refuse_all(kUnreadableConfig);
    if (!rules->any()) return {};

    Result<std::string> listing =
        git({"for-each-ref", "--format=%(objectname)%09%(refname)", std::string(kNotesRefPrefix)});
    if (!listing) return refuse_all(kGitFailed);
    std::vector<NotesTip> notes = notes_list(*listing);
    for (const Update* update : lifecycles) {
        if (!probe) {
            Result<ObjectProbe> opened = ObjectProbe::open();
            if (opened) probe.emplace(std::move(*opened));
        }
        if (!probe) {
            out.push_back({update->ref, std::string(kGitFailed)});
            continue;
        }
        Within reader(*probe, view.max_object_size);
        Result<std::vector<std::string>> needs = [&]() -> Result<std::vector<std::string>> {
            std::optional<std::string> tag = TRY(landed_tag(update->new_id, reader));
            if (!tag) return std::vector<std::string>();
            return needs_of(*rules, *tag, notes, reader);
        }();
        if (needs) {
            if (!needs->empty()) out.push_back({update->ref, join(*needs, "; ")});
            continue;
        }
        // An object over the limit is refused as the guard's other rules
        // refuse one; any other failure leaves the stream out of step.
        bool too_large = needs.error().message() == kObjectTooLarge;
        out.push_back({update->ref, std::string(too_large ? kObjectTooLarge : kGitFailed)});
        if (!too_large) probe.reset();
    }
    return out;
}

}  // namespace quill::guard
