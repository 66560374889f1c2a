#include "guard/rules.h"

#include <algorithm>
#include <deque>

#include "guard/tag_format.h"
#include "lifecycle/name_rules.h"
#include "lifecycle/names.h"
#include "lifecycle/record.h"
#include "lifecycle/series.h"
#include "review/verdict.h"
#include "support/text.h"

namespace quill::guard {
namespace {

// Counts the line feed: refusal_line leaves at most 999 bytes before it.
constexpr std::size_t kLineLimit = 1000;

constexpr std::string_view kNotReviewTag = "not a review tag reference";
constexpr std::string_view kTagFixed = "review tags are never moved or deleted";
constexpr std::string_view kNotAnnotated = "not an annotated tag";
constexpr std::string_view kTagName = "tag name differs from reference";
constexpr std::string_view kTagTarget = "tag does not point to a commit";
constexpr std::string_view kUnrecorded = "review tag must be recorded in the same push";
constexpr std::string_view kNotLifecycle = "not a lifecycle reference";
constexpr std::string_view kLifecycleDeleted = "lifecycle references are never deleted";
constexpr std::string_view kNotStateCommit = "not a state commit";
constexpr std::string_view kOneStep = "lifecycle must advance by one state commit";
constexpr std::string_view kTerminal = "series is terminal";
constexpr std::string_view kMalformed = "malformed state record";
constexpr std::string_view kOtherSeries = "state record names another series";
constexpr std::string_view kTagDiffers = "state record tag differs from the review tag";
constexpr std::string_view kNotLatest = "state record version is not the latest published";
constexpr std::string_view kGoesBack = "state record version goes back";
constexpr std::string_view kFirstParent = "first parent is not the tagged commit";
constexpr std::string_view kUnknownDisposition = "unknown series disposition";
constexpr std::string_view kMalformedLanding = "malformed landing record";
constexpr std::string_view kMalformedClosing = "malformed closing record";
constexpr std::string_view kDestinationBranch = "landing destination must be a branch";
constexpr std::string_view kNotOnDestination = "landing commit is not on its destination";
constexpr std::string_view kDestinationTip = "destination does not move to the recorded tip";
constexpr std::string_view kNotCarried = "landing commit does not carry the reviewed commit";
constexpr std::string_view kNotNotes = "not a reviewer notes reference";
constexpr std::string_view kNotesDeleted = "review notes are never deleted";
constexpr std::string_view kNotesForward = "review notes must fast-forward";
constexpr std::string_view kNotesTip = "notes tip is not a commit";
constexpr std::string_view kNoPusher = "no authenticated pusher";
constexpr std::string_view kOtherReviewer = "notes of another reviewer";
constexpr std::string_view kMaintainer = "only a maintainer may land or close";
constexpr std::string_view kSeriesName = "series name must be UTF-8 without invisible characters";
constexpr std::string_view kTooLarge = kObjectTooLarge;
constexpr std::string_view kPushTooLarge = "push exceeds quill.guard.maxPushSize";
constexpr std::string_view kTooManyTags = "push creates more review tags than quill.guard.maxNewTags";
constexpr std::string_view kTagType = "tag type differs from its object";
constexpr std::string_view kTagVersion = "review tag version is not the next one";
constexpr std::string_view kTree = "state commit tree is not the tagged commit's tree";
constexpr std::string_view kNotPublished = "an open record must publish the next version";
constexpr std::string_view kObservedTip = "observed tip is not on its destination";
constexpr std::string_view kNotesTree = "malformed notes tree";
constexpr std::string_view kNoteTwice = "two notes for one object";
constexpr std::string_view kVerdictSeparator =
    "verdict must not contain \";\" or a character that can pass for a separator";
constexpr std::string_view kTagForm = "review tag is not one that git mktag accepts";
constexpr std::string_view kSeriesNfc = "series name must be in NFC";
constexpr std::string_view kSeriesWindows = "series name must be one a Windows clone can hold";
constexpr std::string_view kReviewerWindows = "reviewer name must be one a Windows clone can hold";
constexpr std::string_view kUnreadableObject = "cannot check: unreadable object";
constexpr std::string_view kGitFailed = "cannot check: git failed";
constexpr std::string_view kMalformedInput = "cannot check: malformed hook input";
constexpr std::string_view kUnreadableConfig = "cannot check: unreadable configuration";

// Lowers A to F alone, which is enough for object IDs. A landing record may spell its IDs in
// capitals, while the hook input and the keys of the View are compared in lower case.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

/// Whether REF lies below PREFIX or is the namespace itself, which would
/// block every name below it.
bool in_namespace(std::string_view ref, std::string_view prefix) {
    // PREFIX has to end in a slash; the second test drops it to recognise the namespace itself.
    return ref.starts_with(prefix) || ref == prefix.substr(0, prefix.size() - 1);
}

/// The name below the namespace PREFIX; empty for the namespace itself.
std::string_view below(std::string_view ref, std::string_view prefix) {
    // The namespace itself is one character shorter than PREFIX, and substr throws for a start
    // beyond the end; the minimum makes that case an empty name.
    return ref.substr(std::min(ref.size(), prefix.size()));
}

/// A tree's entries by name.
using Entries = std::map<std::string_view, TreeEntry>;

/// The outcome of one rule on one update: accepted, refused, or waiting for
/// a fact that has not been read yet.
struct Verdict {
    // Accept also covers updates that git itself will turn down, such as a lost race. Wait is no
    // outcome for the user: it comes with an entry in Needs and the rule runs again.
    enum Kind { Accept, Refuse, Wait } kind;
    // Views one of the constants above, so a verdict can be passed around without copying text.
    std::string_view reason;
};
constexpr Verdict kAccept{Verdict::Accept, {}};
constexpr Verdict kWait{Verdict::Wait, {}};
constexpr Verdict refuse(std::string_view reason) { return {Verdict::Refuse, reason}; }

/// The refusal of an object of the type wanted that was not read whole.
Verdict too_large(const Object& object) {
    return refuse(object.over_budget ? kPushTooLarge : kTooLarge);
}

/// A fact looked up in the view: absent value with `waiting` while unread.
template <class T>
struct Fact {
    // To be tested before the other two fields: a waiting fact is built as {true}, which leaves
    // the status at Known and the value empty.
    bool waiting = false;
    Status status = Status::Known;
    T value{};
};

/// The header fields of a raw tag object that the rules read.
struct TagHeader {
    // These are views into the tag's body, so a header must not outlive the object it was read
    // from.
    std::string_view object;
    std::string_view type;
    std::string_view name;
};

/// Where git reads them: the "object", "type" and "tag" lines that open the
/// header, in this order; fields of these names further on count for nothing.
std::optional<TagHeader> tag_header(std::string_view body) {
    std::optional<std::string_view> object = take_line(body, "object ");
    if (!object || !is_object_id(*object, HexCase::Lower)) return std::nullopt;
    std::optional<std::string_view> type = take_line(body, "type ");
    if (!type) return std::nullopt;
    std::optional<std::string_view> name = take_line(body, "tag ");
    if (!name) return std::nullopt;
    return TagHeader{*object, *type, *name};
}

/// The message of a raw commit without trailing line feeds.
std::optional<std::string_view> message_of(std::string_view body) {
    std::optional<std::string_view> message = commit_message(body);
    if (!message) return std::nullopt;
    return trim_trailing_newlines(*message);
}

/// The tree of a raw commit: its opening "tree" line.
std::optional<std::string_view> tree_of(std::string_view body) { return take_line(body, "tree "); }

// Empty text passes as well; the callers check the length themselves.
bool lower_hex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

/// The parents of a raw commit as git reads them: the "parent" lines right
/// after the "tree" line that opens the header. Absent for a header git
/// cannot read.
std::optional<std::vector<std::string_view>> parents_of(std::string_view body) {
    if (!take_line(body, "tree ")) return std::nullopt;
    std::vector<std::string_view> parents;
    // Stops at the first line that is no "parent" line, so such a line in the commit message adds
    // no parent. The order is kept, because check_lifecycle gives each position its own meaning.
    while (std::optional<std::string_view> parent = take_line(body, "parent ")) {
        parents.push_back(*parent);
    }
    return parents;
}

/// The parts of a state record that the rules judge.
struct Record {
    // The text fields view the message they were parsed from, which in the rules is the body of an
    // object held by the View.
    std::string_view series;
    std::uint64_t number = 0;
    std::string_view tag;
    std::string_view disposition;
};

/// A state record's lines with a canonical version of 64 bits; what git-quill
/// reads as one, whatever else it holds.
std::optional<Record> read_record(std::string_view message) {
    // This lenient reading serves for the head a lifecycle already has, where a record with odd
    // details must still be able to end the series. A pushed record goes through parse_record,
    // which asks for more.
    std::optional<RecordLines> lines = record_lines(message);
    if (!lines) return std::nullopt;
    std::optional<VersionText> version = split_version(lines->version);
    if (!version || !quill::version(version->number)) return std::nullopt;
    // The number may be well written and still not fit in 64 bits; such a record is treated as
    // unreadable.
    Result<std::uint64_t> number = parse_u64(version->number);
    if (!number) return std::nullopt;
    return Record{version->series, *number, lines->tag, lines->disposition};
}

/// A state record as git-quill writes one: UTF-8 without NUL, a full tag ID.
std::optional<Record> parse_record(std::string_view message) {
    if (!is_utf8(message) || message.find('\0') != std::string_view::npos) return std::nullopt;
    std::optional<Record> record = read_record(message);
    if (!record || !is_object_id(record->tag, HexCase::Lower)) return std::nullopt;
    return record;
}

/// Whether the verdict of a note could read as several, such as where status
/// prints "; " between reviewers.
bool splits_verdict(std::string_view note) {
    std::string text = decode_lossy(note);
    std::optional<std::string_view> verdict = note_verdict(trim_trailing_newlines(text));
    return verdict && !single_verdict(*verdict);
}

/// Above this many guarded references (git's own packing of references
/// hands the transaction hook all of them) their namespaces are listed whole.
constexpr std::size_t kFewUpdates = 64;

/// The listings that tell what REF and the references judged with it hold: a
/// review tag's and a lifecycle's series read together, as the rules do; or
/// with `broad` the namespace.
std::vector<std::string> scopes(std::string_view ref, bool broad) {
    // The root loses its closing slash here because current_of compares the pattern with the whole
    // name, or looks for a slash right after it. A pattern that kept the slash would match neither
    // way.
    if (broad) {
        for (std::string_view root : {kReviewTagPrefix, kNotesRefPrefix}) {
            if (in_namespace(ref, root)) return {std::string(root.substr(0, root.size() - 1))};
        }
        return {"refs/quill"};
    }
    std::optional<ReviewTagRef> parts = review_tag_parts(ref);
    // Both listings are asked for at once, under the same patterns that published_before and
    // check_recorded use later. Judging a tag therefore needs no further round for its lifecycle.
    if (parts) {
        return {fill("{}{}", {kReviewTagPrefix, parts->series}),
                fill("{}{}", {kSeriesRefPrefix, parts->series})};
    }
    if (ref.starts_with(kSeriesRefPrefix)) {
        return {std::string(ref), fill("{}{}", {kReviewTagPrefix, below(ref, kSeriesRefPrefix)})};
    }
    return {std::string(ref)};
}

class Judge {
public:
    Judge(const std::vector<Update>& updates, const View& view, Needs& needs, Mode mode)
        : updates_(updates), view_(view), needs_(needs), mode_(mode) {
        std::size_t judged = 0;
        for (const Update& update : updates) {
            judged += guarded(update.ref) ? 1 : 0;
            bool creates = update.old_id.empty() && !update.new_id.empty();
            new_tags_ += creates && in_namespace(update.ref, kReviewTagPrefix) ? 1 : 0;
        }
        broad_ = judged > kFewUpdates;
    }

