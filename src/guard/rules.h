#pragma once

// The guard's decisions on one push: what origin holds and what the push
// brings, as read so far, in; refusals, or the further facts needed, out.
// Pure: all reading is the driver's (guard.h), which asks git for what a
// decision lists as needed and decides again until nothing is missing.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lifecycle/names.h"

namespace quill::guard {

/// One reference update of a push; an empty ID stands for git's zero ID.
struct Update {
    std::string ref;
    std::string old_id;  ///< empty: the reference is created
    std::string new_id;  ///< empty: the reference is deleted
};

/// A refused reference (as received) and the fixed text of the rule.
struct Refusal {
    std::string ref;
    std::string reason;
    bool operator==(const Refusal&) const = default;
};

/// git's pre-receive input: the updates of well-formed lines, and a refusal
/// for every line that is not "OLD NEW REF" with two full lower-case object
/// IDs of one length, or that names a reference named by another line too.
struct HookInput {
    std::vector<Update> updates;
    std::vector<Refusal> malformed;
};
HookInput parse_hook_input(std::string_view input);

/// "git-quill-guard: REF: REASON" escaped for a terminal, cut to at most 1000
/// bytes with the line feed that ends it.
std::string refusal_line(const Refusal& refusal);

/// Who pushes, as the repository's configuration and environment say.
struct Identity {
    std::optional<std::string> variable;   ///< quill.guard.identityVariable
    std::vector<std::string> maintainers;  ///< quill.guard.maintainer, every value
    std::string pusher;                    ///< the variable's value; empty when unset
};

/// The configured names from "git config -z --get-regexp" output.
Identity parse_identity(std::string_view config);

/// The refusal of an object above quill.guard.maxObjectSize.
inline constexpr std::string_view kObjectTooLarge = "object exceeds quill.guard.maxObjectSize";

/// What a tag, a state commit, a notes tree or a note may weigh unless
/// quill.guard.maxObjectSize says otherwise: far more than any review needs.
inline constexpr std::uint64_t kDefaultMaxObjectSize = 1 << 20;

/// What the guarded objects that one push adds may weigh together, unless
/// quill.guard.maxPushSize says otherwise: a few of the largest objects, so
/// that no push makes every reader slow.
inline constexpr std::uint64_t kDefaultMaxPushSize = 4 << 20;

/// How many review tags one push may create unless quill.guard.maxNewTags
/// says otherwise: git-quill pushes one.
inline constexpr std::uint64_t kDefaultMaxNewTags = 1;

/// The integer setting KEY (lower case, as git lists it) from the same
/// output, in git's integer syntax (a number with an optional k, m or g); the
/// last value counts. FALLBACK without one; absent when it is malformed.
std::optional<std::uint64_t> parse_size(std::string_view config, std::string_view key,
                                        std::uint64_t fallback);

/// quill.guard.maxObjectSize from the same output, as parse_size reads it.
std::optional<std::uint64_t> parse_max_object_size(std::string_view config);

/// An object as read: its type and size and, for the type asked for and when
/// it is within the size limit, its raw content.
struct Object {
    std::string type;
    std::string body;
    bool has_body = false;
    std::uint64_t size = 0;
    /// Within the size limit but not read: the push's objects read so far
    /// and this one weigh more than quill.guard.maxPushSize.
    bool over_budget = false;
};

/// What the rules read of a note blob, and all that the driver keeps of one,
/// so that a push of many notes never weighs more than one of them: a note
/// whose verdict the rules refuse for the same reason, or nothing.
std::string note_kept(std::string_view note);

/// One entry of a raw tree object.
struct TreeEntry {
    std::string_view mode;  ///< as git writes it: "40000" for a tree
    std::string_view name;
    std::string id;  ///< lower-case hexadecimal
};

/// The entries of a raw tree whose object IDs have `id_bytes` bytes; absent
/// when the tree cannot be read so.
std::optional<std::vector<TreeEntry>> tree_entries(std::string_view body, std::size_t id_bytes);

/// One reference as origin holds it now.
struct Listed {
    std::string ref;
    std::string id;
    std::string type;  ///< of the object it names

    bool operator==(const Listed&) const = default;
};

enum class Status { Known, Missing, Failed };

/// Everything read so far. A fact that is not here has not been asked for.
struct View {
    std::optional<Status> identity_status;  ///< Known or Failed once read
    Identity identity;
    std::uint64_t max_object_size = kDefaultMaxObjectSize;  ///< read with the identity
    std::uint64_t max_push_size = kDefaultMaxPushSize;      ///< read with the identity
    std::uint64_t max_new_tags = kDefaultMaxNewTags;        ///< read with the identity
    /// By object ID: the object, or absent when git does not have it; IDs in
    /// `unreadable` could not be read.
    std::map<std::string, std::optional<Object>, std::less<>> objects;
    std::set<std::string, std::less<>> unreadable;
    /// Series and reviewer names: whether git-quill's name rules pass.
    std::map<std::string, bool, std::less<>> components;
    /// Full reference names: whether "git check-ref-format" passes.
    std::map<std::string, bool, std::less<>> refnames;
    /// By pattern: the references it lists (the name, or below it); absent
    /// when listing failed.
    std::map<std::string, std::optional<std::vector<Listed>>, std::less<>> listings;
    /// (older, newer): whether older is an ancestor of newer; absent when git
    /// could not tell.
    std::map<std::pair<std::string, std::string>, std::optional<bool>> ancestry;
};

/// What a decision could not do without.
struct Needs {
    bool identity = false;
    std::map<std::string, std::string> objects;  ///< ID to the type whose content is wanted
    std::set<std::string> components;
    std::set<std::string> refnames;
    std::set<std::string> listings;
    std::set<std::pair<std::string, std::string>> ancestry;

    bool empty() const {
        return !identity && objects.empty() && components.empty() && refnames.empty() &&
               listings.empty() && ancestry.empty();
    }
};

struct Decision {
    std::vector<Refusal> refusals;  ///< final only when `needs` is empty
    Needs needs;
};

/// Where the guard runs. As the pre-receive hook it judges a push's commands
/// against origin as the hook reads it; an update whose old value is an
/// object origin has but no longer the reference's own is left to git, which
/// refuses it (the guarded references never come back to an old value); one
/// whose old value git does not check (a deletion naming no object origin
/// has) is judged against the reference's current value. As the
/// reference-transaction hook in the "prepared" state it judges exactly the
/// updates git is about to commit, their references locked; each update
/// replaces the reference's current value, whatever old value the
/// transaction names, and only git's packing of references (a deletion that
/// names the value the packed references hold) deletes.
enum class Mode { Push, Transaction };

/// Whether the rules judge updates of REF: review tags, lifecycles and notes
/// (their namespaces' roots included) and all else below refs/quill/.
bool guarded(std::string_view ref);

/// Applies every rule to every update of the push.
Decision decide(const std::vector<Update>& updates, const View& view, Mode mode = Mode::Push);

/// A review tag reference by git-quill's name rules (its series of the shape
/// of one component), cut into its parts.
std::optional<ReviewTagRef> review_tag_ref(std::string_view ref);

}  // namespace quill::guard