    /// UPDATE with the old value that git holds it to. git checks a named old
    /// value only when it is an object origin has: a deletion naming none
    /// (or the zero ID) deletes whatever the reference holds, so it is judged
    /// as the deletion of its current value; so is any other command naming
    /// an object origin lacks. As received while facts are missing.
    Update as_git_applies(const Update& update) {
        if (!guarded(update.ref)) return update;
        Fact<std::optional<std::string_view>> now = current_of(update.ref);
        if (now.waiting || now.status != Status::Known) return update;
        std::string current(now.value.value_or(""));
        if (current == update.old_id) return update;
        // A creation whose reference exists is git's to refuse.
        if (update.old_id.empty() && !update.new_id.empty()) return update;
        if (!update.old_id.empty()) {
            Fact<const Object*> old = object(update.old_id, "");
            if (old.waiting || old.status == Status::Known) return update;
        }
        Update held = update;
        held.old_id = std::move(current);
        return held;
    }

    /// What REF holds now, as one of the listings that cover it says.
    Fact<std::optional<std::string_view>> current_of(std::string_view ref) {
        for (const auto& [pattern, listed] : view_.listings) {
            if (ref != pattern && !(ref.starts_with(pattern) && ref[pattern.size()] == '/')) continue;
            if (!listed) return {false, Status::Failed, std::nullopt};
            auto [index, fresh] = indexes_.try_emplace(pattern);
            if (fresh) {
                for (const Listed& entry : *listed) index->second.emplace(entry.ref, entry.id);
            }
            auto found = index->second.find(ref);
            if (found == index->second.end()) return {false, Status::Known, std::nullopt};
            return {false, Status::Known, found->second};
        }
        for (std::string& pattern : scopes(ref, broad_)) needs_.listings.insert(std::move(pattern));
        // A landing reads the branch it moves: listed in the same round.
        if (ref.starts_with(kSeriesRefPrefix) && !broad_) {
            for (const Update& update : updates_) {
                if (update.ref.starts_with(kBranchRefPrefix)) needs_.listings.insert(update.ref);
            }
        }
        return {true};
    }

    Verdict check(const Update& update) {
        const std::string& ref = update.ref;
        bool review_tag = in_namespace(ref, kReviewTagPrefix);
        bool lifecycle = in_namespace(ref, kSeriesRefPrefix);
        bool notes = in_namespace(ref, kNotesRefPrefix);
        if (!guarded(ref)) return kAccept;
        if (!view_.identity_status) needs_.identity = true;
        Fact<std::optional<std::string_view>> now = current_of(ref);
        if (now.waiting) return kWait;
        if (mode_ == Mode::Transaction && now.status == Status::Known &&
            update.new_id == now.value.value_or("")) {
            return kAccept;
        }
        if (!view_.identity_status) return kWait;
        if (*view_.identity_status != Status::Known) return refuse(kUnreadableConfig);
        if (now.status != Status::Known) return refuse(kGitFailed);
        // Someone else's push came first: git refuses this update itself, as
        // the lost race it is.
        if (now.value.value_or("") != update.old_id) return kAccept;
        const Identity& identity = view_.identity;
        if (identity.variable && (identity.variable->empty() || identity.pusher.empty())) {
            return refuse(kNoPusher);
        }
        if (review_tag) return check_review_tag(update);
        if (lifecycle) return check_lifecycle(update);
        if (notes) return check_notes(update);
        return kAccept;
    }

private:
    Fact<const Object*> object(std::string_view id, std::string_view type) {
        if (view_.unreadable.contains(id)) return {false, Status::Failed, nullptr};
        auto found = view_.objects.find(id);
        if (found != view_.objects.end()) {
            if (!found->second) return {false, Status::Missing, nullptr};
            const Object& object = *found->second;
            if (object.has_body || object.over_budget || object.type != type ||
                object.size > view_.max_object_size) {
                return {false, Status::Known, &object};
            }
        }
        auto& wanted = needs_.objects[std::string(id)];
        if (wanted.empty()) wanted = type;
        return {true};
    }

    Fact<bool> component(std::string_view name) {
        // The shape is tested without git, so a name that fails it costs no child process.
        if (!component_shape(name)) return {false, Status::Known, false};
        // Every name judged is a component of a reference in the
        // transaction, which git has taken as a valid name already.
        if (mode_ == Mode::Transaction) return {false, Status::Known, true};
        auto found = view_.components.find(name);
        if (found != view_.components.end()) return {false, Status::Known, found->second};
        needs_.components.emplace(name);
        return {true};
    }

    Fact<bool> refname(std::string_view ref) {
        auto found = view_.refnames.find(ref);
        if (found != view_.refnames.end()) return {false, Status::Known, found->second};
        needs_.refnames.emplace(ref);
        return {true};
    }

    // Looks for exactly this pattern, unlike current_of, which takes a listing that covers the
    // name. In broad mode a series' own listing may therefore still be asked for after the
    // namespace has been listed.
    Fact<const std::vector<Listed>*> listing(const std::string& pattern) {
        auto found = view_.listings.find(pattern);
        if (found == view_.listings.end()) {
            needs_.listings.insert(pattern);
            return {true};
        }
        if (!found->second) return {false, Status::Failed, nullptr};
        return {false, Status::Known, &*found->second};
    }

    Fact<bool> ancestor(const std::string& older, const std::string& newer) {
        if (older == newer) return {false, Status::Known, true};
        auto found = view_.ancestry.find({older, newer});
        if (found == view_.ancestry.end()) {
            needs_.ancestry.emplace(older, newer);
            return {true};
        }
        if (!found->second) return {false, Status::Failed, false};
        return {false, Status::Known, *found->second};
    }

    /// The entries of a tree as read, by name, or the refusal that reading it
    /// meets; null for a tree that cannot be read as one or that holds a name
    /// twice. Each tree is parsed once: a notes tree is looked into once for
    /// every note below it.
    Fact<const Entries*> tree(std::string_view id) {
        Fact<const Object*> read = object(id, "tree");
        if (read.waiting) return {true};
        // An object that was read but is no tree, or has no content, gives status Known with a
        // null value. Callers refuse that as a malformed notes tree, while Missing and Failed
        // become other refusals or, for the old tree, count as nothing known.
        if (read.status != Status::Known || read.value->type != "tree" || !read.value->has_body) {
            return {false, read.status, nullptr};
        }
        // The entry stays even when parsing fails, so a malformed tree is remembered as such and
        // not parsed again.
        auto [parsed, fresh] = trees_.try_emplace(std::string(id));
        if (fresh) {
            // The ID's own length gives the width of the raw IDs in the tree: 40 hexadecimal
            // digits mean 20 bytes, 64 mean 32.
            std::optional<std::vector<TreeEntry>> entries =
                tree_entries(read.value->body, id.size() / 2);
            if (entries) {
                parsed->second.emplace();
                for (TreeEntry& entry : *entries) {
                    // The name views the object's body and not the entry, so the key stays valid
                    // when the entry is moved on the next line.
                    std::string_view name = entry.name;
                    if (!parsed->second->emplace(name, std::move(entry)).second) {
                        parsed->second.reset();
                        break;
                    }
                }
            }
        }
        return {false, Status::Known, parsed->second ? &*parsed->second : nullptr};
    }

    const Update* pushed(std::string_view ref) const {
        // The first match is the only one: parse_hook_input reports a reference named on two lines
        // as malformed, and run() then stops before any rule.
        for (const Update& update : updates_) {
            if (update.ref == ref) return &update;
        }
        return nullptr;
    }

    /// What REF names once the push is applied: the pushed value when the
    /// update can apply (REF still holds its old value), else what it holds.
    static std::optional<std::string> after(const Update* update,
                                            std::optional<std::string_view> current) {
        std::string now(current.value_or(""));
        // With old A and new B, a reference that holds A will name B, and one that holds C keeps C
        // because git will turn the update down. A creation matches in the same way, with both
        // sides empty; an applied deletion leaves an empty value, returned as absent.
        if (update && update->old_id == now) now = update->new_id;
        if (now.empty()) return std::nullopt;
        return now;
    }

    static std::optional<std::string_view> current(const std::vector<Listed>& listed,
                                                   std::string_view ref) {
        for (const Listed& entry : listed) {
            if (entry.ref == ref) return entry.id;
        }
        return std::nullopt;
    }

    Verdict check_review_tag(const Update& update) {
        std::optional<ReviewTagRef> parts = review_tag_ref(update.ref);
        if (!parts || !parts->number) return refuse(kNotReviewTag);
        Fact<bool> named = component(parts->series);
        if (named.waiting) return kWait;
        if (!named.value) return refuse(kNotReviewTag);
        if (!visible_name(parts->series)) return refuse(kSeriesName);
        Verdict fresh = check_new_series(parts->series);
        if (fresh.kind != Verdict::Accept) return fresh;
        if (!update.old_id.empty() || update.new_id.empty()) return refuse(kTagFixed);
        Fact<const Object*> tag = object(update.new_id, "tag");
        if (tag.waiting) return kWait;
        if (tag.status != Status::Known) return refuse(kUnreadableObject);
        if (tag.value->type != "tag") return refuse(kNotAnnotated);
        if (!tag.value->has_body) return too_large(*tag.value);
        std::optional<TagHeader> header = tag_header(tag.value->body);
        if (!header) return refuse(kNotAnnotated);
        if (fill("refs/tags/{}", {header->name}) != update.ref) return refuse(kTagName);
        if (!mktag_accepts(tag.value->body)) return refuse(kTagForm);
        Fact<const Object*> target = object(header->object, "");
        if (target.waiting) return kWait;
        if (target.status != Status::Known) return refuse(kUnreadableObject);
        if (target.value->type != "commit") return refuse(kTagTarget);
        if (header->type != target.value->type) return refuse(kTagType);
        if (target.value->size > view_.max_object_size) return refuse(kTooLarge);
        Fact<Series> before = published_before(parts->series);
        if (before.waiting) return kWait;
        if (before.status != Status::Known) return refuse(kGitFailed);
        const auto& tags = before.value.versions;
        std::uint64_t latest = tags.empty() ? 0 : tags.rbegin()->first;
        if (before.value.version_overflow || *parts->number != latest + 1) {
            return refuse(kTagVersion);
        }
        Verdict recorded = check_recorded(update, *parts);
        if (recorded.kind != Verdict::Accept) return recorded;
        if (new_tags_ > view_.max_new_tags) return refuse(kTooManyTags);
        return kAccept;
    }

    /// A series that origin holds nothing of yet takes a name that has one
    /// spelling, that every clone can hold, and that no other series has but
    /// for case (case twins collide in a Windows clone's references).
    Verdict check_new_series(std::string_view series) {
        std::string tags = fill("{}{}", {kReviewTagPrefix, series});
        std::string lifecycle = fill("{}{}", {kSeriesRefPrefix, series});
        Fact<const std::vector<Listed>*> tagged = listing(tags);
        Fact<const std::vector<Listed>*> recorded = listing(lifecycle);
        if (tagged.waiting || recorded.waiting) return kWait;
        if (tagged.status != Status::Known || recorded.status != Status::Known) {
            return refuse(kGitFailed);
        }
        if (!recorded.value->empty()) return kAccept;
        for (const Listed& entry : *tagged.value) {
            if (entry.ref.starts_with(tags + "/")) return kAccept;
        }
        if (!nfc_name(series)) return refuse(kSeriesNfc);
        if (!windows_name(series)) return refuse(kSeriesWindows);
        Fact<const std::multimap<std::string, std::string>*> names = series_by_folding();
        if (names.waiting) return kWait;
        if (names.status != Status::Known) return refuse(kGitFailed);
        auto [first, last] = names.value->equal_range(case_folded(series));
        for (auto twin = first; twin != last; ++twin) {
            if (twin->second == series) continue;
            texts_.push_back(
                fill("series name differs from series {} only in case", {quoted_name(twin->second)}));
            return refuse(texts_.back());
        }
        return kAccept;
    }

    /// Every series that origin holds anything of, or that the push names,
    /// by its case folding.
    Fact<const std::multimap<std::string, std::string>*> series_by_folding() {
        if (folded_) return {false, Status::Known, &*folded_};
        std::string tag_root(kReviewTagPrefix.substr(0, kReviewTagPrefix.size() - 1));
        std::string series_root(kSeriesRefPrefix.substr(0, kSeriesRefPrefix.size() - 1));
        Fact<const std::vector<Listed>*> tags = listing(tag_root);
        Fact<const std::vector<Listed>*> lifecycles = listing(series_root);
        if (tags.waiting || lifecycles.waiting) return {true};
        if (tags.status != Status::Known || lifecycles.status != Status::Known) {
            return {false, Status::Failed, nullptr};
        }
        std::set<std::string_view> names;
        auto add = [&](std::string_view ref, std::string_view prefix) {
            if (!ref.starts_with(prefix)) return;
            std::string_view name = below(ref, prefix);
            name = name.substr(0, name.find('/'));
            if (!name.empty()) names.insert(name);
        };
        for (const Listed& entry : *tags.value) add(entry.ref, kReviewTagPrefix);
        for (const Listed& entry : *lifecycles.value) add(entry.ref, kSeriesRefPrefix);
        for (const Update& update : updates_) {
            if (update.new_id.empty()) continue;
            add(update.ref, kReviewTagPrefix);
            add(update.ref, kSeriesRefPrefix);
        }
        folded_.emplace();
        for (std::string_view name : names) folded_->emplace(case_folded(name), std::string(name));
        return {false, Status::Known, &*folded_};
    }

    /// Once a series has a lifecycle reference, a new version comes with the
    /// record that names it (as publish pushes both): a tag alone would leave
    /// the lifecycle behind the latest version for good.
    Verdict check_recorded(const Update& update, const ReviewTagRef& parts) {
        std::string lifecycle = fill("{}{}", {kSeriesRefPrefix, parts.series});
        Fact<const std::vector<Listed>*> listed = listing(lifecycle);
        if (listed.waiting) return kWait;
        if (listed.status != Status::Known) return refuse(kGitFailed);
        std::optional<std::string_view> now = current(*listed.value, lifecycle);
        const Update* moved = pushed(lifecycle);
        // A series that has no lifecycle reference and gets none in this push may publish tags by
        // themselves.
        if (!now && !moved) return kAccept;
        // Its record's update is a lost race: git refuses it, and a tag that
        // goes in without it meets the transaction's judgement.
        if (moved && moved->old_id != now.value_or("")) return kAccept;
        if (!moved || moved->new_id.empty()) return refuse(kUnrecorded);
        Fact<const Object*> state = object(moved->new_id, "commit");
        if (state.waiting) return kWait;
        if (state.status != Status::Known) return refuse(kUnreadableObject);
        // A state object of another type or over the size limit ends as an absent record here. The
        // lifecycle update in the same push is judged by check_lifecycle, which gives the exact
        // reason.
        std::optional<std::string_view> message = state.value->type == "commit" && state.value->has_body
                                                      ? message_of(state.value->body)
                                                      : std::nullopt;
        std::optional<Record> record = message ? parse_record(*message) : std::nullopt;
        // The record has to name this very tag object and its number and be open; a record for
        // another version, or one that lands or closes, does not publish this tag.
        if (!record || record->tag != update.new_id || record->number != *parts.number ||
            record->disposition != "open") {
            return refuse(kUnrecorded);
        }
        return kAccept;
    }

    /// The published versions of SERIES before the push: its annotated review
    /// tags as origin lists them.
    Fact<Series> published_before(std::string_view series) {
        std::string prefix = fill("{}{}", {kReviewTagPrefix, series});
        Fact<const std::vector<Listed>*> listed = listing(prefix);
        if (listed.waiting) return {true};
        if (listed.status != Status::Known) return {false, Status::Failed, {}};
        Fact<Series> out;
        for (const Listed& entry : *listed.value) {
            std::optional<ReviewTagRef> parts = review_tag_parts(entry.ref);
            // The listing may reach names deeper below the prefix and holds lightweight tags too.
            // Neither is a version of this series, so series and type are both tested.
            if (parts && parts->series == series && entry.type == "tag") {
                out.value.add_version(*parts, entry.id);
            }
        }
        return out;
    }

    /// The published versions of SERIES once the push is applied: its
    /// annotated review tags, counted as the catalog counts them.
    Fact<Series> versions(std::string_view series) {
        std::string prefix = fill("{}{}", {kReviewTagPrefix, series});
        Fact<const std::vector<Listed>*> listed = listing(prefix);
        if (listed.waiting) return {true};
        if (listed.status != Status::Known) return {false, Status::Failed, {}};
        prefix += "/";
        // Collects names from origin and from the push in one set, so a tag that appears in both
        // is counted once.
        std::set<std::string_view> refs;
        for (const Listed& entry : *listed.value) {
            if (entry.ref.starts_with(prefix)) refs.insert(entry.ref);
        }
        for (const Update& update : updates_) {
            if (update.ref.starts_with(prefix)) refs.insert(update.ref);
        }
        Fact<Series> out;
        for (std::string_view ref : refs) {
            std::optional<ReviewTagRef> parts = review_tag_parts(ref);
            if (!parts || parts->series != series) continue;
            std::optional<std::string_view> now = current(*listed.value, ref);
            const Update* update = pushed(ref);
            std::optional<std::string> id = after(update, now);
            if (!id) continue;
            bool annotated = false;
            // The listing knows the type of what origin holds, but not of a value that is only now
            // being pushed; that object has to be looked up.
            if (update && *id == update->new_id) {
                Fact<const Object*> tag = object(*id, "tag");
                if (tag.waiting) {
                    out.waiting = true;
                    // Goes on with the other tags instead of returning, so that one round asks for
                    // all the tag objects still unread.
                    continue;
                }
                annotated = tag.status == Status::Known && tag.value->type == "tag";
            } else {
                for (const Listed& entry : *listed.value) {
                    if (entry.ref == ref) annotated = entry.type == "tag";
                }
            }
            if (annotated) out.value.add_version(*parts, *id);
        }
        return out;
    }

    Verdict check_lifecycle(const Update& update) {
        std::string_view name = below(update.ref, kSeriesRefPrefix);
        Fact<bool> named = component(name);
        if (named.waiting) return kWait;
        if (!named.value) return refuse(kNotLifecycle);
        if (!visible_name(name)) return refuse(kSeriesName);
        Verdict fresh = check_new_series(name);
        if (fresh.kind != Verdict::Accept) return fresh;
        if (update.new_id.empty()) return refuse(kLifecycleDeleted);
        Fact<const Object*> state = object(update.new_id, "commit");
        if (state.waiting) return kWait;
        if (state.status != Status::Known) return refuse(kUnreadableObject);
        if (state.value->type != "commit") return refuse(kNotStateCommit);
        if (!state.value->has_body) return too_large(*state.value);
        std::optional<std::vector<std::string_view>> read = parents_of(state.value->body);
        if (!read) return refuse(kNotStateCommit);
        const std::vector<std::string_view>& parents = *read;

        std::optional<std::uint64_t> old_version;
        if (!update.old_id.empty()) {
            Fact<const Object*> old = object(update.old_id, "commit");
            if (old.waiting) return kWait;
            if (old.status != Status::Known) return refuse(kUnreadableObject);
            if (old.value->type == "commit" && !old.value->has_body) return too_large(*old.value);
            if (old.value->type == "commit") {
                // A head that is no record (from before the guard) ends nothing.
                std::optional<std::string_view> before = message_of(old.value->body);
                std::optional<Record> record = before ? read_record(*before) : std::nullopt;
                if (record) {
                    if (!leaves_open(record->disposition)) return refuse(kTerminal);
                    old_version = record->number;
                }
            }
            if (parents.size() < 2 || parents[1] != update.old_id) return refuse(kOneStep);
        }

        std::optional<std::string_view> message = message_of(state.value->body);
        std::optional<Record> record = message ? parse_record(*message) : std::nullopt;
        if (!record) return refuse(kMalformed);
        if (record->series != name) return refuse(kOtherSeries);
        std::optional<std::string_view> word = disposition_word(record->disposition);
        if (!word) return refuse(kUnknownDisposition);
        std::optional<LandingRecord> landing;
        if (*word == "open") {
            if (record->disposition != "open") return refuse(kUnknownDisposition);
        } else if (*word == "landed") {
            landing = parse_landing_record(record->disposition);
            if (!landing) return refuse(kMalformedLanding);
        } else if (!parse_closing_record(record->disposition)) {
            return refuse(kMalformedClosing);
        }
        if (*word != "open" && !view_.identity.maintainers.empty()) {
            const auto& maintainers = view_.identity.maintainers;
            bool maintainer =
                view_.identity.variable && std::find(maintainers.begin(), maintainers.end(),
                                                     view_.identity.pusher) != maintainers.end();
            if (!maintainer) return refuse(kMaintainer);
        }

        Fact<Series> published = versions(name);
        if (published.waiting) return kWait;
        if (published.status != Status::Known) return refuse(kGitFailed);
        if (old_version && record->number < *old_version) return refuse(kGoesBack);
        const auto& tags = published.value.versions;
        if (published.value.version_overflow || tags.empty() ||
            tags.rbegin()->first != record->number) {
            return refuse(kNotLatest);
        }
        if (tags.rbegin()->second != record->tag) return refuse(kTagDiffers);
        Fact<const Object*> tag = object(record->tag, "tag");
        if (tag.waiting) return kWait;
        if (tag.status != Status::Known) return refuse(kUnreadableObject);
        if (tag.value->type == "tag" && !tag.value->has_body) return too_large(*tag.value);
        std::optional<TagHeader> header =
            tag.value->type == "tag" ? tag_header(tag.value->body) : std::nullopt;
        if (!header || parents.empty() || parents.front() != header->object) {
            return refuse(kFirstParent);
        }
        // As git-quill writes them: the tagged commit, the old head, and for a
        // landing the observed tip unless that is the tagged commit.
        std::size_t expected = update.old_id.empty() ? 1 : 2;
        std::string tip = landing ? lower(landing->observed_tip) : std::string();
        if (parents.size() > expected &&
            (!landing || parents.size() > expected + 1 || parents[expected] != tip ||
             tip == parents.front())) {
            return refuse(kOneStep);
        }
        // An open record only ever comes with the version it publishes, never
        // again for the same one: such re-records would only spoil the leases
        // of honest commands.
        if (*word == "open") {
            const Update* published_tag = pushed(fill("{}{}/v{}", {kReviewTagPrefix, name,
                                                                  decimal(record->number)}));
            if (!published_tag || !published_tag->old_id.empty() ||
                published_tag->new_id != record->tag) {
                return refuse(kNotPublished);
            }
        }
        Fact<const Object*> reviewed = object(header->object, "commit");
        if (reviewed.waiting) return kWait;
        if (reviewed.status != Status::Known) return refuse(kUnreadableObject);
        if (!reviewed.value->has_body) return too_large(*reviewed.value);
        std::optional<std::string_view> tree = tree_of(reviewed.value->body);
        if (!tree || tree != tree_of(state.value->body)) return refuse(kTree);
        if (landing) return check_landing(*landing, parents.front());
        return kAccept;
    }

    Verdict check_landing(const LandingRecord& landing, std::string_view reviewed) {
        if (!landing.destination.starts_with(kBranchRefPrefix)) return refuse(kDestinationBranch);
        // A branch that the push moves has a name git took already.
        if (!pushed(landing.destination)) {
            Fact<bool> branch = refname(landing.destination);
            if (branch.waiting) return kWait;
            if (!branch.value) return refuse(kDestinationBranch);
        }
        std::string destination(landing.destination);
        Fact<const std::vector<Listed>*> listed = listing(destination);
        if (listed.waiting) return kWait;
        if (listed.status != Status::Known) return refuse(kGitFailed);
        std::optional<std::string_view> now = current(*listed.value, destination);
        const Update* moved = pushed(destination);
        std::string observed = lower(landing.observed_tip);
        // The same for a branch update that lost a race, for the record
        // that would go in without it.
        if (moved && moved->old_id != now.value_or("")) return kAccept;
        bool moves = moved != nullptr;
        if (moves && moved->new_id != observed) return refuse(kDestinationTip);
        std::optional<std::string> tip = after(moved, now);
        if (!tip) return refuse(kNotOnDestination);
        std::string landed = lower(landing.landing_commit);
        Fact<const Object*> commit = object(landed, "");
        Fact<const Object*> seen = object(observed, "");
        if (commit.waiting || seen.waiting) return kWait;
        if (commit.status == Status::Failed || seen.status == Status::Failed) {
            return refuse(kUnreadableObject);
        }
        if (commit.status == Status::Missing || commit.value->type != "commit") {
            return refuse(kNotOnDestination);
        }
        // Without a move the branch may have gone on since the landing saw
        // it, never elsewhere.
        if (!moves) {
            if (seen.status == Status::Missing || seen.value->type != "commit") {
                return refuse(kObservedTip);
            }
            Fact<bool> on_branch = ancestor(observed, *tip);
            if (on_branch.waiting) return kWait;
            if (on_branch.status != Status::Known) return refuse(kGitFailed);
            if (!on_branch.value) return refuse(kObservedTip);
        }
        Fact<bool> reachable = ancestor(landed, observed);
        if (reachable.waiting) return kWait;
        if (reachable.status != Status::Known) return refuse(kGitFailed);
        if (!reachable.value) return refuse(kNotOnDestination);
        // git-quill finds the reviewed commit in what it lands; only a
        // maintainer attests a landing without it.
        if (landing.evidence != "reachable" || landed == reviewed) return kAccept;
        Fact<bool> carried = ancestor(std::string(reviewed), landed);
        if (carried.waiting) return kWait;
        if (carried.status != Status::Known) return refuse(kGitFailed);
        if (!carried.value) return refuse(kNotCarried);
        return kAccept;
    }

    Verdict check_notes(const Update& update) {
        std::string_view reviewer = below(update.ref, kNotesRefPrefix);
        Fact<bool> named = component(reviewer);
        if (named.waiting) return kWait;
        if (!named.value) return refuse(kNotNotes);
        if (view_.identity.variable && view_.identity.pusher != reviewer) {
            return refuse(kOtherReviewer);
        }
        if (update.new_id.empty()) return refuse(kNotesDeleted);
        if (update.old_id.empty() && !windows_name(reviewer)) return refuse(kReviewerWindows);
        Fact<const Object*> tip = object(update.new_id, "commit");
        if (tip.waiting) return kWait;
        if (tip.status != Status::Known) return refuse(kUnreadableObject);
        if (tip.value->type != "commit") return refuse(kNotesTip);
        if (!tip.value->has_body) return too_large(*tip.value);
        std::optional<std::string_view> tree = tree_of(tip.value->body);
        if (!tree) return refuse(kNotesTip);
        std::optional<std::string_view> old_tree;
        if (!update.old_id.empty()) {
            Fact<bool> forward = ancestor(update.old_id, update.new_id);
            Fact<const Object*> old = object(update.old_id, "commit");
            if (forward.waiting || old.waiting) return kWait;
            if (forward.status != Status::Known) return refuse(kGitFailed);
            if (!forward.value) return refuse(kNotesForward);
            if (old.status == Status::Known && old.value->has_body) {
                old_tree = tree_of(old.value->body);
            }
        }
        return check_notes_tree(*tree, *tree, old_tree.value_or(""), "");
    }

    /// The part of the notes tree TREE at PATH (the fan-out directories so
    /// far) that OLD, the same part before the push, does not hold already:
    /// what git's notes are made of, fan-out trees down to note blobs named by
    /// full object IDs, and nothing else.
    Verdict check_notes_tree(std::string_view root, std::string_view tree, std::string_view old,
                             const std::string& path) {
        if (tree == old) return kAccept;
        Fact<const Object*> raw = object(tree, "tree");
        if (!raw.waiting && raw.status == Status::Known && raw.value->type == "tree" &&
            !raw.value->has_body) {
            return too_large(*raw.value);
        }
        Fact<const Entries*> entries = this->tree(tree);
        Fact<const Entries*> before;
        if (!old.empty()) before = this->tree(old);
        if (entries.waiting || before.waiting) return kWait;
        if (entries.status != Status::Known) return refuse(kUnreadableObject);
        if (!entries.value) return refuse(kNotesTree);
        auto known = [&](const TreeEntry& entry) -> const TreeEntry* {
            if (!before.value) return nullptr;
            auto found = before.value->find(entry.name);
            return found == before.value->end() ? nullptr : &found->second;
        };
        std::size_t full = root.size();
        bool waiting = false;
        for (const auto& [name, entry] : *entries.value) {
            const TreeEntry* was = known(entry);
            if (was && was->mode == entry.mode && was->id == entry.id) continue;
            std::string at = path + std::string(entry.name);
            Verdict verdict = kAccept;
            if (entry.mode == "40000" && entry.name.size() == 2 && lower_hex(entry.name) &&
                at.size() < full) {
                verdict = check_notes_tree(root, entry.id,
                                           was && was->mode == "40000" ? was->id : "", at);
            } else if (entry.mode == "100644" && at.size() == full && lower_hex(at)) {
                verdict = check_note(root, at, path.size(), entry.id);
            } else {
                return refuse(kNotesTree);
            }
            if (verdict.kind == Verdict::Refuse) return verdict;
            waiting = waiting || verdict.kind == Verdict::Wait;
        }
        return waiting ? kWait : kAccept;
    }

    /// One note: a blob within the size limit whose verdict status can show
    /// as one reviewer's, the only note of its object.
    Verdict check_note(std::string_view root, const std::string& key, std::size_t depth,
                       const std::string& blob) {
        Fact<const Object*> note = object(blob, "blob");
        if (note.waiting) return kWait;
        if (note.status != Status::Known) return refuse(kUnreadableObject);
        if (note.value->type != "blob") return refuse(kNotesTree);
        if (!note.value->has_body) return too_large(*note.value);
        if (splits_verdict(note.value->body)) return refuse(kVerdictSeparator);
        // Any other way down the fan-out to the same object.
        std::string tree(root);
        for (std::size_t at = 0;; at += 2) {
            Fact<const Entries*> entries = this->tree(tree);
            if (entries.waiting) return kWait;
            if (entries.status != Status::Known || !entries.value) return refuse(kNotesTree);
            std::string_view rest = std::string_view(key).substr(at);
            if (at != depth && entries.value->contains(rest)) return refuse(kNoteTwice);
            auto down = entries.value->find(rest.substr(0, 2));
            if (down == entries.value->end() || down->second.mode != "40000" ||
                at + 2 >= key.size()) {
                return kAccept;
            }
            tree = down->second.id;
        }
    }

    const std::vector<Update>& updates_;
    const View& view_;
    Needs& needs_;
    Mode mode_;
    bool broad_ = false;
    std::uint64_t new_tags_ = 0;
    std::map<std::string_view, std::map<std::string_view, std::string_view>> indexes_;
    std::map<std::string, std::optional<Entries>, std::less<>> trees_;
    std::optional<std::multimap<std::string, std::string>> folded_;
    /// The texts of refusals made up here, alive as long as the decision.
    std::deque<std::string> texts_;
};

}  // namespace

HookInput parse_hook_input(std::string_view input) {
    HookInput parsed;
    std::vector<std::string_view> lines = split(input, '\n');
    // The line feed that ends the last line leaves an empty field behind;
    // without it the last line was cut short.
    bool cut = !lines.back().empty();
    if (!cut) lines.pop_back();
    // Names are counted in a pass of their own, so that when a reference appears twice both lines
    // are malformed, not just the second.
    std::map<std::string_view, int> seen;
    for (std::string_view line : lines) {
        std::vector<std::string_view> fields = split(line, ' ');
        if (fields.size() >= 3) ++seen[fields[2]];
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string_view> fields = split(lines[i], ' ');
        // The last line of input that was cut short is refused even if it looks whole, since its
        // reference may have lost its end. The two IDs must also be of the same length.
        bool well_formed = !(cut && i + 1 == lines.size()) && fields.size() == 3 &&
                           is_object_id(fields[0], HexCase::Lower) &&
                           fields[1].size() == fields[0].size() &&
                           is_object_id(fields[1], HexCase::Lower) && !fields[2].empty() &&
                           seen[fields[2]] == 1;
        if (!well_formed) {
            // Without a third field there is no reference to name, and "-" takes its place.
            parsed.malformed.push_back(
                {std::string(fields.size() >= 3 ? fields[2] : "-"), std::string(kMalformedInput)});
            continue;
        }
        auto value = [](std::string_view id) {
            // git writes an ID of nothing but zeros for "no object". The rules use the empty
            // string instead: an empty old value is a creation, an empty new one a deletion.
            return id.find_first_not_of('0') == std::string_view::npos ? std::string()
                                                                       : std::string(id);
        };
        parsed.updates.push_back({std::string(fields[2]), value(fields[0]), value(fields[1])});
    }
    return parsed;
}

std::string refusal_line(const Refusal& refusal) {
    // One line each: printable keeps line feeds, which a reference here would
    // only hold to forge a line of its own.
    std::string ref;
    for (char c : refusal.ref) {
        if (c == '\n' || c == '\r') ref += escaped(static_cast<char32_t>(c));
        else ref += c;
    }
    std::string line = printable(fill("git-quill-guard: {}: {}", {ref, refusal.reason}));
    if (line.size() >= kLineLimit) {
        // line[cut] is the first byte to go. If a three-byte character starts at byte 998, byte
        // 999 is a continuation byte, so the cut moves back to 998 and the character goes as a
        // whole.
        std::size_t cut = kLineLimit - 1;
        // Never half a character.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    return line + "\n";
}

Identity parse_identity(std::string_view config) {
    Identity identity;
    // With -z git ends each entry with a NUL and puts a line feed between key and value. An entry
    // without the line feed is a key without a value and is read as an empty one.
    for (std::string_view entry : split(config, '\0')) {
        std::size_t newline = entry.find('\n');
        std::string_view key = entry.substr(0, newline);
        std::string_view value =
            newline == std::string_view::npos ? std::string_view() : entry.substr(newline + 1);
        // git prints these key names in lower case however they were written. A repeated variable
        // replaces the earlier one, while maintainers add up.
        if (key == "quill.guard.identityvariable") identity.variable = std::string(value);
        else if (key == "quill.guard.maintainer") identity.maintainers.emplace_back(value);
    }
    return identity;
}

std::string note_kept(std::string_view note) {
    // Keeps just what check_note will ask of a note: a short text for which splits_verdict answers
    // as it does for the whole. A push of many notes then holds a few bytes for each instead of
    // its full content.
    return splits_verdict(note) ? "Verdict: a; b\n" : "";
}

bool guarded(std::string_view ref) {
    return in_namespace(ref, kReviewTagPrefix) || in_namespace(ref, kNotesRefPrefix) ||
           ref.starts_with("refs/quill/");
}

std::optional<ReviewTagRef> review_tag_ref(std::string_view ref) {
    std::optional<ReviewTagRef> parts = review_tag_parts(ref);
    // Stricter than review_tag_parts: the series must also have the shape of a name component. The
    // number is left for the caller to check.
    if (!parts || !component_shape(parts->series)) return std::nullopt;
    return parts;
}

Decision decide(const std::vector<Update>& updates, const View& view, Mode mode) {
    Decision decision;
    std::vector<Update> judged;
    Judge reader(updates, view, decision.needs, mode);
    for (const Update& update : updates) {
        if (mode == Mode::Push) {
            judged.push_back(reader.as_git_applies(update));
            continue;
        }
        judged.push_back(update);
        if (!guarded(update.ref)) continue;
        Fact<std::optional<std::string_view>> now = reader.current_of(update.ref);
        // A listing that failed fails the update's judgement below.
        if (now.status != Status::Known || now.waiting) continue;
        std::string current(now.value.value_or(""));
        // git packing its references deletes each loose one by its value,
        // still in the packed ones; a push's deletion that names its value
        // met the pre-receive hook, and one that names none is judged here.
        if (update.new_id.empty() && !update.old_id.empty() && update.old_id == current) {
            judged.pop_back();
            continue;
        }
        judged.back().old_id = std::move(current);
    }
    if (mode == Mode::Transaction && !decision.needs.empty()) return decision;
    Judge judge(judged, view, decision.needs, mode);
    for (const Update& update : judged) {
        Verdict verdict = judge.check(update);
        if (verdict.kind == Verdict::Refuse) {
            decision.refusals.push_back({update.ref, std::string(verdict.reason)});
        }
    }
    return decision;
}

std::optional<std::uint64_t> parse_max_object_size(std::string_view config) {
    return parse_size(config, "quill.guard.maxobjectsize", kDefaultMaxObjectSize);
}

std::optional<std::uint64_t> parse_size(std::string_view config, std::string_view key,
                                        std::uint64_t fallback) {
    std::optional<std::string_view> value;
    for (std::string_view entry : split(config, '\0')) {
        std::size_t newline = entry.find('\n');
        if (entry.substr(0, newline) != key) continue;
        value = newline == std::string_view::npos ? std::string_view() : entry.substr(newline + 1);
    }
    if (!value) return fallback;
    std::string_view digits = *value;
    std::uint64_t unit = 1;
    if (!digits.empty()) {
        switch (digits.back()) {
            case 'k':
            case 'K': unit = 1ull << 10; break;
            case 'm':
            case 'M': unit = 1ull << 20; break;
            case 'g':
            case 'G': unit = 1ull << 30; break;
            default: break;
        }
        if (unit != 1) digits.remove_suffix(1);
    }
    // git reads the number as C's strtoimax does, in base 0.
    std::size_t start = digits.find_first_not_of(" \t\n\v\f\r");
    digits.remove_prefix(std::min(start, digits.size()));
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t base = 10;
    std::string_view allowed = "0123456789";
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
        base = 16;
        allowed = "0123456789abcdefABCDEF";
    } else if (digits.size() > 1 && digits.front() == '0') {
        base = 8;
        allowed = "01234567";
    }
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (char c : digits) {
        std::uint64_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (number > (UINT64_MAX - digit) / base) return std::nullopt;
        number = number * base + digit;
    }
    if (number > UINT64_MAX / unit) return std::nullopt;
    return number * unit;
}

std::optional<std::vector<TreeEntry>> tree_entries(std::string_view body, std::size_t id_bytes) {
    std::vector<TreeEntry> entries;
    constexpr char kHex[] = "0123456789abcdef";
    // An entry is the mode, a space, the name, a NUL and the raw ID without a separator behind it.
    // An empty body is a valid empty tree and gives an empty list, not an absent one.
    while (!body.empty()) {
        std::size_t space = body.find(' ');
        std::size_t nul = body.find('\0');
        // The order matters: the subtraction is reached only once a NUL was found. A space behind
        // the NUL belongs to the ID or to a later entry, so this entry has no mode.
        if (space == std::string_view::npos || nul == std::string_view::npos || space > nul ||
            body.size() - nul - 1 < id_bytes) {
            return std::nullopt;
        }
        std::string id;
        for (char byte : body.substr(nul + 1, id_bytes)) {
            // char may be signed; without the cast a byte such as 0xAB could give a negative
            // index.
            auto b = static_cast<unsigned char>(byte);
            id += kHex[b >> 4];
            id += kHex[b & 15];
        }
        // Mode and name are views into the caller's body, which must outlive the entries; the ID
        // is a string of its own.
        entries.push_back({body.substr(0, space), body.substr(space + 1, nul - space - 1), std::move(id)});
        // Skips the ID by its length, as its raw bytes may themselves hold a space or a NUL.
        body.remove_prefix(nul + 1 + id_bytes);
    }
    return entries;
}

}  // namespace quill::guard
